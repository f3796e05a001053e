#include "decoder/block_text.h"

#include <algorithm>
#include <cstring>

#include "decoder/text_reader.h"
#include "format/codec.h"

namespace qv27 {
namespace {

constexpr uint8_t kDropped = ' ';

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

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
  return i;
}

}  // namespace

BlockReading ReadingOf(int64_t header_offset) {
  BlockReading r;
  const auto look = static_cast<size_t>(std::min<int64_t>(header_offset, kMaxPrefix + 1));
  uint8_t before[kMaxPrefix + 1];
  ReadText(header_offset - static_cast<int64_t>(look), before, look);
  size_t from = look;
  while (from > 0 && before[from - 1] != '\n') --from;
  const bool line_found = from > 0 || look == static_cast<size_t>(header_offset);
  const size_t length = look - from;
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
  while (i < count) {
    const uint8_t c = text[i];
    if (c == '\n') {
      i = DropLineStart(reading, offset, text, i + 1, count);
      continue;
    }
    if (c == '=') {
      // A soft line break: '=', blanks and a line end.
      size_t j = i + 1;
      while (j < count && (IsBlank(text[j]) || text[j] == '\r')) ++j;
      if (j < count && text[j] == '\n') {
        text[i] = kDropped;
        i = j;
        continue;
      }
      // An escape: the byte it names, where it stood last.
      if (i + 2 < count && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
        const auto byte = static_cast<uint8_t>(HexDigit(text[i + 1]) << 4 | HexDigit(text[i + 2]));
        text[i] = kDropped;
        text[i + 1] = kDropped;
        text[i + 2] = IsXxChar(byte) ? byte : kDropped;
        i += 3;
        continue;
      }
    }
    ++i;
  }
}

bool ReadingHolds(const BlockReading& reading, int64_t data_end) {
  return !reading.data_prefix || reading.first_lacking < 0 || reading.first_lacking >= data_end;
}

}  // namespace qv27
