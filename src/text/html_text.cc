/*
 * Recognizes one tag or one character reference at the start of a byte buffer and tells how many
 * bytes it takes. The two entry points share no state. Each scans a bounded stretch for the
 * closing character before it looks at what stands between. Neither checks text[0]: the caller has
 * seen the '<' or '&' there.
 */
#include "text/html_text.h"

#include <algorithm>
#include <string_view>

#include "base/text.h"

namespace qv27 {
namespace {

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct NamedCharacter {
  std::string_view name;
  char c;
};
// The named references of the printable ASCII characters an HTML writer escapes.
constexpr NamedCharacter kNamedCharacters[] = {
    {"excl", '!'},   {"quot", '"'},   {"num", '#'},   {"dollar", '$'}, {"percnt", '%'},
    {"amp", '&'},    {"apos", '\''},  {"lpar", '('},  {"rpar", ')'},   {"ast", '*'},
    {"midast", '*'}, {"plus", '+'},   {"comma", ','}, {"period", '.'}, {"sol", '/'},
    {"colon", ':'},  {"semi", ';'},   {"lt", '<'},    {"equals", '='}, {"gt", '>'},
    {"quest", '?'},  {"commat", '@'}, {"lsqb", '['},  {"bsol", '\\'},  {"rsqb", ']'},
    {"Hat", '^'},    {"lowbar", '_'}, {"grave", '`'}, {"lcub", '{'},   {"verbar", '|'},
    {"vert", '|'},   {"rcub", '}'},   {"tilde", '~'}, {"nbsp", ' '},   {"AMP", '&'},
    {"LT", '<'},     {"GT", '>'},     {"QUOT", '"'},
};

// The value of a numeric reference's body ("#42", "#x2A"), -1 for none.
int NumericReference(std::string_view body) {
  const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
  size_t at = hex ? 2 : 1;
  // No digits follow, as in "#" or "#x".
  if (at == body.size()) return -1;
  uint32_t value = 0;
  for (; at < body.size(); ++at) {
    const auto c = static_cast<uint8_t>(body[at]);
    const int digit =
        hex ? HexDigitValue(static_cast<char>(c)) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return -1;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    // Tested after each digit, so value is at most 0x10FFFF before the next multiplication and
    // cannot wrap. "#x2A" gives 2, then 2 * 16 + 10 = 42, the '*'.
    if (value > 0x10FFFF) return -1;
  }
  // Characters above 127 are no data characters: a blank stands for them.
  return value < 128 ? static_cast<int>(value) : ' ';
}

constexpr size_t kTagReach = 256;

}  // namespace

size_t TagLength(const uint8_t* text, size_t count, bool* ends_line) {
  if (count < 3 || !(IsLetter(text[1]) || text[1] == '/' || text[1] == '!')) return 0;
  const size_t reach = std::min(count, kTagReach);
  size_t end = 1;
  while (end < reach && text[end] != '>' && text[end] != '<' && text[end] != '\n') ++end;
  // The test of end comes first, as text[reach] may lie past the buffer.
  if (end == reach || text[end] != '>') return 0;
  size_t name = text[1] == '/' ? 2 : 1;
  size_t name_end = name;
  while (name_end < end && IsLetter(text[name_end])) ++name_end;
  // "</div>" gives "div" and "<br/>" gives "br"; behind a '!' the name is empty and equals none of
  // the list.
  const std::string_view tag(reinterpret_cast<const char*>(text + name), name_end - name);
  *ends_line = false;
  for (std::string_view t : {"br", "p", "div", "tr", "li"}) {
    if (SameIgnoringCase(tag, t)) *ends_line = true;
  }
  return end + 1;
}

int CharacterReference(const uint8_t* text, size_t count, size_t* length) {
  const size_t reach = std::min(count, kMaxReference);
  size_t end = 1;
  while (end < reach && text[end] != ';') ++end;
  // An end below 2 is "&;", whose empty body has no body[0] to look at.
  if (end == reach || end < 2) return -1;
  *length = end + 1;
  const std::string_view body(reinterpret_cast<const char*>(text + 1), end - 1);
  if (body[0] == '#') return NumericReference(body);
  // Case counts: "LT" has its own entry, "Lt" gives -1. *length is set even then, so the result
  // has to be looked at first.
  for (const NamedCharacter& n : kNamedCharacters) {
    if (n.name == body) return static_cast<unsigned char>(n.c);
  }
  return -1;
}

}  // namespace qv27
