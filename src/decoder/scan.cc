#include "decoder/scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "base/search.h"
#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/kernels.h"
#include "core/state.h"
#include "decoder/block_sets.h"
#include "decoder/block_text.h"
#include "decoder/decoder_state.h"
#include "format/block.h"
#include "format/codec.h"
#include "format/tables.h"
#include "text/html_text.h"
#include "text/text_reader.h"
#include "text/typography.h"

namespace qv27 {
namespace {

// A header found at s needs its 62 bytes, and the identifier must end 62 bytes
// before the end of the window: s + 69 <= length. In the window that reaches the end
// of the text, a header is found whose 60 characters end there: s + 60 <= length.
constexpr int kHeaderReach = kHeaderLength + kIdentifierLength;
constexpr int kFieldsLength = kHeaderLength - 2;

// True when the current window reaches the end of the text.
bool WindowIsLast(const TextScan& scan) {
  return scan.window_offset + scan.window_length >= State.XxFileSize;
}

// Makes the piece start at offset, keeping what it already holds from there on.
void LoadPiece(TextScan& scan, int64_t offset) {
  size_t kept = 0;
  if (offset >= scan.piece.offset &&
      offset < scan.piece.offset + static_cast<int64_t>(scan.piece.length)) {
    kept =
        static_cast<size_t>(scan.piece.offset + static_cast<int64_t>(scan.piece.length) - offset);
    std::memmove(scan.piece.text.data(), scan.piece.text.data() + (offset - scan.piece.offset),
                 kept);
  }
  scan.piece.offset = offset;
  scan.piece.length =
      static_cast<size_t>(std::min<int64_t>(kScanPieceLimit, State.XxFileSize - offset));
  ReadText(*scan.text, offset + static_cast<int64_t>(kept), scan.piece.text.data() + kept,
           scan.piece.length - kept);
}

// The current window's first byte.
const uint8_t* WindowText(const TextScan& scan) {
  return scan.piece.text.data() + (scan.window_offset - scan.piece.offset);
}

// The delimiter of a header candidate at window index s, 0 for none. Quoted-printable
// text without its mail header writes the delimiter '=' as "=3D": its "D" stands in
// the delimiter's place.
char DelimiterAt(const TextScan& scan, size_t s) {
  const uint8_t* text = WindowText(scan);
  const auto c = static_cast<char>(text[s]);
  if (kDelimiters.find(c) != std::string_view::npos) return c;
  if (c == 'D' && s >= 2 && text[s - 1] == '3' && text[s - 2] == '=') return '=';
  // HTML writes it as a character reference ("&ast;", "&#42;"): its ';' stands there.
  if (c == ';') {
    for (size_t back = 3; back < kMaxReference && back <= s; ++back) {
      if (text[s - back] != '&') continue;
      size_t length = 0;
      const int named = CharacterReference(text + s - back, back + 1, &length);
      if (named > 0 && length == back + 1 &&
          kDelimiters.find(static_cast<char>(named)) != std::string_view::npos) {
        return static_cast<char>(named);
      }
      break;
    }
  }
  return 0;
}

// The text's bytes at offset: from the piece when it holds them, else read.
void TextBytes(const TextScan& scan, int64_t offset, uint8_t* into, size_t count) {
  if (offset >= scan.piece.offset &&
      offset + static_cast<int64_t>(count) <=
          scan.piece.offset + static_cast<int64_t>(scan.piece.length)) {
    std::memcpy(into, scan.piece.text.data() + (offset - scan.piece.offset), count);
    return;
  }
  ReadText(*scan.text, offset, into, count);
}

bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

// How far a header cut by line ends may reach in the text.
constexpr size_t kCutReach = 768;

// The prefix of the line that reaches offset: the bytes before offset on it, when
// there are at most kMaxPrefix of them (else none), in full and without its trailing
// blanks.
struct LinePrefix {
  uint8_t text[kMaxPrefix];
  size_t length = 0;
  size_t short_length = 0;
};

LinePrefix PrefixBefore(const TextScan& scan, int64_t offset) {
  LinePrefix p;
  if (offset <= 0) return p;
  uint8_t before[kMaxPrefix + 1];
  const auto look = static_cast<size_t>(std::min<int64_t>(offset, kMaxPrefix + 1));
  TextBytes(scan, offset - static_cast<int64_t>(look), before, look);
  size_t from = look;
  while (from > 0 && before[from - 1] != '\n') --from;
  if (look - from > kMaxPrefix) return p;  // a long line
  p.length = look - from;
  std::memcpy(p.text, before + from, p.length);
  p.short_length = p.length;
  while (p.short_length > 0 && IsBlank(p.text[p.short_length - 1])) --p.short_length;
  return p;
}

// When text[i] starts blanks and a line end (or a line end), where the text goes on
// behind them and the prefix that follows; else i.
size_t SkipLineEnd(std::span<const uint8_t> text, size_t i, const LinePrefix& prefix) {
  const size_t count = text.size();
  size_t j = i;
  while (j < count && IsBlank(text[j])) ++j;
  if (j == count || !IsLineEnd(text[j])) return i;
  while (j < count && IsLineEnd(text[j])) ++j;
  for (const size_t length : {prefix.length, prefix.short_length}) {
    if (length > 0 && j + length <= count &&
        std::memcmp(text.data() + j, prefix.text, length) == 0) {
      return j + length;
    }
  }
  return j;
}

// A header as channels leave it, read from the text at offset: cut in pieces (a
// narrow terminal, fold, a gateway), its line ends skipped with the blanks before them
// (flowed text leaves one) and the prefix its first line carries after them; its
// hyphen pairs and triples set as typographers' dashes (smart punctuation), which are
// read back as the hyphens they stand for; and its delimiter lost (Markdown took the
// '*' for emphasis), when lost is set: the text at offset then starts with the
// identifier's tail. The rest of the identifier must stand whole at offset. True when
// the header's fixed characters then stand at their places; *end is the text's offset
// right after its last character.
bool ReadLooseHeader(const TextScan& scan, int64_t offset, bool lost, HeaderLine* header,
                     int64_t* end) {
  const size_t lost_length = lost ? 1 : 0;
  const auto count = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(kCutReach), State.XxFileSize - offset));
  if (count + lost_length < static_cast<size_t>(kFieldsLength)) return false;
  // The prefix first: the text read last is then the header's, where the scan goes on.
  const LinePrefix prefix = PrefixBefore(scan, offset);
  uint8_t text[kCutReach];
  TextBytes(scan, offset, text, count);
  size_t i = kIdentifierLength - lost_length;
  size_t k = kIdentifierLength;
  bool loose = lost;
  // The delimiter's place keeps a stand-in: only the frame and the fields are read.
  (*header)[0] = '*';
  std::memcpy(header->data() + lost_length, text, i);
  while (k < static_cast<size_t>(kFieldsLength) && i < count) {
    const size_t j = SkipLineEnd(std::span<const uint8_t>(text, count), i, prefix);
    if (j != i) {
      loose = true;
      i = j;
      continue;
    }
    size_t hyphens = 0;
    const size_t dash = MayStartDash(text[i]) ? TypographicDash(text + i, count - i, &hyphens) : 0;
    if (dash != 0 && k + hyphens <= static_cast<size_t>(kFieldsLength)) {
      std::memset(header->data() + k, '-', hyphens);
      k += hyphens;
      i += dash;
      loose = true;
      continue;
    }
    (*header)[k++] = static_cast<char>(text[i++]);
  }
  if (!loose || k < static_cast<size_t>(kFieldsLength)) return false;
  (*header)[kFieldsLength] = '\r';
  (*header)[kFieldsLength + 1] = '\n';
  if (!HasHeaderFrame(reinterpret_cast<const uint8_t*>(header->data()))) return false;
  *end = offset + static_cast<int64_t>(i);
  // Its block is read from 60 bytes after the offset kept, which is never before the
  // text: a header written in fewer bytes near the text's start (its delimiter lost,
  // single-byte dashes) is read from there when no data character stands between.
  for (; *end < kDataStart; ++*end) {
    const auto at = static_cast<size_t>(*end - offset);
    if (at >= count || IsXxChar(text[at])) return false;
  }
  return true;
}

// True when the identifier's tail at offset starts a line, after blanks at most: where
// a header that lost its delimiter stands.
bool StartsLine(const TextScan& scan, int64_t offset) {
  constexpr size_t kLook = 64;
  uint8_t before[kLook];
  const auto look = static_cast<size_t>(std::min<int64_t>(offset, kLook));
  TextBytes(scan, offset - static_cast<int64_t>(look), before, look);
  size_t from = look;
  while (from > 0 && IsBlank(before[from - 1])) --from;
  return from == 0 ? look == static_cast<size_t>(offset) : IsLineEnd(before[from - 1]);
}

// True when the 60 characters at header hold its frame and no line end, and its
// last fields no blank: a header whose total was cut off its line shows its frame too.
bool IsWholeHeader(const uint8_t* header) {
  constexpr size_t kNumberAt = 51;
  return HasHeaderFrame(header) && std::memchr(header, '\n', kFieldsLength) == nullptr &&
         std::memchr(header, '\r', kFieldsLength) == nullptr &&
         std::memchr(header + kNumberAt, ' ', kFieldsLength - kNumberAt) == nullptr;
}

// True when a header that lost its delimiter has the identifier's tail at window
// index t: the tail starts a line, and the header stands whole behind it.
bool LostHeaderAt(const TextScan& scan, size_t t, HeaderLine* header, int64_t* end) {
  const int64_t offset = scan.window_offset + static_cast<int64_t>(t);
  return IsIdentifierTail(WindowText(scan) + t) && StartsLine(scan, offset) &&
         ReadLooseHeader(scan, offset, true, header, end);
}

// The window index of the first header candidate of any delimiter lying wholly in
// the window, or -1 when there is none. For a header that lost its delimiter, the
// index of the byte before it.
int64_t FirstCandidateInWindow(const TextScan& scan) {
  const char* text = reinterpret_cast<const char*>(WindowText(scan));
  size_t length = scan.window_length;
  const size_t needed = WindowIsLast(scan) ? kFieldsLength : kHeaderLength;
  HeaderLine header;
  int64_t end = 0;
  // Only the text's first byte has no byte before it for a delimiter to stand in.
  if (scan.window_offset == 0 && length >= needed && LostHeaderAt(scan, 0, &header, &end)) return 0;
  // The tail "QV2701" (or a recovery or record block's) at q stands behind a
  // candidate delimiter at q - 1.
  for (size_t from = 1; from + kIdentifierTail.size() <= length;) {
    size_t p = FindTextFast(text + from, length - from, kSharedTail);
    if (p == 0) break;
    size_t q = from + p - 1;
    // Only a whole header counts: a mention of the identifier in the text does not.
    if (q - 1 + needed <= length && IsIdentifierTail(WindowText(scan) + q)) {
      if (DelimiterAt(scan, q - 1) != 0) {
        if (IsWholeHeader(WindowText(scan) + q - 1)) return static_cast<int64_t>(q - 1);
        if (ReadLooseHeader(scan, scan.window_offset + static_cast<int64_t>(q - 1), false, &header,
                            &end)) {
          return static_cast<int64_t>(q - 1);
        }
      } else if (LostHeaderAt(scan, q, &header, &end)) {
        return static_cast<int64_t>(q - 1);
      }
    }
    from = q + 1;
  }
  return -1;
}

// A header found at window index s (its delimiter, or its identifier's tail when it
// lost the delimiter): its 62 bytes, whole or read loose (cut, with dashes, without
// its delimiter), and where its block's data starts in the text.
struct FoundAt {
  uint16_t s = 0;
  bool cut = false;  // read loose: its 62 bytes are in header
  // The delimiter it starts with, 0 for one lost.
  char delimiter = 0;
  HeaderLine header{};
  int64_t data_start = 0;
};

// Reads the header found and keeps it for the files it forms.
void ReadHeader(const TextScan& scan, FoundBlocks& found, const FoundAt& at) {
  if (at.cut) {
    State.Texts.HeaderTemplate = at.header;
  } else {
    // A header at the end of the text may lack its line end.
    const size_t have = std::min<size_t>(kHeaderLength, scan.window_length - at.s);
    State.Texts.HeaderTemplate.fill(0);
    std::memcpy(State.Texts.HeaderTemplate.data(), WindowText(scan) + at.s, have);
  }
  // A prefix with data characters on a header's line makes every decoding look at its
  // header's line first; a header that starts its line leaves them as they were.
  const int64_t offset = scan.window_offset + at.s;
  const bool starts_line = at.s > 0 ? IsLineEnd(WindowText(scan)[at.s - 1]) : offset == 0;
  if (!starts_line && !found.header_prefix_seen) {
    const LinePrefix prefix = PrefixBefore(scan, offset);
    found.header_prefix_seen = std::any_of(prefix.text, prefix.text + prefix.length, IsXxChar);
  }
  const HeaderFields f = ReadHeaderFields(State.Texts.HeaderTemplate);
  // The block's data is read from 60 bytes after the offset kept: for a cut header,
  // that is where its last piece ends.
  RecordHeader(found, at.data_start - kDataStart, at.delimiter, f);
}

// Searches the window from scan.pos for an identifier of any delimiter with s + 69 <=
// window_length (s + 60 in the last window) that starts a header's frame; one without
// it is text, and the search goes on behind it.
bool SearchWindow(const TextScan& scan, FoundAt* found) {
  // Identifier starts from `from` on that leave the header its room.
  const int32_t reach = WindowIsLast(scan) ? kFieldsLength : kHeaderReach;
  // Only the text's first byte has no byte before it for a delimiter to stand in.
  if (scan.window_offset == 0 && scan.pos == 0 && scan.window_length >= reach &&
      LostHeaderAt(scan, 0, &found->header, &found->data_start)) {
    found->s = 0;
    found->cut = true;
    found->delimiter = 0;
    return true;
  }
  for (int32_t from = scan.pos;;) {
    int32_t room = scan.window_length - from - (reach - kIdentifierLength);
    if (room < kIdentifierLength) return false;
    // The tail "QV2701" or "QV27R1" stands right behind the delimiter.
    size_t p =
        FindTextFast(WindowText(scan) + from + 1, static_cast<size_t>(room - 1), kSharedTail);
    if (p == 0) return false;
    int32_t s = from + static_cast<int32_t>(p) - 1;
    // The shared tail is shorter than a whole one: the header must still have its room.
    if (s + reach > scan.window_length) return false;
    const char delimiter = DelimiterAt(scan, static_cast<size_t>(s));
    if (delimiter != 0 && IsIdentifierTail(WindowText(scan) + s + 1)) {
      found->s = static_cast<uint16_t>(s);
      found->delimiter = delimiter;
      const int64_t offset = scan.window_offset + s;
      if (IsWholeHeader(WindowText(scan) + s)) {
        found->cut = false;
        found->data_start = offset + kDataStart;
        return true;
      }
      if (ReadLooseHeader(scan, offset, false, &found->header, &found->data_start)) {
        found->cut = true;
        return true;
      }
    } else if (delimiter == 0 &&
               LostHeaderAt(scan, static_cast<size_t>(s) + 1, &found->header, &found->data_start)) {
      found->s = static_cast<uint16_t>(s + 1);
      found->cut = true;
      found->delimiter = 0;
      return true;
    }
    from = s + 1;
  }
}

}  // namespace

void LoadScanWindow(TextScan& scan) {
  int64_t left = State.XxFileSize - scan.window_offset;
  State.ChunkLength = left <= 0 ? 0 : static_cast<uint16_t>(std::min<int64_t>(left, kWindowLimit));
  // A window is searched only within its window_length bytes: it needs no clearing.
  if (scan.window_offset < scan.piece.offset ||
      scan.window_offset + State.ChunkLength >
          scan.piece.offset + static_cast<int64_t>(scan.piece.length)) {
    LoadPiece(scan, scan.window_offset);
  }
  scan.window_length = State.ChunkLength;
  scan.pos = 0;
}

namespace {

// Mail nested deeper than the decoder follows may hide blocks in a body it could not
// decode: the whole text is refused rather than read without them.
void CheckNesting(const TextScan& scan) {
  if (TextNestsTooDeep(*scan.text))
    ReportLimit(TextNestingLimit(), "multiparts nested in one message");
}

}  // namespace

void FindBlockIdentifier(TextScan& scan) {
  WriteText("\r\n SCANNING FOR BLOCK IDENTIFIER");
  scan.piece.offset = 0;  // nothing of this text has been read yet
  scan.piece.length = 0;
  scan.window_offset = 0;
  LoadScanWindow(scan);
  int64_t at = FirstCandidateInWindow(scan);
  // Mail headers or other messages may push the first block past the first window:
  // then the rest of the file is searched for the first header of any delimiter.
  const bool beyond_first_window = at < 0;
  while (at < 0 && scan.window_offset + scan.window_length < State.XxFileSize) {
    // Windows overlap so that every candidate lies wholly in one of them.
    scan.window_offset += scan.window_length - (kHeaderLength - 1);
    LoadScanWindow(scan);
    at = FirstCandidateInWindow(scan);
  }
  if (at < 0) {
    CheckNesting(scan);
    ReportError(ErrorCode::kHeaderNotFound);
  }
  // No header starts before it, and the scan finds the same headers wherever its
  // windows begin: it starts there rather than reading the text in front of the
  // blocks a second time.
  if (beyond_first_window) {
    at += scan.window_offset;
    SaveTextPoint(*scan.text, 0, at);
    if (scan.window_offset != at) {
      scan.window_offset = at;
      LoadScanWindow(scan);
    }
  }
  WriteText("   OK");
}

void ScanBlockHeaders(TextScan& scan, FoundBlocks& found) {
  WriteText("\r\n SCANNING FOR BLOCK HEADERS");
  ClearBlockSets(found);
  scan.pos = 0;
  for (;;) {
    FoundAt at;
    if (SearchWindow(scan, &at)) {
      ReadHeader(scan, found, at);
      // The scan goes on to the end of the text, even when the last header found
      // has less text behind it than its block's data: a short block of another
      // file may stand there.
      scan.pos = static_cast<uint16_t>(at.s + kHeaderLength);
      if (at.cut) scan.pos = static_cast<uint16_t>(at.data_start - scan.window_offset);
      continue;
    }
    if (scan.window_offset + scan.window_length >= State.XxFileSize) break;
    // The next window starts at the first identifier start not yet searched.
    int32_t searched_to = std::max<int32_t>(scan.pos, scan.window_length - (kHeaderReach - 1));
    scan.window_offset += searched_to;
    LoadScanWindow(scan);
  }
  CheckNesting(scan);
  if (HeaderCount(found) == 0) ReportError(ErrorCode::kHeaderNotFound);
  PlanFiles(found);
  // Recovery or record blocks alone are no file.
  if (FileCount(found) == 0) ReportError(ErrorCode::kHeaderNotFound);
  // A text of one file ends in the scan's error of a header, as it always has.
  if (FileCount(found) == 1) RaiseScanFault(found, 0);
  WriteText("      OK");
}

}  // namespace qv27
