/*
 * Finds a parameter in a header value and reads it, through one ValueText whose position only
 * moves forward. FindParameter leaves it just behind the '=', where ReadParameterValue must start.
 * WideCharset runs the two in that order and turns the charset's name into a code unit size.
 */
#include "text/mime_header.h"

#include <algorithm>
#include <cstring>

namespace qv27 {
namespace {

bool EndsUnquotedValue(uint8_t c) { return c == ';' || IsBlank(c) || c == '\r' || c == '\n'; }

}  // namespace

// A parameter of another name is passed over by going on to the next ';'. Of duplicates, the first
// is found.
bool FindParameter(ValueText& type, std::string_view wanted) {
  while (type.at < type.length) {
    if (!type.Take(';')) {
      ++type.at;
      continue;
    }
    const std::string_view name = type.Token();
    if (type.Take('=') && TokenIs(name, wanted)) return true;
  }
  return false;
}

size_t ReadParameterValue(ValueText& type, char (&value)[kMaxParameterValue], size_t* whole) {
  constexpr size_t kMost = kMaxParameterValue;
  type.SkipBlanks();
  size_t length = 0;
  if (type.at < type.length && type.text[type.at] == '"') {
    ++type.at;
    while (type.at < type.length && type.text[type.at] != '"') {
      if (type.text[type.at] == '\\' && type.at + 1 < type.length) ++type.at;
      // Past kMost characters only the count goes on, so that *whole is the true length.
      if (length < kMost) value[length] = type.text[type.at];
      ++length;
      ++type.at;
    }
  } else {
    // Unquoted, it runs to the next ';' or blank: mail programs write '=', '/' and
    // other characters that end a token there as they are ("----=_NextPart_000_0012").
    const size_t from = type.at;
    while (type.at < type.length && !EndsUnquotedValue(static_cast<uint8_t>(type.text[type.at]))) {
      ++type.at;
    }
    length = type.at - from;
    std::memcpy(value, type.text + from, std::min(length, kMost));
  }
  if (whole != nullptr) *whole = length;
  // A value of 71 characters returns 0, as an empty one does; only *whole tells them apart.
  return length > kMost ? 0 : length;
}

size_t WideCharset(const char* type, size_t length, bool* big_endian) {
  ValueText t{type, length};
  if (!FindParameter(t, "charset")) return 1;
  char value[kMaxParameterValue];
  const size_t n = ReadParameterValue(t, value);
  const std::string_view name(value, n);
  for (const size_t unit : {size_t{2}, size_t{4}}) {
    const std::string_view base = unit == 2 ? "utf-16" : "utf-32";
    if (name.size() < base.size() || !TokenIs(name.substr(0, base.size()), base)) continue;
    std::string_view rest = name.substr(base.size());
    if (!rest.empty() && rest[0] == '-') rest.remove_prefix(1);
    // "utf-16le" and "utf-16-le" both leave "le"; "utf-160" leaves "0" and counts as bytes, with
    // *big_endian untouched. A bare "utf-16" is big endian.
    if (!rest.empty() && !TokenIs(rest, "le") && !TokenIs(rest, "be")) return 1;
    *big_endian = !TokenIs(rest, "le");
    return unit;
  }
  return 1;
}

}  // namespace qv27
