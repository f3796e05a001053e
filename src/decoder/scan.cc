#include "decoder/scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/search.h"
#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/kernels.h"
#include "core/state.h"
#include "decoder/block_sets.h"
#include "decoder/text_reader.h"
#include "format/block.h"
#include "format/tables.h"

namespace qv27 {
namespace {

// A header found at s needs its 62 bytes, and the identifier must end 62 bytes
// before the end of the window: s + 69 <= length. In the window that reaches the end
// of the text, a header is found whose 60 characters end there: s + 60 <= length.
constexpr int kHeaderReach = kHeaderLength + kIdentifierLength;
constexpr int kFieldsLength = kHeaderLength - 2;

// True when the current window reaches the end of the text.
bool WindowIsLast() { return State.WindowOffset + State.WindowLength >= State.XxFileSize; }

// The text being searched is read in pieces of up to kScanPieceLimit bytes, so that a
// large text takes few reads; a window is a view of WindowLength bytes of the piece
// that holds it. (The loads for decoding still go to TextBuffer.)
struct ScanPiece {
  int64_t offset = 0;  // in the file, of text[0]
  size_t length = 0;
  std::array<uint8_t, kScanPieceLimit> text;
};
ScanPiece piece;

// Makes the piece start at offset, keeping what it already holds from there on.
void LoadPiece(int64_t offset) {
  size_t kept = 0;
  if (offset >= piece.offset && offset < piece.offset + static_cast<int64_t>(piece.length)) {
    kept = static_cast<size_t>(piece.offset + static_cast<int64_t>(piece.length) - offset);
    std::memmove(piece.text.data(), piece.text.data() + (offset - piece.offset), kept);
  }
  piece.offset = offset;
  piece.length = static_cast<size_t>(std::min<int64_t>(kScanPieceLimit, State.XxFileSize - offset));
  ReadText(offset + static_cast<int64_t>(kept), piece.text.data() + kept, piece.length - kept);
}

// The current window's first byte.
const uint8_t* WindowText() { return piece.text.data() + (State.WindowOffset - piece.offset); }

// The delimiter of a header candidate at window index s, 0 for none. Quoted-printable
// text without its mail header writes the delimiter '=' as "=3D": its "D" stands in
// the delimiter's place.
char DelimiterAt(size_t s) {
  const uint8_t* text = WindowText();
  const auto c = static_cast<char>(text[s]);
  if (kDelimiters.find(c) != std::string_view::npos) return c;
  if (c == 'D' && s >= 2 && text[s - 1] == '3' && text[s - 2] == '=') return '=';
  return 0;
}

// The window index of the first header candidate of any delimiter lying wholly in
// the window, or -1 when there is none.
int64_t FirstCandidateInWindow() {
  const char* text = reinterpret_cast<const char*>(WindowText());
  size_t length = State.WindowLength;
  const size_t needed = WindowIsLast() ? kFieldsLength : kHeaderLength;
  // The tail "QV2701" (or a recovery block's "QV27R1") at q stands behind a
  // candidate delimiter at q - 1.
  for (size_t from = 1; from + kIdentifierTail.size() <= length;) {
    size_t p = FindTextFast(text + from, length - from, kSharedTail);
    if (p == 0) break;
    size_t q = from + p - 1;
    // Only a whole header counts: a mention of the identifier in the text does not.
    if (DelimiterAt(q - 1) != 0 && q - 1 + needed <= length && IsIdentifierTail(WindowText() + q) &&
        HasHeaderFrame(WindowText() + q - 1)) {
      return static_cast<int64_t>(q - 1);
    }
    from = q + 1;
  }
  return -1;
}

// Reads the header at s of the window and keeps it for the files it forms.
void ReadHeader(uint16_t s) {
  // A header at the end of the text may lack its line end.
  const size_t have = std::min<size_t>(kHeaderLength, State.WindowLength - s);
  State.Texts.HeaderTemplate.fill(0);
  std::memcpy(State.Texts.HeaderTemplate.data(), WindowText() + s, have);
  const HeaderFields f = ReadHeaderFields(State.Texts.HeaderTemplate);
  // A header with no room behind it for its block's data ends the scan.
  State.HeaderChars = static_cast<uint16_t>((f.rows - 1) * f.columns);
  RecordHeader(State.WindowOffset + s, DelimiterAt(s), f);
}

// Searches the window from ScanPos for an identifier of any delimiter with s + 69 <=
// WindowLength (s + 60 in the last window) that starts a header's frame; one without it is text,
// and the search goes on behind it.
bool SearchWindow(uint16_t* found) {
  // Identifier starts from `from` on that leave the header its room.
  const int32_t reach = WindowIsLast() ? kFieldsLength : kHeaderReach;
  for (int32_t from = State.ScanPos;;) {
    int32_t room = State.WindowLength - from - (reach - kIdentifierLength);
    if (room < kIdentifierLength) return false;
    // The tail "QV2701" or "QV27R1" stands right behind the delimiter.
    size_t p = FindTextFast(WindowText() + from + 1, static_cast<size_t>(room - 1), kSharedTail);
    if (p == 0) return false;
    int32_t s = from + static_cast<int32_t>(p) - 1;
    // The shared tail is shorter than a whole one: the header must still have its room.
    if (s + reach > State.WindowLength) return false;
    if (DelimiterAt(static_cast<size_t>(s)) != 0 && IsIdentifierTail(WindowText() + s + 1) &&
        HasHeaderFrame(WindowText() + s)) {
      *found = static_cast<uint16_t>(s);
      return true;
    }
    from = s + 1;
  }
}

}  // namespace

void LoadScanWindow() {
  int64_t left = State.XxFileSize - State.WindowOffset;
  State.ChunkLength = left <= 0 ? 0 : static_cast<uint16_t>(std::min<int64_t>(left, kWindowLimit));
  // A window is searched only within its WindowLength bytes: it needs no clearing.
  if (State.WindowOffset < piece.offset ||
      State.WindowOffset + State.ChunkLength > piece.offset + static_cast<int64_t>(piece.length)) {
    LoadPiece(State.WindowOffset);
  }
  State.WindowLength = State.ChunkLength;
  State.ScanPos = 0;
}

void FindBlockIdentifier() {
  WriteText("\r\n SCANNING FOR BLOCK IDENTIFIER");
  piece.offset = 0;  // nothing of this text has been read yet
  piece.length = 0;
  State.WindowOffset = 0;
  LoadScanWindow();
  int64_t at = FirstCandidateInWindow();
  // Mail headers or other messages may push the first block past the first window:
  // then the rest of the file is searched for the first header of any delimiter.
  const bool beyond_first_window = at < 0;
  while (at < 0 && State.WindowOffset + State.WindowLength < State.XxFileSize) {
    // Windows overlap so that every candidate lies wholly in one of them.
    State.WindowOffset += State.WindowLength - (kHeaderLength - 1);
    LoadScanWindow();
    at = FirstCandidateInWindow();
  }
  if (at < 0) ReportError(ErrorCode::kHeaderNotFound);
  // No header starts before it, and the scan finds the same headers wherever its
  // windows begin: it starts there rather than reading the text in front of the
  // blocks a second time.
  if (beyond_first_window) {
    at += State.WindowOffset;
    SaveTextPoint(0, at);
    if (State.WindowOffset != at) {
      State.WindowOffset = at;
      LoadScanWindow();
    }
  }
  WriteText("   OK");
}

void ScanBlockHeaders() {
  WriteText("\r\n SCANNING FOR BLOCK HEADERS");
  ClearBlockSets();
  State.ScanPos = 0;
  for (;;) {
    uint16_t s = 0;
    if (SearchWindow(&s)) {
      ReadHeader(s);
      // The scan goes on to the end of the text, even when the last header found
      // has less text behind it than its block's data: a short block of another
      // file may stand there.
      State.ScanPos = static_cast<uint16_t>(s + kHeaderLength);
      continue;
    }
    if (State.WindowOffset + State.WindowLength >= State.XxFileSize) break;
    // The next window starts at the first identifier start not yet searched.
    int32_t searched_to = std::max<int32_t>(State.ScanPos, State.WindowLength - (kHeaderReach - 1));
    State.WindowOffset += searched_to;
    LoadScanWindow();
  }
  if (HeaderCount() == 0) ReportError(ErrorCode::kHeaderNotFound);
  PlanFiles();
  // Recovery blocks alone are no file.
  if (FileCount() == 0) ReportError(ErrorCode::kHeaderNotFound);
  // A text of one file ends in the scan's error of a header, as it always has.
  if (FileCount() == 1) RaiseScanFault(0);
  WriteText("      OK");
}

}  // namespace qv27
