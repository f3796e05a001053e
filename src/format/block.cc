/*
 * Writes and reads the fixed-position fields of a block's header line. The setters overwrite their
 * field in place through PutField, so a copied header can be changed field by field. On reading,
 * HasHeaderFrame and IsIdentifierTail test the fixed characters; ReadHeaderFields converts the
 * fields without making those tests, and leaves the name's fill for NameFromField to strip.
 */
#include "format/block.h"

#include <cstring>
#include <string>

#include "base/text.h"
#include "format/record.h"
#include "format/recovery.h"
#include "format/tables.h"

namespace qv27 {
namespace {

void PutField(HeaderLine& header, int offset, std::string_view text) {
  std::memcpy(header.data() + offset, text.data(), text.size());
}

// Pads on the left: a checksum of 8423 becomes 08423 at width 5.
std::string ZeroFilled(int32_t value, uint8_t width) {
  return ReplaceChar(LongToText(value, width), ' ', '0');
}

}  // namespace

void SetSizeField(HeaderLine& header, int32_t size) {
  PutField(header, kSizeField, ZeroFilled(size, 6));
}

void SetDateField(HeaderLine& header, const std::array<char, 6>& date_text) {
  PutField(header, kDateField, std::string_view(date_text.data(), 6));
}

void SetNameField(HeaderLine& header, std::string_view name) {
  // The fill goes first, to clear a longer earlier name; the name then ends at the field's right
  // edge. It must not exceed kNameLength, or the offset would fall before the field.
  PutField(header, kNameField, std::string(kNameLength, '-'));
  PutField(header, kNameField + static_cast<int>(kNameLength - name.size()), name);
}

void SetTotalField(HeaderLine& header, uint16_t total) {
  PutField(header, kTotalField, CountText(total));
}

void SetCrcField(HeaderLine& header, uint16_t crc) {
  PutField(header, kCrcField, ZeroFilled(crc, 5));
}

void SetNumberField(HeaderLine& header, uint16_t number) {
  PutField(header, kNumberField, CountText(number));
}

std::array<char, 6> DateTextOf(const DateParts& date) {
  const int year = date.year, month = date.month, day = date.day;
  // 1993 gives 93 and 2021 gives 21; the century is lost, so 1980 and 2080 both give 80.
  int pair = year < 2000 ? year - 1900 : (year - 2000) % 100;
  std::array<char, 6> text{};
  std::string_view parts[3] = {TwoDigitText(static_cast<uint16_t>(day)),
                               TwoDigitText(static_cast<uint16_t>(month)),
                               TwoDigitText(static_cast<uint16_t>(pair))};
  for (size_t i = 0; i < 3; ++i) {
    text[2 * i] = parts[i][0];
    text[2 * i + 1] = parts[i][1];
  }
  return text;
}

HeaderFields ReadHeaderFields(const HeaderLine& header) {
  auto field = [&](int offset, size_t length) {
    return std::string_view(header.data() + offset, length);
  };
  HeaderFields f{};
  f.size = TextToLong(header.data() + kSizeField, 6);
  std::memcpy(f.date.data(), header.data() + kDateField, 6);
  f.columns = CountValue(field(kColumnField, 3));
  f.rows = CountValue(field(kRowField, 3));
  std::memcpy(f.name.data(), header.data() + kNameField, kNameLength);
  f.number = CountValue(field(kNumberField, 3));
  f.total = CountValue(field(kTotalField, 3));
  // Five digits can exceed 16 bits; the cast keeps the low 16, so 70000 reads as 4464.
  f.crc = static_cast<uint16_t>(static_cast<uint32_t>(TextToLong(header.data() + kCrcField, 5)));
  f.recovery = std::string_view(header.data() + 1, kRecoveryTail.size()) == kRecoveryTail;
  f.record = std::string_view(header.data() + 1, kRecordTail.size()) == kRecordTail;
  return f;
}

bool HasHeaderFrame(const uint8_t* header) {
  // Dashes that pad a short number are not listed, since a digit may stand there. The header must
  // hold at least 57 bytes.
  constexpr int kDashes[] = {7, 14, 21, 25, 29, 35, 36, 37, 38, 54};
  for (int at : kDashes) {
    if (header[at] != '-') return false;
  }
  return header[55] == 'O' && header[56] == 'F';
}

bool IsIdentifierTail(const uint8_t* tail) {
  const std::string_view t(reinterpret_cast<const char*>(tail), kIdentifierTail.size());
  return t == kIdentifierTail || t == kRecoveryTail || t == kRecordTail;
}

std::string_view NameFromField(const std::array<char, kNameLength>& field) {
  // The result points into field, which must outlive it. Only leading dashes go: MY-HOL~1.GZ keeps
  // its own, and a field of dashes alone gives an empty name.
  std::string_view name(field.data(), field.size());
  while (!name.empty() && name.front() == '-') name.remove_prefix(1);
  return name;
}

}  // namespace qv27
