#include "format/safe_name.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "format/unicode_assigned.h"

namespace qv27 {
namespace {

// A name of more bytes is refused by common file systems.
constexpr size_t kMaxNameBytes = 255;

enum class Where : uint8_t { kAnywhere, kAtEnds };

struct RefusedRange {
  uint32_t first, last;
  Where where;
};

// The characters a name may not hold, in code points of Unicode 15.0.0 (the version of
// kAssignedCodePoints: a code point it leaves unassigned is refused as well). Each
// would make a name act on a terminal, show in another order or as nothing, look like
// another name or a path, or leave the directory. U+200C and U+200D stay allowed
// inside a name (Persian, Indic and emoji names need them).
constexpr RefusedRange kRefusedInNames[] = {
    {0x0000, 0x001F, Where::kAnywhere},     // C0 controls
    {0x0020, 0x0020, Where::kAtEnds},       // space
    {0x002F, 0x002F, Where::kAnywhere},     // solidus: the directory separator
    {0x005C, 0x005C, Where::kAnywhere},     // reverse solidus: Windows' separator
    {0x007F, 0x009F, Where::kAnywhere},     // DEL and the C1 controls
    {0x00A0, 0x00A0, Where::kAtEnds},       // no-break space
    {0x00AD, 0x00AD, Where::kAnywhere},     // soft hyphen
    {0x034F, 0x034F, Where::kAnywhere},     // combining grapheme joiner
    {0x061C, 0x061C, Where::kAnywhere},     // Arabic letter mark
    {0x115F, 0x1160, Where::kAnywhere},     // Hangul choseong and jungseong fillers
    {0x1680, 0x1680, Where::kAtEnds},       // Ogham space mark
    {0x17B4, 0x17B5, Where::kAnywhere},     // Khmer inherent vowels
    {0x180E, 0x180E, Where::kAnywhere},     // Mongolian vowel separator
    {0x2000, 0x200A, Where::kAtEnds},       // en quad to hair space
    {0x200B, 0x200D, Where::kAtEnds},       // zero width space, non-joiner and joiner
    {0x200E, 0x200F, Where::kAnywhere},     // left-to-right and right-to-left marks
    {0x2028, 0x2029, Where::kAnywhere},     // line and paragraph separators
    {0x202A, 0x202E, Where::kAnywhere},     // embeddings, pop and overrides
    {0x202F, 0x202F, Where::kAtEnds},       // narrow no-break space
    {0x2044, 0x2044, Where::kAnywhere},     // fraction slash
    {0x205F, 0x205F, Where::kAtEnds},       // medium mathematical space
    {0x2060, 0x2064, Where::kAnywhere},     // word joiner to invisible plus
    {0x2066, 0x2069, Where::kAnywhere},     // isolates and their pop
    {0x2215, 0x2215, Where::kAnywhere},     // division slash
    {0x29F5, 0x29F5, Where::kAnywhere},     // reverse solidus operator
    {0x29F8, 0x29F8, Where::kAnywhere},     // big solidus
    {0x3000, 0x3000, Where::kAtEnds},       // ideographic space
    {0x3164, 0x3164, Where::kAnywhere},     // Hangul filler
    {0xD800, 0xDFFF, Where::kAnywhere},     // surrogates
    {0xE000, 0xF8FF, Where::kAnywhere},     // private use area
    {0xFE68, 0xFE68, Where::kAnywhere},     // small reverse solidus
    {0xFEFF, 0xFEFF, Where::kAnywhere},     // zero width no-break space (byte order mark)
    {0xFF0F, 0xFF0F, Where::kAnywhere},     // fullwidth solidus
    {0xFF3C, 0xFF3C, Where::kAnywhere},     // fullwidth reverse solidus
    {0xFFA0, 0xFFA0, Where::kAnywhere},     // halfwidth Hangul filler
    {0xF0000, 0x10FFFF, Where::kAnywhere},  // supplementary private use areas
};

bool IsAssigned(uint32_t code) {
  const auto* after =
      std::upper_bound(std::begin(kAssignedCodePoints), std::end(kAssignedCodePoints), code,
                       [](uint32_t c, const CodeRange& range) { return c < range.first; });
  return after != std::begin(kAssignedCodePoints) && code <= std::prev(after)->last;
}

// True when code may not stand in a name where it is (at_end: first or last).
bool IsRefused(uint32_t code, bool at_end) {
  if (!IsAssigned(code)) return true;
  for (const RefusedRange& range : kRefusedInNames) {
    if (code < range.first) break;
    if (code <= range.last && (range.where == Where::kAnywhere || at_end)) return true;
  }
  return false;
}

// True when code is refused at either end of a name only.
bool IsRefusedAtEnds(uint32_t code) { return IsRefused(code, true) && !IsRefused(code, false); }

// The code point of the shortest-form UTF-8 sequence at name[i], i moved past it;
// nothing when the bytes there are not one.
std::optional<uint32_t> NextCodePoint(std::string_view name, size_t& i) {
  const auto lead = static_cast<uint8_t>(name[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t follow = 0;
  uint32_t least = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
    least = 0x80;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    follow = 2;
    least = 0x800;
    code = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    follow = 3;
    least = 0x10000;
    code = lead & 0x07U;
  } else {
    return std::nullopt;
  }
  if (name.size() - i - 1 < follow) return std::nullopt;
  for (size_t k = 1; k <= follow; ++k) {
    const auto next = static_cast<uint8_t>(name[i + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3FU);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  i += 1 + follow;
  return code;
}

// One character of a name as ShownName reads it: its bytes, and its code point unless
// they are not UTF-8 (one byte then).
struct NameChar {
  size_t start, count;
  std::optional<uint32_t> code;
};

void AppendHex(std::string& out, std::string_view prefix, uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int d = digits - 1; d >= 0; --d) out += kHex[(value >> (4 * d)) & 0xFU];
}

}  // namespace

bool IsSafeName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  size_t i = 0;
  while (i < name.size()) {
    const bool first = i == 0;
    const std::optional<uint32_t> code = NextCodePoint(name, i);
    if (!code || IsRefused(*code, first || i == name.size())) return false;
  }
  return true;
}

namespace {

// name with what IsSafeName refuses escaped; at_ends: also what it refuses at the ends
// only (of a name, not of a word).
std::string Shown(std::string_view name, bool at_ends) {
  std::vector<NameChar> chars;
  for (size_t i = 0; i < name.size();) {
    const size_t start = i;
    std::optional<uint32_t> code = NextCodePoint(name, i);
    if (!code) i = start + 1;
    chars.push_back({start, i - start, code});
  }
  // A run of spaces or joiners at either end is shown whole, so that none hides.
  size_t lead = 0;
  size_t trail = chars.size();
  if (at_ends) {
    while (lead < chars.size() && chars[lead].code && IsRefusedAtEnds(*chars[lead].code)) ++lead;
    while (trail > lead && chars[trail - 1].code && IsRefusedAtEnds(*chars[trail - 1].code)) {
      --trail;
    }
  }
  std::string out;
  out.reserve(name.size());
  for (size_t k = 0; k < chars.size(); ++k) {
    const NameChar& c = chars[k];
    const bool at_end = k < lead || k >= trail;
    if (!c.code) {
      AppendHex(out, "\\x", static_cast<uint8_t>(name[c.start]), 2);
    } else if (*c.code == '/' || *c.code == '\\' || !IsRefused(*c.code, at_end)) {
      out.append(name.substr(c.start, c.count));
    } else if (*c.code < 0x80) {
      AppendHex(out, "\\x", *c.code, 2);
    } else if (*c.code <= 0xFFFF) {
      AppendHex(out, "\\u", *c.code, 4);
    } else {
      AppendHex(out, "\\U", *c.code, 8);
    }
  }
  return out;
}

}  // namespace

std::string ShownName(std::string_view name) { return Shown(name, true); }

std::string ShownWord(std::string_view word) { return Shown(word, false); }

std::string_view NameFault(std::string_view name) {
  if (IsSafeName(name)) return {};
  if (name.empty()) return "is empty";
  if (name[0] == '.') return "starts with a dot (a hidden file)";
  if (name.front() == ' ' || name.back() == ' ') return "starts or ends with a blank";
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<uint8_t>(name[i]);
    const bool c1 = byte == 0xC2 && i + 1 < name.size() && static_cast<uint8_t>(name[i + 1]) < 0xA0;
    if (byte < 0x20 || byte == 0x7F || c1) return "holds a control character";
  }
  return "holds a character that a file's name may not hold";
}

}  // namespace qv27
