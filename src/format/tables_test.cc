/*
 * Checks the two number tables and their lookups: where the cells stand, the way from number to
 * text and back, and texts that are partial, cross a separator or match nothing. Other tests hold
 * the group arithmetic at its edges and compare the three-character lookup with a plain search.
 */
#include "format/tables.h"

#include <gtest/gtest.h>

#include "base/search.h"

namespace qv27 {
namespace {

TEST(NumberTables, HaveTheirCellsWhereTheFormatPutsThem) {
  ASSERT_EQ(TwoDigitTable.size(), 303u);
  ASSERT_EQ(CountTable.size(), 800u);
  EXPECT_EQ(TwoDigitTable.substr(0, 9), "00|01|02|");
  EXPECT_EQ(TwoDigitTable.substr(294), "98|99|100");
  EXPECT_EQ(CountTable.substr(0, 12), "--1|--2|--3|");
  EXPECT_EQ(CountTable.substr(32, 8), "--9|-10|");
  EXPECT_EQ(CountTable.substr(392, 8), "-99|100|");
  EXPECT_EQ(CountTable.substr(792), "199|200|");
}

TEST(NumberTables, FormatCounts) {
  EXPECT_EQ(CountText(1), "--1");
  EXPECT_EQ(CountText(85), "-85");
  EXPECT_EQ(CountText(100), "100");
  EXPECT_EQ(CountText(200), "200");
  EXPECT_EQ(TwoDigitText(0), "00");
  EXPECT_EQ(TwoDigitText(5), "05");
  EXPECT_EQ(TwoDigitText(99), "99");
  EXPECT_EQ(TwoDigitText(100), "10");
  for (uint16_t n = 1; n <= 200; ++n) ASSERT_EQ(CountValue(CountText(n)), n);
  // Ends at 99, not 100: the entry of 100 is cut to "10", which parses as 10.
  for (uint16_t n = 0; n <= 99; ++n) ASSERT_EQ(TwoDigitValue(TwoDigitText(n)), n);
}

// A block's characters are whole groups: the bytes of a last, short group take a whole
// group of characters too.
TEST(Groups, BytesTakeWholeGroupsOfCharacters) {
  // 14925 bytes are 4975 whole groups, the 19900 characters a full block carries; one byte more
  // opens another group and gives 19904.
  const int64_t cases[][2] = {{0, 0},         {1, 4},         {2, 4},
                              {3, 4},         {4, 8},         {14924, 19900},
                              {14925, 19900}, {14926, 19904}, {999999, 1333332}};
  for (const auto& c : cases) EXPECT_EQ(CharsOfBytes(c[0]), c[1]) << c[0];
}

TEST(NumberTables, ParseByTheCellOfTheFirstOccurrence) {
  // A match may start inside a cell: "0" first occurs at offset 38, in "-10|", so it gives 10;
  // "00|" first occurs in "100|".
  const struct {
    const char* text;
    uint16_t count_value;
  } counts[] = {{"--1", 1},   {"-99", 99}, {"200", 200}, {"ABC", 0},
                {"00|", 100}, {"0", 10},   {"1|-", 1},   {"-85", 85}};
  for (const auto& c : counts) EXPECT_EQ(CountValue(c.text), c.count_value) << c.text;

  // "101" is not found: position 0 less 1 wraps to 65535 in 16 bits, and a third of that is 21845.
  const struct {
    const char* text;
    uint16_t value;
  } pairs[] = {{"00", 0}, {"68", 68}, {"100", 100}, {"7", 7}, {"101", 21845}};
  for (const auto& c : pairs) EXPECT_EQ(TwoDigitValue(c.text), c.value) << c.text;
}

// Every three characters made of the table's own and a few others parse to the cell
// of their first occurrence, as a search of the whole table finds it.
TEST(NumberTables, EveryThreeCharactersParseAsTheSearchFindsThem) {
  const std::string symbols = "0123456789-|A ";
  for (const char a : symbols) {
    for (const char b : symbols) {
      for (const char c : symbols) {
        const std::string t{a, b, c};
        const size_t at = CountTable.find(t);
        const auto want = static_cast<uint16_t>(at == std::string_view::npos ? 0 : at / 4 + 1);
        ASSERT_EQ(CountValue(t), want) << t;
      }
    }
  }
}

TEST(FindText, WholeTablesAsTheParsersUseThem) {
  // Positions count from 1, with 0 for no match; a length of 799 cuts off the last '|'.
  EXPECT_EQ(FindText(CountTable.data(), 800, "200|"), 797);
  EXPECT_EQ(FindText(CountTable.data(), 799, "200|"), 0);
  EXPECT_EQ(FindText(TwoDigitTable.data(), 303, "100"), 301);
  EXPECT_EQ(FindText(TwoDigitTable.data(), 302, "100"), 0);
}

}  // namespace
}  // namespace qv27
