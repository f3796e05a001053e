#include "decoder/block_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/text.h"
#include "core/kernels.h"
#include "core/state.h"
#include "format/block.h"
#include "format/codec.h"
#include "format/tables.h"
#include "text/html_text.h"
#include "text/text_reader.h"
#include "text/typography.h"

namespace qv27 {
namespace {

constexpr uint8_t kDropped = ' ';

// How far before its kept offset a cut header's identifier may stand: the pieces of
// its 60 characters with the line ends, blanks and prefixes between them.
constexpr size_t kCutHeaderReach = 768;

bool IsLineEnd(uint8_t c) { return c == '\n' || c == '\r'; }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The first of text[0, count) that is one of the four bytes, count for none: eight
// bytes at a time, as the cleaning passes over the data lines' long runs of nothing
// to change.
template <uint8_t kA, uint8_t kB, uint8_t kC, uint8_t kD>
size_t FindAnyOf(const uint8_t* text, size_t count) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  const auto holds = [](uint64_t word, uint8_t byte) {
    const uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
  };
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, text + i, 8);
    if ((holds(word, kA) | holds(word, kB) | holds(word, kC) | holds(word, kD)) != 0) break;
  }
  for (; i < count; ++i) {
    const uint8_t x = text[i];
    if (x == kA || x == kB || x == kC || x == kD) return i;
  }
  return count;
}

// True when the line holds what no data line does, whose alphabet characters stand in
// one run: two alphabet characters with blanks between them (words, a page number
// after a name), or a date's '/' or a time's ':' between two digits (12/26/26,
// 04:27:01, alone on a line as printers set them).
bool HoldsProse(const uint8_t* line, size_t count) {
  if (FindAnyOf<' ', '\t', '/', ':'>(line, count) == count) return false;
  for (size_t i = 1; i + 1 < count; ++i) {
    if (IsDigit(line[i - 1]) && (line[i] == '/' || line[i] == ':') && IsDigit(line[i + 1])) {
      return true;
    }
    if (!IsBlank(line[i]) || !IsXxChar(line[i - 1])) continue;
    size_t j = i;
    while (j < count && IsBlank(line[j])) ++j;
    if (j < count && IsXxChar(line[j])) return true;
    i = j - 1;
  }
  return false;
}

// At the start of a line at text[i]: drops the prefix (or its short form) and a
// signer's "- " behind it; returns where the line's own text starts.
size_t DropLineStart(BlockReading* r, int64_t offset, uint8_t* text, size_t i, size_t count) {
  if (r->prefix_length > 0) {
    const size_t left = count - i;
    if (left >= r->prefix_length && std::memcmp(text + i, r->prefix, r->prefix_length) == 0) {
      std::memset(text + i, kDropped, r->prefix_length);
      i += r->prefix_length;
    } else if (r->short_length > 0 && left >= r->short_length &&
               std::memcmp(text + i, r->prefix, r->short_length) == 0) {
      std::memset(text + i, kDropped, r->short_length);
      i += r->short_length;
    } else if (left >= r->prefix_length && r->first_lacking < 0) {
      r->first_lacking = offset + static_cast<int64_t>(i);
    }
  }
  if (i + 1 < count && text[i] == '-' && text[i + 1] == ' ') {
    text[i] = kDropped;
    i += 2;
  }
  if (r->drop_prose) {
    const auto* nl = static_cast<const uint8_t*>(std::memchr(text + i, '\n', count - i));
    const size_t end = nl != nullptr ? static_cast<size_t>(nl - text) : count;
    // The end marker's line holds words too, but it is kept: it ends the data.
    if (HoldsProse(text + i, end - i) && !HoldsEndMarker(text + i, end - i)) {
      std::memset(text + i, kDropped, end - i);
      i = end;
    }
  }
  return i;
}

// True when the end marker's words stand at text[i]: "END", blanks, "OF", blanks, "XX".
bool EndMarkerAt(const uint8_t* text, size_t i, size_t count) {
  const auto word = [&](std::string_view w) {
    if (count - i < w.size() || std::memcmp(text + i, w.data(), w.size()) != 0) return false;
    i += w.size();
    return true;
  };
  const auto blanks = [&] {
    const size_t start = i;
    while (i < count && IsBlank(text[i])) ++i;
    return i > start;
  };
  return word("END") && blanks() && word("OF") && blanks() && word("XX");
}

// The index of the first end marker's "END" in text[from, count), count for none.
size_t FindEndMarker(const uint8_t* text, size_t from, size_t count) {
  while (from < count) {
    const size_t p = FindTextFast(text + from, count - from, "END");
    if (p == 0) break;
    const size_t at = from + p - 1;
    if (EndMarkerAt(text, at, count)) return at;
    from = at + 1;
  }
  return count;
}

// A tag at text[i] dropped, and the line end it stands for; where the text goes on.
size_t DropTag(BlockReading* r, int64_t offset, uint8_t* text, size_t i, size_t count) {
  bool ends_line = false;
  const size_t tag = TagLength(text + i, count - i, &ends_line);
  if (tag == 0) return i + 1;
  std::memset(text + i, kDropped, tag);
  i += tag;
  if (!ends_line) return i;
  text[i - 1] = '\n';
  return DropLineStart(r, offset, text, i, count);
}

// A character reference at text[i] read as its character, where it stood last.
size_t ReadReference(uint8_t* text, size_t i, size_t count) {
  size_t length = 0;
  const int named = CharacterReference(text + i, count - i, &length);
  if (named < 0) return i + 1;
  std::memset(text + i, kDropped, length);
  const auto byte = static_cast<uint8_t>(named);
  if (IsXxChar(byte)) text[i + length - 1] = byte;
  return i + length;
}

// A quoted-printable soft line break ('=', blanks and a line end) dropped, or an
// escape read as the byte it names, where it stood last.
size_t ReadEscape(uint8_t* text, size_t i, size_t count) {
  size_t j = i + 1;
  while (j < count && (IsBlank(text[j]) || text[j] == '\r')) ++j;
  if (j < count && text[j] == '\n') {
    text[i] = kDropped;
    return j;
  }
  if (i + 2 < count && HexDigitValue(static_cast<char>(text[i + 1])) >= 0 &&
      HexDigitValue(static_cast<char>(text[i + 2])) >= 0) {
    const auto byte = static_cast<uint8_t>(HexDigitValue(static_cast<char>(text[i + 1])) << 4 |
                                           HexDigitValue(static_cast<char>(text[i + 2])));
    text[i] = kDropped;
    text[i + 1] = kDropped;
    text[i + 2] = IsXxChar(byte) ? byte : kDropped;
    return i + 3;
  }
  return i + 1;
}

bool IsRoom(uint8_t c) { return IsBlank(c) || c == '\r'; }

// A dash at text[i] set back as the hyphens it stands for. A form shorter than its hyphens
// (Windows-1252's one byte) takes the room it lacks from the blanks (or the CR) of its own line,
// moving the bytes between; without such room it stays as it is. Returns where the text goes on.
struct Dash {
  size_t length;   // its bytes in the text
  size_t hyphens;  // the hyphens it stands for
};

size_t SetHyphens(uint8_t* text, size_t i, Dash dash, size_t count) {
  const size_t length = dash.length, hyphens = dash.hyphens;
  if (length >= hyphens) {
    std::memset(text + i, '-', hyphens);
    std::memset(text + i + hyphens, kDropped, length - hyphens);
    return i + length;
  }
  const size_t need = hyphens - length;
  // Room behind it on its line: the bytes up to the need-th blank move back.
  size_t found = 0;
  size_t e = i + length;
  while (e < count && text[e] != '\n' && found < need) found += IsRoom(text[e++]) ? 1 : 0;
  if (found == need) {
    size_t to = e;
    for (size_t k = e; k-- > i + length;) {
      if (!IsRoom(text[k])) text[--to] = text[k];
    }
    std::memset(text + i, '-', hyphens);
    return e;
  }
  // Else room before it (a dropped prefix, an indent): the bytes from there move ahead.
  found = 0;
  size_t b = i;
  while (b > 0 && text[b - 1] != '\n' && found < need) found += IsRoom(text[--b]) ? 1 : 0;
  if (found < need) return i + length;
  size_t to = b;
  for (size_t k = b; k < i; ++k) {
    if (!IsRoom(text[k])) text[to++] = text[k];
  }
  std::memset(text + to, '-', hyphens);
  return i + length;
}

// The typographers' dashes of text[0, count) in UTF-8 or Windows-1252 set back as
// hyphens. A 0x96 or 0x97 behind a byte above 127 is part of some UTF-8 character.
bool UndoDashes(uint8_t* text, size_t count) {
  bool changed = false;
  for (size_t i = 0; i < count;) {
    i += FindAnyOf<0xE2, 0x96, 0x97, 0xE2>(text + i, count - i);
    if (i == count) break;
    size_t hyphens = 0;
    const size_t length = TypographicDash(text + i, count - i, &hyphens);
    if (length == 0 || (length == 1 && i > 0 && text[i - 1] >= 0x80)) {
      ++i;
      continue;
    }
    const size_t next = SetHyphens(text, i, Dash{length, hyphens}, count);
    changed = changed || text[i] == '-' || next != i + length;
    i = next;
  }
  return changed;
}

}  // namespace

BlockReading ReadingOf(TextState& text, int64_t header_offset) {
  BlockReading r;
  const auto look = static_cast<size_t>(std::min<int64_t>(header_offset, kMaxPrefix + 1));
  // And the bytes behind it that end an identifier's tail begun before it.
  constexpr size_t kAhead = kSharedTail.size() - 1;
  const auto ahead =
      static_cast<size_t>(std::clamp<int64_t>(State.XxFileSize - header_offset, 0, kAhead));
  uint8_t before[kMaxPrefix + 1 + kAhead];
  ReadText(text, header_offset - static_cast<int64_t>(look), before, look + ahead);
  size_t from = look;
  while (from > 0 && before[from - 1] != '\n') --from;
  const bool line_found = from > 0 || look == static_cast<size_t>(header_offset);
  size_t length = look - from;
  // The offset kept for a header read loose (cut, with typographers' dashes, its
  // delimiter lost) lies inside it: the prefix ends where the header starts.
  const std::string_view line(reinterpret_cast<const char*>(before) + from, length + ahead);
  const size_t tail = line.find(kSharedTail);
  if (tail < length) {
    length = tail;
    if (length > 0 && kDelimiters.find(line[length - 1]) != std::string_view::npos) --length;
  }
  if (!line_found || length > kMaxPrefix) return r;
  std::memcpy(r.prefix, before + from, length);
  r.prefix_length = length;
  r.short_length = length;
  while (r.short_length > 0 && IsBlank(r.prefix[r.short_length - 1])) --r.short_length;
  if (r.short_length == length) r.short_length = 0;  // no other form
  r.data_prefix = length > 0 && std::all_of(r.prefix, r.prefix + length, IsXxChar);
  return r;
}

void CleanBlockText(BlockReading* reading, int64_t offset, uint8_t* text, size_t count,
                    bool line_start) {
  size_t i = 0;
  if (line_start) i = DropLineStart(reading, offset, text, i, count);
  // A line start that drops anything moves on; a tag, reference or escape taken
  // rewrites its first byte.
  bool changed = i != 0;
  while (i < count) {
    i += FindAnyOf<'\n', '<', '&', '='>(text + i, count - i);
    if (i == count) break;
    size_t next = i + 1;
    const uint8_t c = text[i];
    switch (c) {
      case '\n':
        next = DropLineStart(reading, offset, text, i + 1, count);
        changed = changed || next != i + 1;
        break;
      case '<':
        next = DropTag(reading, offset, text, i, count);
        break;
      case '&': {
        size_t hyphens = 0;
        const size_t dash = TypographicDash(text + i, count - i, &hyphens);
        next = dash != 0 ? SetHyphens(text, i, Dash{dash, hyphens}, count)
                         : ReadReference(text, i, count);
        break;
      }
      case '=':
        next = ReadEscape(text, i, count);
        break;
      default:
        break;
    }
    changed = changed || text[i] != c;
    i = next;
  }
  // Smart punctuation's dashes, once the lines are cleaned: a dropped prefix leaves room.
  if (UndoDashes(text, count)) changed = true;
  reading->changed = reading->changed || changed;
}

bool PrefixHoldsData(const BlockReading& reading) {
  return std::any_of(reading.prefix, reading.prefix + reading.prefix_length, IsXxChar);
}

namespace {

// The next place of one byte in a text, looked for again only once passed: the looks
// for a few bytes through a text cost a pass over it each.
struct NextOf {
  uint8_t byte;
  int64_t at = -1;  // its first place from the last look on; count for none
  size_t From(const uint8_t* text, size_t from, size_t count) {
    if (at < static_cast<int64_t>(from)) {
      const auto* p = static_cast<const uint8_t*>(std::memchr(text + from, byte, count - from));
      at = p != nullptr ? p - text : static_cast<int64_t>(count);
    }
    return static_cast<size_t>(at);
  }
};

}  // namespace

bool CleaningKeepsText(const BlockReading& reading, const uint8_t* text, size_t count,
                       bool line_start) {
  // Without a prefix, the cleaning rewrites only at escapes, tags and references, at a
  // line start's "- " and in lines of prose: the data lines hold none of them.
  if (reading.prefix_length > 0) return false;
  // The dashes in UTF-8 (0xE2) or Windows-1252 (0x96, 0x97) are rewritten too.
  static constexpr uint8_t kRewritten[] = {'<', '&', '=', 0xE2, 0x96, 0x97};
  for (const uint8_t c : kRewritten) {
    if (std::memchr(text, c, count) != nullptr) return false;
  }
  if (line_start && count >= 2 && text[0] == '-' && text[1] == ' ') return false;
  if (FindTextFast(text, count, "\n- ") != 0) return false;
  // A line of prose holds a blank, a tab, a '/' or a ':': only such lines are judged,
  // each from its start (the text's first line only when it starts one).
  NextOf prose[] = {{' '}, {'\t'}, {'/'}, {':'}};
  for (size_t from = 0; from < count;) {
    size_t hit = count;
    for (NextOf& n : prose) hit = std::min(hit, n.From(text, from, count));
    if (hit == count) break;
    size_t start = hit;
    while (start > 0 && text[start - 1] != '\n') --start;
    const auto* nl = static_cast<const uint8_t*>(std::memchr(text + hit, '\n', count - hit));
    const size_t end = nl != nullptr ? static_cast<size_t>(nl - text) : count;
    if ((start > 0 || line_start) && HoldsProse(text + start, end - start) &&
        !HoldsEndMarker(text + start, end - start)) {
      return false;
    }
    from = end;
  }
  return true;
}

bool ReadingHolds(const BlockReading& reading, int64_t data_end) {
  return !reading.data_prefix || reading.first_lacking < 0 || reading.first_lacking >= data_end;
}

bool HoldsEndMarker(const uint8_t* text, size_t count) {
  return FindEndMarker(text, 0, count) < count;
}

size_t BlockDataEnd(const uint8_t* text, size_t from, size_t count, bool header_follows,
                    bool line_start, bool flowed) {
  size_t marker = FindEndMarker(text, from, count);
  const bool marker_found = marker < count;
  if (marker == count) {
    if (!header_follows) return count;
    // A header cut in pieces is kept at where its last piece ends, less its 60
    // characters, so its first pieces may stand before count: its identifier's tail
    // is the last one there.
    const size_t start = count - from > kCutHeaderReach ? count - kCutHeaderReach : from;
    const std::string_view before(reinterpret_cast<const char*>(text) + start, count - start);
    const size_t tail = before.rfind(kSharedTail);
    if (tail != std::string_view::npos) marker = start + tail;
  }
  // Back to the start of the line that holds the marker (or the next header).
  size_t line = marker;
  while (line > 0 && !IsLineEnd(text[line - 1])) --line;
  if (flowed && marker_found && line > from) {
    // The last data line and the marker flowed into one line: the data end before the
    // marker's delimiters when alphabet characters stand there.
    size_t end = marker;
    while (end > line && !IsXxChar(text[end - 1])) --end;
    if (end > line) return end;
  }
  if (line > from || (line == from && (line > 0 || line_start))) return line;
  // The data share the marker's line (their line ends were lost): they end at their
  // last character before the marker's delimiters (or the header's prefix).
  size_t end = marker;
  while (end > from && !IsXxChar(text[end - 1])) --end;
  return end;
}

}  // namespace qv27
