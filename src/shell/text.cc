#include "shell/text.h"

#include <cstring>

#include "shell/state.h"

namespace qv27 {

uint16_t ScanByte(const void* run, uint16_t count, uint8_t value) {
  const auto* bytes = static_cast<const uint8_t*>(run);
  for (uint16_t i = 0; i < count; ++i) {
    if (bytes[i] == value) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

uint16_t FindText(const void* run, uint16_t length, std::string_view pattern) {
  size_t m = pattern.size();
  if (m == 0 || m > length) return 0;
  const auto* bytes = static_cast<const char*>(run);
  for (size_t p = 0; p + m <= length; ++p) {
    if (std::memcmp(bytes + p, pattern.data(), m) == 0) return static_cast<uint16_t>(p + 1);
  }
  return 0;
}

size_t FindTextFast(const void* run, size_t length, std::string_view pattern) {
  size_t m = pattern.size();
  if (m == 0 || m > length) return 0;
  const auto* bytes = static_cast<const char*>(run);
  const char first = pattern[0];
  const char* end = bytes + length - m + 1;  // one past the last possible start
  for (const char* p = bytes; p < end;) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(end - p)));
    if (p == nullptr) return 0;
    if (std::memcmp(p + 1, pattern.data() + 1, m - 1) == 0) {
      return static_cast<size_t>(p - bytes) + 1;
    }
    ++p;
  }
  return 0;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int32_t TextToLong(const char* chars, uint8_t count) {
  int i = 0;
  while (i < count && chars[i] == ' ') ++i;
  bool negative = false;
  if (i < count && (chars[i] == '+' || chars[i] == '-')) {
    negative = chars[i] == '-';
    ++i;
  }
  if (i >= count) return kNotANumber;
  uint32_t magnitude = 0;
  if (chars[i] == '$') {
    ++i;
    if (i >= count) return kNotANumber;
    int significant = 0;
    for (; i < count; ++i) {
      int d = HexDigit(chars[i]);
      if (d < 0) return kNotANumber;
      if (magnitude != 0 || d != 0) ++significant;
      if (significant > 8) return kNotANumber;
      magnitude = (magnitude << 4) | static_cast<uint32_t>(d);
    }
  } else {
    uint64_t value = 0;
    for (; i < count; ++i) {
      if (chars[i] < '0' || chars[i] > '9') return kNotANumber;
      value = value * 10 + static_cast<uint64_t>(chars[i] - '0');
      if (value > 2147483647u) return kNotANumber;
    }
    magnitude = static_cast<uint32_t>(value);
  }
  if (negative) magnitude = 0u - magnitude;
  return static_cast<int32_t>(magnitude);
}

std::string LongToText(int32_t value, uint8_t width) {
  if (width > 12) width = 12;
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ReplaceChar(std::string_view text, char old_char, char new_char) {
  std::string out(text);
  if (old_char == new_char) return out;
  for (char& c : out) {
    if (c == old_char) c = new_char;
  }
  return out;
}

bool KeyWaiting() { return Os().KeyWaiting(); }

int ReadKeyRaw() { return Os().ReadKeyRaw(); }

bool AskYesNo() {
  while (KeyWaiting()) {
    if (ReadKeyRaw() < 0) return false;
  }
  for (;;) {
    int key = ReadKeyRaw();
    if (key < 0) return false;
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if (key == 'Y') return true;
    if (key == 'N') return false;
  }
}

}  // namespace qv27
