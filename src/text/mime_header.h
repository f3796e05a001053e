// The syntax of mail and MIME headers: a header line's name and value, and the tokens
// and parameters of a value (Content-Type's boundary, charset, id, number and total),
// read in place, with no storage of their own.
#ifndef QV27_TEXT_MIME_HEADER_H_
#define QV27_TEXT_MIME_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace qv27 {

// The longest parameter value kept whole: a boundary's longest (RFC 2046).
inline constexpr size_t kMaxParameterValue = 70;

// Printable characters other than ':' make a header name.
constexpr bool IsHeaderNameChar(uint8_t c) { return c >= 33 && c <= 126 && c != ':'; }

// A header line's "Name:" (blanks may stand before the ':'): where its value starts,
// with the name's length in *name_length; 0 for a line that starts no header. (Inline:
// every line of every header block asks it.)
inline size_t HeaderValueAt(const uint8_t* line, size_t length, size_t* name_length) {
  size_t i = 0;
  while (i < length && IsHeaderNameChar(line[i])) ++i;
  size_t j = i;
  while (j < length && IsBlank(line[j])) ++j;
  if (i == 0 || j == length || line[j] != ':') return 0;
  *name_length = i;
  return j + 1;
}

// True when a token is the given lower-case word, in any case.
inline bool TokenIs(std::string_view token, std::string_view lower) {
  return SameIgnoringCase(token, lower);
}

// A header value as a run of characters with a read position.
struct ValueText {
  const char* text;
  size_t length;
  size_t at = 0;

  void SkipBlanks() {
    while (at < length &&
           (IsBlank(static_cast<uint8_t>(text[at])) || text[at] == '\r' || text[at] == '\n')) {
      ++at;
    }
  }
  // A token: up to a blank, ';', '=', '/', '"' or the end.
  std::string_view Token() {
    SkipBlanks();
    const size_t from = at;
    while (at < length && !EndsToken(static_cast<uint8_t>(text[at]))) ++at;
    return std::string_view(text + from, at - from);
  }
  static bool EndsToken(uint8_t c) {
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
      case ';':
      case '=':
      case '/':
      case '"':
        return true;
      default:
        return false;
    }
  }
  bool Take(char c) {
    SkipBlanks();
    if (at < length && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
};

// Moves type behind the "name=" of its parameter `wanted`; false when there is none.
bool FindParameter(ValueText& type, std::string_view wanted);

// The parameter's value, quoted or not, into value; its length, 0 when it is longer
// than kMaxParameterValue. A longer one still leaves its first kMaxParameterValue
// characters there, and *whole (when given) tells its length.
size_t ReadParameterValue(ValueText& type, char (&value)[kMaxParameterValue],
                          size_t* whole = nullptr);

// The code unit size a Content-Type's charset parameter names (2 for UTF-16, 4 for
// UTF-32, else 1) and whether it is big endian when no byte-order mark tells.
size_t WideCharset(const char* type, size_t length, bool* big_endian);

}  // namespace qv27

#endif  // QV27_TEXT_MIME_HEADER_H_
