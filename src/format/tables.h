// The constant texts of the XX block file and its two number tables.
#ifndef QV27_FORMAT_TABLES_H_
#define QV27_FORMAT_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv27 {

inline constexpr std::string_view kDelimiters = "*:#@=$?%&!";  // default first, then AD1..AD9
inline constexpr std::string_view kAlternativeDelimiters = ":#@=$?%&!";
inline constexpr std::string_view kIdentifierTail = "QV2701";
inline constexpr int kHeaderLength = 62;
inline constexpr int kEndMarkerLength = 33;
inline constexpr int kIdentifierLength = 7;

// Every three bytes of data become one group of four characters.
inline constexpr uint16_t kGroupBytes = 3;
inline constexpr uint16_t kGroupChars = 4;

// The characters that carry count bytes: whole groups, the last one completed.
constexpr int64_t CharsOfBytes(int64_t count) {
  return (count + kGroupBytes - 1) / kGroupBytes * kGroupChars;
}

// The line layout: characters per data line and lines per block (the header line
// counted), with the defaults of a command line that names none. A line holds whole
// groups of four characters, so the columns are rounded down to a multiple of 4.
inline constexpr uint16_t kMinColumns = 60;
inline constexpr uint16_t kMaxColumns = 100;
inline constexpr uint16_t kDefaultColumns = 68;
inline constexpr uint16_t kColumnStep = kGroupChars;
inline constexpr uint16_t kMinRows = 10;
inline constexpr uint16_t kMaxRows = 200;
inline constexpr uint16_t kDefaultRows = 85;
// The most data characters one block carries: 199 data lines of 100 characters.
inline constexpr uint16_t kLargestBlockChars = (kMaxRows - 1) * kMaxColumns;
// A name: at most eight characters, a dot and three, as the header's name field holds.
inline constexpr size_t kNameLength = 12;
inline constexpr size_t kStemLength = 8;
// Block numbers and totals: a file is carried in at most 99 blocks.
inline constexpr int kMaxBlocks = 99;
// The header's size field has six digits.
inline constexpr int32_t kLargestDataSize = 999999;

inline constexpr std::string_view kInitialHeader =
    "*QV2701-000000-000000--68--85-00000--------------------OF---\r\n";
inline constexpr std::string_view kInitialEndMarker = "***** END OF XX-BLOCK *****\r\n\r\n\r\n";
static_assert(kInitialHeader.size() == kHeaderLength);
static_assert(kInitialEndMarker.size() == kEndMarkerLength);

// The texts that carry the delimiter and the layout; the command line rewrites them.
struct FormatTexts {
  std::array<char, kHeaderLength> HeaderTemplate = Copy<kHeaderLength>(kInitialHeader);
  std::array<char, kEndMarkerLength> EndMarker = Copy<kEndMarkerLength>(kInitialEndMarker);
  std::array<char, kIdentifierLength> BlockIdentifier = Copy<kIdentifierLength>("*QV2701");

 private:
  template <size_t N>
  static constexpr std::array<char, N> Copy(std::string_view text) {
    std::array<char, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = text[i];
    return out;
  }
};

// "00|01|...|99|100": the entry of n starts at offset 3n.
extern const std::string_view TwoDigitTable;
// "--1|--2|...|200|": the entry of n starts at offset 4(n - 1).
extern const std::string_view CountTable;

// The CountTable entry of n, 1 to 200.
std::string_view CountText(uint16_t n);
// The cell of the first occurrence of t in the CountTable; 0 when there is none.
uint16_t CountValue(std::string_view t);
// The TwoDigitTable entry of n, 0 to 100.
std::string_view TwoDigitText(uint16_t n);
// The cell of the first occurrence of t in the TwoDigitTable; 21845 when there is none.
uint16_t TwoDigitValue(std::string_view t);

}  // namespace qv27

#endif  // QV27_FORMAT_TABLES_H_
