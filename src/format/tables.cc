#include "format/tables.h"

#include "base/search.h"
#include "base/text.h"

namespace qv27 {
namespace {

constexpr std::array<char, 303> MakeTwoDigitTable() {
  std::array<char, 303> t{};
  for (size_t n = 0; n < 100; ++n) {
    t[3 * n] = static_cast<char>('0' + n / 10);
    t[3 * n + 1] = static_cast<char>('0' + n % 10);
    t[3 * n + 2] = '|';
  }
  // The entry of 100 has three digits and no bar after it, hence 303 characters.
  t[300] = '1';
  t[301] = '0';
  t[302] = '0';
  return t;
}

constexpr std::array<char, 800> MakeCountTable() {
  std::array<char, 800> t{};
  for (size_t n = 1; n <= 200; ++n) {
    char* cell = &t[4 * (n - 1)];
    cell[0] = n >= 100 ? static_cast<char>('0' + n / 100) : '-';
    cell[1] = n >= 10 ? static_cast<char>('0' + n / 10 % 10) : '-';
    cell[2] = static_cast<char>('0' + n % 10);
    cell[3] = '|';
  }
  return t;
}

constexpr std::array<char, 303> kTwoDigitCells = MakeTwoDigitTable();
constexpr std::array<char, 800> kCountCells = MakeCountTable();

// A header's count fields are three characters: their cells, by the characters'
// places among the twelve the CountTable holds, are looked up instead of searched for
// in the 800 characters of the table for every field.
constexpr size_t kCountSymbols = 12;
constexpr size_t kThrees = kCountSymbols * kCountSymbols * kCountSymbols;
constexpr size_t CountSymbol(char c) {
  if (c >= '0' && c <= '9') return static_cast<size_t>(c - '0');
  if (c == '-') return 10;
  return c == '|' ? 11 : kThrees;
}
// The place of three characters in the lookup; kThrees (no cell) when one of them is
// in no cell of the table.
constexpr size_t PlaceOfThree(char a, char b, char c) {
  const size_t x = CountSymbol(a), y = CountSymbol(b), z = CountSymbol(c);
  if (x == kThrees || y == kThrees || z == kThrees) return kThrees;
  return (x * kCountSymbols + y) * kCountSymbols + z;
}
constexpr std::array<uint8_t, kThrees + 1> MakeCountCells() {
  std::array<uint8_t, kThrees + 1> cells{};
  // From the last start to the first, so that the first occurrence stands.
  for (size_t p = kCountCells.size() - 2; p-- > 0;) {
    cells[PlaceOfThree(kCountCells[p], kCountCells[p + 1], kCountCells[p + 2])] =
        static_cast<uint8_t>((p + 4) / 4);
  }
  return cells;
}
constexpr std::array<uint8_t, kThrees + 1> kCountOfThree = MakeCountCells();

}  // namespace

const std::string_view TwoDigitTable(kTwoDigitCells.data(), kTwoDigitCells.size());
const std::string_view CountTable(kCountCells.data(), kCountCells.size());

// For n = 201 the result is empty; 0 or anything larger makes substr throw.
std::string_view CountText(uint16_t n) { return CountTable.substr(size_t{4} * (n - 1U), 3); }

uint16_t CountValue(std::string_view t) {
  if (t.size() == 3) return kCountOfThree[PlaceOfThree(t[0], t[1], t[2])];
  // The same answer as FindText over the table, without a compare at every start (the
  // plain form: the table is short).
  size_t p = FindTextFastPortable(CountTable.data(), CountTable.size(), t);
  return static_cast<uint16_t>((p + 3) / 4);
}

std::string_view TwoDigitText(uint16_t n) { return TwoDigitTable.substr(size_t{3} * n, 2); }

uint16_t TwoDigitValue(std::string_view t) {
  size_t p = FindTextFastPortable(TwoDigitTable.data(), TwoDigitTable.size(), t);
  // When nothing is found, p - 1 wraps to 65535 in 16 bits, and a third of that is 21845.
  return static_cast<uint16_t>(static_cast<uint16_t>(p - 1) / 3);
}

}  // namespace qv27
