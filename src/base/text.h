// Number conversions, text edits, hex digits and the case-insensitive compare in the
// forms the command line, the headers and the mail need.
#ifndef QV27_BASE_TEXT_H_
#define QV27_BASE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv27 {

// The value TextToLong gives for characters that are not a number.
inline constexpr int32_t kNotANumber = -1111111111;

// Blanks, an optional sign, then decimal digits or '$' and hex digits, and nothing else.
int32_t TextToLong(const char* chars, uint8_t count);
// Decimal digits of value right-aligned by blanks in a field of width (at most 12).
std::string LongToText(int32_t value, uint8_t width);
// Upper-cases 'a' to 'z' only.
std::string UpperText(std::string_view text);
std::string ReplaceChar(std::string_view text, char old_char, char new_char);
// The width of a block number on the progress line: "   7", "  42".
inline constexpr uint8_t kProgressWidth = 4;

// The value of a hex digit in either case; -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// 'a' to 'z' as 'A' to 'Z', any other character as it is: the one case rule of every
// case-blind compare and upper-casing (of bytes, wide characters or keys).
template <typename Char>
constexpr Char AsciiUpper(Char c) {
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

// True when a and b differ at most in the case of 'a' to 'z'. (Inline: the sweep asks it
// at every empty line of a quoted-printable body.)
constexpr bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// A blank of a line: a space or a tab.
constexpr bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// A moment in seconds since 1970 UTC as "2038-01-19 03:14:07 UTC", on the
// proleptic Gregorian calendar for any year (at least four digits, '-' before 1).
std::string UtcText(int64_t seconds);

// Drops everything up to and including the last '/', '\' or ':' of name.
std::string_view LeafName(std::string_view name);

}  // namespace qv27

#endif  // QV27_BASE_TEXT_H_
