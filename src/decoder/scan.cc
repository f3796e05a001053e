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
#include "decoder/text_reader.h"
#include "format/block.h"
#include "format/tables.h"

namespace qv27 {
namespace {

// A header found at s needs its 62 bytes, and the identifier must end 62 bytes
// before the end of the text: s + 69 <= length.
constexpr int kHeaderReach = kHeaderLength + kIdentifierLength;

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

// The best rank (index in kDelimiters) of a header candidate lying wholly in the
// window, kDelimiters.size() when there is none, and the window index of its first
// occurrence.
struct Candidate {
  size_t rank = kDelimiters.size();
  size_t at = 0;
};

Candidate BestDelimiterInWindow() {
  const char* text = reinterpret_cast<const char*>(WindowText());
  size_t length = State.WindowLength;
  Candidate best;
  // The tail "QV2701" at q stands behind a candidate delimiter at q - 1.
  for (size_t from = 1; from + kIdentifierTail.size() <= length && best.rank > 0;) {
    size_t p = FindTextFast(text + from, length - from, kIdentifierTail);
    if (p == 0) break;
    size_t q = from + p - 1;
    size_t rank = kDelimiters.find(text[q - 1]);
    // Only a whole header counts: a mention of the identifier in the text does not.
    if (rank < best.rank && q - 1 + kHeaderLength <= length &&
        HasHeaderFrame(WindowText() + q - 1)) {
      best = Candidate{rank, q - 1};
    }
    from = q + 1;
  }
  return best;
}

// The fields of the header at s of the window into the header's state items, in
// the order the header is read: the size field before the block number.
void TakeHeaderFields(uint16_t s) {
  std::memcpy(State.Texts.HeaderTemplate.data(), WindowText() + s, kHeaderLength);
  HeaderFields f = ReadHeaderFields(State.Texts.HeaderTemplate);
  State.HeaderFileSize = f.size;
  // Error 10 names the block after the previous header's: BlockNumber still holds
  // that header's number, as the size field is read before the number field.
  if (f.size == kNotANumber) ReportError(ErrorCode::kBadHeader, State.BlockNumber + 1U);
  State.DateText = f.date;
  State.ColumnCount = f.columns;
  State.RowCount = f.rows;
  State.HeaderName = f.name;
  // The tables hold block numbers and totals up to 99 only.
  if (f.number > kMaxBlocks || f.total > kMaxBlocks) {
    ReportError(ErrorCode::kBadHeader, State.BlockNumber + 1U);
  }
  State.BlockNumber = f.number;
  State.BlockTotal = f.total;
  if (State.BlockNumber != 0) State.HeaderCrc[State.BlockNumber] = f.crc;
  if (State.BlockNumber > State.BlockTotal) {
    ReportError(ErrorCode::kNumberAboveTotal, State.HeadersFound);
  }
  State.HeaderChars = static_cast<uint16_t>((State.RowCount - 1) * State.ColumnCount);
}

// Counts the header found at s of the window in the tables by number and by total.
void TableHeader(uint16_t s) {
  const uint16_t n = State.BlockNumber;
  // A number or total that reads 0 is counted as a fault of its own.
  ++(n == 0 ? State.SurplusCopies : State.CopyCount[n]);
  ++(State.BlockTotal == 0 ? State.TotalFaults : State.TotalCount[State.BlockTotal]);
  State.LargestTotal = std::max<uint32_t>(State.LargestTotal, State.BlockTotal);
  if (n != 0) {
    State.HeaderOffset[n] = State.WindowOffset + s;
    // The block is loaded from there.
    SaveTextPoint(n, State.HeaderOffset[n]);
  }
  if (State.HeadersFound <= kMaxBlocks) {
    State.PhysicalOrder[State.HeadersFound] = static_cast<uint8_t>(n);
  }
  if (n != 0) State.EncodedLength[n] = State.HeaderChars;
}

// The first header found gives the values every later header is compared with.
void KeepReferenceValues() {
  State.DataSize = State.HeaderFileSize;
  State.FirstDateText = State.DateText;
  State.BlockChars = static_cast<uint16_t>(State.HeaderChars);
  State.FirstHeaderName = State.HeaderName;
}

// Marks the first block whose header differs from the reference in each field, and
// counts a second copy of a block.
void CompareWithReference() {
  const uint16_t n = State.BlockNumber;
  auto mark = [n](uint8_t& marker, bool differs) {
    if (marker == 0 && differs) marker = static_cast<uint8_t>(n);
  };
  mark(State.SizeMismatchBlock, State.HeaderFileSize != State.DataSize);
  mark(State.DateMismatchBlock, State.DateText != State.FirstDateText);
  mark(State.LayoutMismatchBlock, State.HeaderChars != State.BlockChars);
  mark(State.NameMismatchBlock, State.HeaderName != State.FirstHeaderName);
  if (n != 0 && State.CopyCount[n] > 1) ++State.SurplusCopies;
}

// Counts, reads and tables the header at s of the window.
void ReadHeader(uint16_t s) {
  ++State.HeadersFound;
  TakeHeaderFields(s);
  TableHeader(s);
  if (State.HeadersFound == 1) {
    KeepReferenceValues();
  } else {
    CompareWithReference();
  }
}

// Searches the window from ScanPos for an identifier with s + 69 <= WindowLength that
// starts a header's frame; one without it is text, and the search goes on behind it.
bool SearchWindow(uint16_t* found) {
  std::string_view identifier(State.Texts.BlockIdentifier.data(), kIdentifierLength);
  for (int32_t from = State.ScanPos;;) {
    int32_t room = State.WindowLength - from - kHeaderLength;
    if (room < kIdentifierLength) return false;
    size_t p = FindTextFast(WindowText() + from, static_cast<size_t>(room), identifier);
    if (p == 0) return false;
    int32_t s = from + static_cast<int32_t>(p) - 1;
    if (HasHeaderFrame(WindowText() + s)) {
      *found = static_cast<uint16_t>(s);
      return true;
    }
    from = s + 1;
  }
}

bool ScanFinished() {
  return State.ScanPos + State.WindowOffset + State.HeaderChars >= State.XxFileSize;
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

namespace {

// The best candidate of the windows after the first, searched while no header of
// the default delimiter has been found; at (in the file) of its first occurrence.
struct FoundDelimiter {
  size_t rank;
  int64_t at;
};

FoundDelimiter SearchLaterWindows(FoundDelimiter best) {
  while (best.rank > 0 && State.WindowOffset + State.WindowLength < State.XxFileSize) {
    // Windows overlap so that every candidate lies wholly in one of them.
    State.WindowOffset += State.WindowLength - (kHeaderLength - 1);
    LoadScanWindow();
    Candidate here = BestDelimiterInWindow();
    if (here.rank < best.rank) {
      best = FoundDelimiter{here.rank, State.WindowOffset + static_cast<int64_t>(here.at)};
      // The header scan may start there.
      SaveTextPoint(0, best.at);
    }
  }
  return best;
}

}  // namespace

void FindBlockIdentifier() {
  WriteText("\r\n SCANNING FOR BLOCK IDENTIFIER");
  piece.offset = 0;  // nothing of this text has been read yet
  piece.length = 0;
  State.WindowOffset = 0;
  LoadScanWindow();
  const Candidate first = BestDelimiterInWindow();
  FoundDelimiter best{first.rank, static_cast<int64_t>(first.at)};
  // Mail headers or other messages may push the first block past the first window:
  // then the rest of the file is searched, and the best delimiter found anywhere wins.
  const bool beyond_first_window =
      best.rank == kDelimiters.size() && State.WindowOffset + State.WindowLength < State.XxFileSize;
  if (beyond_first_window) best = SearchLaterWindows(best);
  if (best.rank == kDelimiters.size()) ReportError(ErrorCode::kHeaderNotFound);
  State.Delimiter = kDelimiters[best.rank];
  State.Texts.BlockIdentifier[0] = State.Delimiter;
  // No identifier of the chosen delimiter starts before best.at, and the scan finds
  // the same headers wherever its windows begin: it starts there rather than reading
  // the text in front of the blocks a second time.
  if (beyond_first_window && State.WindowOffset != best.at) {
    State.WindowOffset = best.at;
    LoadScanWindow();
  }
  WriteText("   OK");
}

void ScanBlockHeaders() {
  WriteText("\r\n SCANNING FOR BLOCK HEADERS");
  State.ScanPos = 0;
  for (;;) {
    uint16_t s = 0;
    if (SearchWindow(&s)) {
      ReadHeader(s);
      State.ScanPos = static_cast<uint16_t>(s + kHeaderLength);
      // A header with no room behind it for another block's data ends the scan.
      if (ScanFinished()) break;
      continue;
    }
    if (State.WindowOffset + State.WindowLength >= State.XxFileSize) break;
    // The next window starts at the first identifier start not yet searched.
    int32_t searched_to = std::max<int32_t>(State.ScanPos, State.WindowLength - (kHeaderReach - 1));
    State.WindowOffset += searched_to;
    LoadScanWindow();
  }
  if (State.HeadersFound == 0) ReportError(ErrorCode::kHeaderNotFound);
  WriteText("      OK");
}

}  // namespace qv27
