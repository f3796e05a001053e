#include "text/text_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/state.h"
#include "text/fragments.h"
#include "text/inputs.h"
#include "text/mail_decoder.h"
#include "text/source_text.h"
#include "text/text_mark.h"
#include "text/text_points.h"

namespace qv27 {
namespace {

// The file is read in pieces of kPiece bytes and fed to the decoder at most kFeed bytes
// at a time, a feed that would end inside a line cut after the line's end when that
// lies within kLineReach bytes; a feed never gives more than kFeed bytes plus what the
// decoder held back.
constexpr size_t kPiece = size_t{64} * 1024;
constexpr size_t kFeed = size_t{4} * 1024;
constexpr size_t kLineReach = 512;
constexpr size_t kHeldBack = 2 * MailDecoder::kProbeMax + 256;
// The recent marks reach back further than one scan piece (and a feed) behind the
// decoding.
static_assert(kMarks * kMarkEvery >=
              int64_t{kScanPieceLimit} + int64_t{kFeed} + int64_t{32} * 1024);

// The decoder as it stood with the file read up to source, its decoded text up to text.
struct Decoding {
  bool finished = false;
  int64_t source = 0;
  int64_t text = 0;
  MailDecoder mail;
};

// Decoded bytes for the read being served: those before `from` are dropped, those in
// [from, from + count) go to `into`, later ones are held for the next read.
class ReadOutput final : public MailDecoder::Output {
 public:
  void Put(const uint8_t* data, size_t n) override;
  uint8_t* Room(size_t* n) override;
  int64_t at = 0;  // the decoded text's offset of the next byte put
  int64_t from = 0;
  size_t count = 0;
  uint8_t* into = nullptr;
  // Bytes past the read, at [spill_from, at): the decoded text the next read starts with.
  int64_t spill_from = 0;
  size_t spill_length = 0;
  std::array<uint8_t, kFeed + kHeldBack> spill;
};

struct Reader {
  MailDecoder mail;
  // Bytes of the file the decoder has seen; up to there the text is the file's.
  int64_t watched = 0;
  // Set once an encoded body is met at decoded_from: from there on the text is
  // decoded, and `cursor` is where the decoding stands.
  bool decoded = false;
  int64_t decoded_from = 0;
  Decoding start;   // at the first encoded body
  Decoding cursor;  // its `mail` is the decoder in use
  // Where the decoded text stood at the last recent mark.
  int64_t last_mark = 0;
  ReadOutput out;
  int64_t piece_from = -1;  // the file's bytes at piece_from, piece_length of them
  size_t piece_length = 0;
  uint8_t piece[kPiece];
  bool several_files = false;  // the text is read from several files (see inputs.h)
  SourceText source;           // how the text is read from the file
  Partials partials;           // the split messages put together behind the file
  TextPoints points;           // the decoder's saved states
};

Reader reader;

// The bytes the decoder reads at offset: the file's, then those of the messages put
// together behind it.
void ReadSource(int64_t offset, uint8_t* into, size_t count) {
  const size_t head = offset >= SourceSize(reader.source)
                          ? 0
                          : static_cast<size_t>(std::min<int64_t>(
                                static_cast<int64_t>(count), SourceSize(reader.source) - offset));
  if (head > 0) ReadSourceText(reader.source, offset, into, head);
  if (head < count) {
    reader.partials.Read(reader.source,
                         offset + static_cast<int64_t>(head) - SourceSize(reader.source),
                         into + head, count - head);
  }
}

// Where the next file of several starts in the text (past the file's end for one file):
// the mail decoder starts afresh there, as at the start of a text.
int64_t NextSourceFile(int64_t offset) {
  return reader.several_files ? NextInputStart(offset) : INT64_MAX;
}

// The rest of the read, short of 32 bytes at its end, once decoding has reached it.
uint8_t* ReadOutput::Room(size_t* n) {
  const int64_t left = from + static_cast<int64_t>(count) - at;
  if (at < from || left <= 32) {
    *n = 0;
    return nullptr;
  }
  *n = static_cast<size_t>(left - 32);
  return into + (at - from);
}

void ReadOutput::Put(const uint8_t* data, size_t n) {
  const int64_t end = from + static_cast<int64_t>(count);
  if (at >= from && n <= static_cast<size_t>(std::max<int64_t>(0, end - at)) &&
      data == into + (at - from)) {
    at += static_cast<int64_t>(n);  // written in place, in the room
    return;
  }
  while (n > 0) {
    size_t take = n;
    if (at < from) {
      take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), from - at));
    } else if (at < end) {
      take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), end - at));
      std::memcpy(into + (at - from), data, take);
    } else {
      if (spill_length == 0) spill_from = at;
      // A feed gives at most its kFeed bytes and the kHeldBack bytes held before it,
      // and the spill starts empty for each feed: it cannot fill.
      take = std::min(n, spill.size() - spill_length);
      if (take == 0) return;
      std::memcpy(spill.data() + spill_length, data, take);
      spill_length += take;
    }
    at += static_cast<int64_t>(take);
    data += take;
    n -= take;
  }
}

// Makes the file's bytes at offset (up to kFeed of them) stand in the piece.
const uint8_t* SourceAt(int64_t offset, size_t* count) {
  if (reader.piece_from < 0 || offset < reader.piece_from ||
      offset >= reader.piece_from + static_cast<int64_t>(reader.piece_length)) {
    reader.piece_from = offset;
    // A piece ends with its file: a read again near a block opens only the files it needs.
    reader.piece_length = static_cast<size_t>(std::min<int64_t>(
        {int64_t{kPiece}, State.XxFileSize - offset, NextSourceFile(offset) - offset}));
    ReadSource(offset, reader.piece, reader.piece_length);
  }
  const auto in_piece = static_cast<size_t>(offset - reader.piece_from);
  *count = std::min(kFeed, reader.piece_length - in_piece);
  return reader.piece + in_piece;
}

// The feed of the file's bytes at offset: up to kFeed of them, cut after a line end
// near its end when it would stop inside a line.
const uint8_t* FeedAt(int64_t offset, size_t* count) {
  const uint8_t* data = SourceAt(offset, count);
  if (*count == kFeed) {
    for (size_t i = *count; i-- > kFeed - kLineReach;) {
      if (data[i] == '\n') {
        *count = i + 1;
        break;
      }
    }
  }
  return data;
}

// The end of one file of several ends any body as a "From " line does; the next file's
// first lines are read as a header block.
void StartAfresh(MailDecoder* mail, int64_t at, MailDecoder::Output* out) {
  mail->Finish(out);
  mail->Reset();
  mail->SetPosition(at);
}

// Decodes on from the cursor until the text up to `end` is out, or the file ends.
void DecodeTo(int64_t end) {
  Decoding& c = reader.cursor;
  while (!c.finished && reader.out.at < end) {
    reader.out.spill_length = 0;
    if (c.source == SourceSize(reader.source) && !reader.partials.sealed())
      reader.partials.Seal(reader.source);
    if (c.source == State.XxFileSize) {
      c.mail.Finish(&reader.out);
      c.finished = true;
      break;
    }
    size_t n = 0;
    const uint8_t* data = FeedAt(c.source, &n);
    const int64_t next_file = NextSourceFile(c.source);
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), next_file - c.source));
    c.mail.Feed(data, n, &reader.out);
    c.source += static_cast<int64_t>(n);
    if (c.source == next_file) StartAfresh(&c.mail, c.source, &reader.out);
    if (reader.out.at >= reader.last_mark + kMarkEvery &&
        MarkRecent(reader.points, c.mail, c.source, reader.out.at)) {
      reader.last_mark = reader.out.at;
    }
  }
}

// Makes the cursor the decoder as it stood at a saved state.
void GoBackTo(const Nearest& at) {
  Decoding& c = reader.cursor;
  c.mail = reader.start.mail;
  c.finished = false;
  c.source = reader.start.source;
  if (at.mark != nullptr) {
    c.mail.GoOnFrom(BodyAt(reader.points, at), at.mark->spot());
    c.mail.SetPosition(at.mark->source);
    c.source = at.mark->source;
  }
  reader.out.at = at.text;
  reader.out.spill_length = 0;
  reader.last_mark = at.text;
}

// count decoded bytes from offset (at or after decoded_from) into `into`.
void ReadDecoded(int64_t offset, uint8_t* into, size_t count) {
  ReadOutput& out = reader.out;
  const int64_t end = offset + static_cast<int64_t>(count);
  // What the cursor already holds, or nearer: the cursor serves offsets from its
  // spill on; a saved state serves any offset behind it.
  const bool cursor_serves = offset >= (out.spill_length > 0 ? out.spill_from : out.at);
  const Nearest mark = NearestMark(reader.points, offset);
  if (!cursor_serves || mark.text > out.at) GoBackTo(mark);
  out.from = offset;
  out.count = count;
  out.into = into;
  // The spill's bytes first.
  size_t done = 0;
  if (out.spill_length > 0) {
    const int64_t spill_end = out.spill_from + static_cast<int64_t>(out.spill_length);
    if (offset < spill_end) {
      const auto skip = static_cast<size_t>(offset - out.spill_from);
      done = std::min(count, out.spill_length - skip);
      std::memcpy(into, out.spill.data() + skip, done);
      if (skip + done < out.spill_length) {
        // The read ends inside the spill: the rest stays for the next one.
        std::memmove(out.spill.data(), out.spill.data() + skip + done,
                     out.spill_length - skip - done);
        out.spill_from = end;
        out.spill_length -= skip + done;
        return;
      }
    }
    out.spill_length = 0;
  }
  DecodeTo(end);
  // Decoding only ever shortens a text: past its end the text reads as 0.
  const int64_t have = std::min(out.at, end);
  const int64_t filled = std::max<int64_t>(have - offset, static_cast<int64_t>(done));
  std::memset(into + filled, 0, count - static_cast<size_t>(filled));
}

// Lets the decoder see the file's bytes at[0, count), which start at offset; when it
// meets an encoded body, the text from there on is decoded.
void Watch(int64_t offset, const uint8_t* at, size_t count) {
  auto seen = static_cast<size_t>(reader.watched - offset);
  bool stopped = false;
  while (seen < count && !stopped) {
    const int64_t next_file = NextSourceFile(reader.watched);
    const auto n = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(count - seen), next_file - reader.watched));
    const size_t took = reader.mail.Feed(at + seen, n, nullptr);
    reader.watched += static_cast<int64_t>(took);
    seen += took;
    stopped = took < n;
    if (reader.watched == next_file) StartAfresh(&reader.mail, reader.watched, nullptr);
  }
  if (reader.watched == SourceSize(reader.source) && !reader.partials.sealed())
    reader.partials.Seal(reader.source);
  if (!stopped) return;
  reader.decoded = true;
  reader.decoded_from = reader.watched;
  StartDecodedText(reader.points, reader.watched);
  reader.start.finished = false;
  reader.start.source = reader.watched;
  reader.start.text = reader.watched;
  reader.start.mail = reader.mail;
  reader.cursor = reader.start;
  reader.out.at = reader.watched;
  reader.out.spill_length = 0;
  reader.last_mark = reader.watched;
}

}  // namespace

void OpenText() {
  reader.partials.Clear(reader.source);
  reader.partials.nested_too_deep = false;
  OpenSource(reader.source);
  reader.several_files = InputsClaimed() && InputCount() > 1;
  reader.mail.Reset();
  reader.mail.SetNotes(&reader.partials);
  reader.watched = 0;
  reader.decoded = false;
  reader.decoded_from = 0;
  ClearTextPoints(reader.points);
  reader.out.spill_length = 0;
  reader.piece_from = -1;
}

bool SplitMessageLeftOut() { return reader.partials.left_out(); }

void SaveTextPoint(size_t point, int64_t offset) {
  if (reader.decoded && offset >= reader.decoded_from) KeepTextPoint(reader.points, point, offset);
}

void ReadText(int64_t offset, uint8_t* into, size_t count) {
  if (!reader.decoded && offset + static_cast<int64_t>(count) > reader.watched) {
    // Bytes no read asked for yet: seen in pieces of their own.
    while (!reader.decoded && reader.watched < offset) {
      const auto n = static_cast<size_t>(std::min<int64_t>(kPiece, offset - reader.watched));
      const int64_t from = reader.watched;
      ReadSource(from, reader.piece, n);
      reader.piece_from = -1;
      Watch(from, reader.piece, n);
    }
    if (!reader.decoded) {
      ReadSource(offset, into, count);
      Watch(offset, into, count);
      if (!reader.decoded) return;
      const auto head = static_cast<size_t>(std::max<int64_t>(0, reader.decoded_from - offset));
      ReadDecoded(offset + static_cast<int64_t>(head), into + head, count - head);
      return;
    }
  }
  // The file's bytes up to decoded_from, the decoded text after it.
  const int64_t split = reader.decoded ? reader.decoded_from : INT64_MAX;
  const size_t head =
      offset < split
          ? static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), split - offset))
          : 0;
  if (head > 0) ReadSource(offset, into, head);
  if (head < count) ReadDecoded(offset + static_cast<int64_t>(head), into + head, count - head);
}

bool TextNestsTooDeep() { return reader.partials.nested_too_deep; }

size_t TextNestingLimit() { return MailDecoder::kMaxDepth; }

}  // namespace qv27
