// The block frame: the header line's fields, how the writer fills them into a header
// it is handed and the reader takes them back.
#ifndef QV27_FORMAT_BLOCK_H_
#define QV27_FORMAT_BLOCK_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "format/tables.h"
#include "platform/dos_date.h"

namespace qv27 {

// Offsets of the header's fields, counted from the delimiter.
inline constexpr int kSizeField = 8;     // 6 digits
inline constexpr int kDateField = 15;    // DDMMYY
inline constexpr int kColumnField = 22;  // 3, a CountTable cell
inline constexpr int kRowField = 26;     // 3
inline constexpr int kCrcField = 30;     // 5 digits
inline constexpr int kNameField = 39;    // 12, right-aligned, '-' fill
inline constexpr int kNumberField = 51;  // 3
inline constexpr int kTotalField = 57;   // 3
// The reader's search for a block's first group starts here.
inline constexpr int kDataStart = 60;

// One header line, its line end included.
using HeaderLine = std::array<char, kHeaderLength>;

// Writer: the fields of a header line (the HeaderTemplate, say).
void SetSizeField(HeaderLine& header, int32_t size);
void SetDateField(HeaderLine& header, const std::array<char, 6>& date_text);
void SetNameField(HeaderLine& header, std::string_view name);
void SetTotalField(HeaderLine& header, uint16_t total);
void SetCrcField(HeaderLine& header, uint16_t crc);
void SetNumberField(HeaderLine& header, uint16_t number);
// The DDMMYY text of a date: years before 2000 as year - 1900, later years as
// (year - 2000) mod 100.
std::array<char, 6> DateTextOf(const DateParts& date);

// Reader: the fields of the header held in HeaderTemplate.
struct HeaderFields {
  int32_t size;  // kNotANumber when the field is not a number
  std::array<char, 6> date;
  uint16_t columns, rows;  // 0 when the field matches no CountTable cell
  std::array<char, kNameLength> name;
  uint16_t number, total;
  uint16_t crc;   // low 16 bits of the field; 51769 when it is not a number
  bool recovery;  // the identifier is that of a recovery block
  bool record;    // the identifier is that of a record block
};
HeaderFields ReadHeaderFields(const HeaderLine& header);

// True when the 62 bytes at header hold a header's fixed characters: '-' at offsets
// 7, 14, 21, 25, 29, 35 to 38 and 54, "OF" at 55. An identifier without them is text.
bool HasHeaderFrame(const uint8_t* header);

// The identifier's tail, of a data, recovery or record block, at tail (6 bytes):
// "QV2701", "QV27R1" or "QV27F1".
bool IsIdentifierTail(const uint8_t* tail);
// The part the tails share, which the scan looks for.
inline constexpr std::string_view kSharedTail = "QV27";

// The rebuilt file's name from a NameField: leading '-' removed.
std::string_view NameFromField(const std::array<char, kNameLength>& field);

}  // namespace qv27

#endif  // QV27_FORMAT_BLOCK_H_
