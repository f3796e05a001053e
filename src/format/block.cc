#include "format/block.h"

#include <cstring>
#include <string>

#include "format/crc.h"
#include "format/recovery.h"
#include "format/tables.h"
#include "shell/state.h"
#include "shell/text.h"

namespace qv27 {
namespace {

void PutField(int offset, std::string_view text) {
  std::memcpy(State.Texts.HeaderTemplate.data() + offset, text.data(), text.size());
}

std::string ZeroFilled(int32_t value, uint8_t width) {
  return ReplaceChar(LongToText(value, width), ' ', '0');
}

}  // namespace

void SetSizeField(int32_t size) { PutField(kSizeField, ZeroFilled(size, 6)); }

void SetDateField(const std::array<char, 6>& date_text) {
  PutField(kDateField, std::string_view(date_text.data(), 6));
}

void SetNameField(std::string_view name) {
  PutField(kNameField, std::string(kNameLength, '-'));
  PutField(kNameField + static_cast<int>(kNameLength - name.size()), name);
}

void SetTotalField(uint16_t total) { PutField(kTotalField, CountText(total)); }

std::array<char, 6> DateTextOf(const DateParts& date) {
  const int year = date.year, month = date.month, day = date.day;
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

void StartBlock() {
  if (State.RawPos + State.BytesDone + State.BlockBytes > State.DataSize) {
    int32_t rest = State.DataSize - (State.RawPos + State.BytesDone);
    State.BlockBytes = static_cast<uint16_t>((rest + 2) / 3 * 3);
  }
  uint16_t checksum = BlockCrc();
  PutField(kCrcField, ZeroFilled(checksum, 5));
  ++State.BlockNumber;
  PutField(kNumberField, CountText(State.BlockNumber));
  std::memcpy(State.TextBuffer.data() + State.TextPos, State.Texts.HeaderTemplate.data(),
              kHeaderLength);
  WriteText(LongToText(State.BlockNumber, kProgressWidth));
  State.TextPos = static_cast<uint16_t>(State.TextPos + kHeaderLength);
  State.FrameChars += kHeaderLength;
  State.LinesInBlock = 1;
}

void EndBlock() {
  std::memcpy(State.TextBuffer.data() + State.TextPos, State.Texts.EndMarker.data(),
              kEndMarkerLength);
  State.TextPos = static_cast<uint16_t>(State.TextPos + kEndMarkerLength);
  State.FrameChars += kEndMarkerLength;
}

HeaderFields ReadHeaderFields(const std::array<char, 62>& header) {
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
  f.crc = static_cast<uint16_t>(static_cast<uint32_t>(TextToLong(header.data() + kCrcField, 5)));
  f.recovery = std::string_view(header.data() + 1, kRecoveryTail.size()) == kRecoveryTail;
  return f;
}

bool HasHeaderFrame(const uint8_t* header) {
  constexpr int kDashes[] = {7, 14, 21, 25, 29, 35, 36, 37, 38, 54};
  for (int at : kDashes) {
    if (header[at] != '-') return false;
  }
  return header[55] == 'O' && header[56] == 'F';
}

bool IsIdentifierTail(const uint8_t* tail) {
  const std::string_view t(reinterpret_cast<const char*>(tail), kIdentifierTail.size());
  return t == kIdentifierTail || t == kRecoveryTail;
}

std::string_view NameFromField(const std::array<char, kNameLength>& field) {
  std::string_view name(field.data(), field.size());
  while (!name.empty() && name.front() == '-') name.remove_prefix(1);
  return name;
}

}  // namespace qv27
