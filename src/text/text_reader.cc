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
#include "text/text_state.h"

namespace qv27 {

// The recent marks reach back further than one scan piece (and a feed) behind the
// decoding.
static_assert(kMarks * kMarkEvery >=
              int64_t{kScanPieceLimit} + int64_t{kFeed} + int64_t{32} * 1024);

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

namespace {

// The bytes the decoder reads at offset: the file's, then those of the messages put
// together behind it.
void ReadSource(Reader& reader, int64_t offset, uint8_t* into, size_t count) {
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
int64_t NextSourceFile(const Reader& reader, int64_t offset) {
  return reader.several_files ? NextInputStart(*reader.source.inputs, offset) : INT64_MAX;
}

// Makes the file's bytes at offset (up to kFeed of them) stand in the piece.
const uint8_t* SourceAt(Reader& reader, int64_t offset, size_t* count) {
  if (reader.piece_from < 0 || offset < reader.piece_from ||
      offset >= reader.piece_from + static_cast<int64_t>(reader.piece_length)) {
    reader.piece_from = offset;
    // A piece ends with its file: a read again near a block opens only the files it needs.
    reader.piece_length = static_cast<size_t>(std::min<int64_t>(
        {int64_t{kPiece}, State.XxFileSize - offset, NextSourceFile(reader, offset) - offset}));
    ReadSource(reader, offset, reader.piece, reader.piece_length);
  }
  const auto in_piece = static_cast<size_t>(offset - reader.piece_from);
  *count = std::min(kFeed, reader.piece_length - in_piece);
  return reader.piece + in_piece;
}

// The feed of the file's bytes at offset: up to kFeed of them, cut after a line end
// near its end when it would stop inside a line.
const uint8_t* FeedAt(Reader& reader, int64_t offset, size_t* count) {
  const uint8_t* data = SourceAt(reader, offset, count);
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
void DecodeTo(Reader& reader, int64_t end) {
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
    const uint8_t* data = FeedAt(reader, c.source, &n);
    const int64_t next_file = NextSourceFile(reader, c.source);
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
void GoBackTo(Reader& reader, const Nearest& at) {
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
void ReadDecoded(Reader& reader, int64_t offset, uint8_t* into, size_t count) {
  ReadOutput& out = reader.out;
  const int64_t end = offset + static_cast<int64_t>(count);
  // What the cursor already holds, or nearer: the cursor serves offsets from its
  // spill on; a saved state serves any offset behind it.
  const bool cursor_serves = offset >= (out.spill_length > 0 ? out.spill_from : out.at);
  const Nearest mark = NearestMark(reader.points, offset);
  if (!cursor_serves || mark.text > out.at) GoBackTo(reader, mark);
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
  DecodeTo(reader, end);
  // Decoding only ever shortens a text: past its end the text reads as 0.
  const int64_t have = std::min(out.at, end);
  const int64_t filled = std::max<int64_t>(have - offset, static_cast<int64_t>(done));
  std::memset(into + filled, 0, count - static_cast<size_t>(filled));
}

// Lets the decoder see the file's bytes at[0, count), which start at offset; when it
// meets an encoded body, the text from there on is decoded.
void Watch(Reader& reader, int64_t offset, const uint8_t* at, size_t count) {
  auto seen = static_cast<size_t>(reader.watched - offset);
  bool stopped = false;
  while (seen < count && !stopped) {
    const int64_t next_file = NextSourceFile(reader, reader.watched);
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

void OpenText(TextState& text) {
  Reader& reader = text.reader;
  reader.partials.Clear(reader.source);
  reader.partials.nested_too_deep = false;
  OpenSource(reader.source, text.inputs);
  reader.several_files = InputsClaimed(text.inputs) && InputCount(text.inputs) > 1;
  reader.mail.Reset();
  reader.mail.SetNotes(&reader.partials);
  reader.watched = 0;
  reader.decoded = false;
  reader.decoded_from = 0;
  ClearTextPoints(reader.points);
  reader.out.spill_length = 0;
  reader.piece_from = -1;
}

bool SplitMessageLeftOut(const TextState& text) { return text.reader.partials.left_out(); }

void SaveTextPoint(TextState& text, size_t point, int64_t offset) {
  Reader& reader = text.reader;
  if (reader.decoded && offset >= reader.decoded_from) KeepTextPoint(reader.points, point, offset);
}

void ReadText(TextState& text, int64_t offset, uint8_t* into, size_t count) {
  Reader& reader = text.reader;
  if (!reader.decoded && offset + static_cast<int64_t>(count) > reader.watched) {
    // Bytes no read asked for yet: seen in pieces of their own.
    while (!reader.decoded && reader.watched < offset) {
      const auto n = static_cast<size_t>(std::min<int64_t>(kPiece, offset - reader.watched));
      const int64_t from = reader.watched;
      ReadSource(reader, from, reader.piece, n);
      reader.piece_from = -1;
      Watch(reader, from, reader.piece, n);
    }
    if (!reader.decoded) {
      ReadSource(reader, offset, into, count);
      Watch(reader, offset, into, count);
      if (!reader.decoded) return;
      const auto head = static_cast<size_t>(std::max<int64_t>(0, reader.decoded_from - offset));
      ReadDecoded(reader, offset + static_cast<int64_t>(head), into + head, count - head);
      return;
    }
  }
  // The file's bytes up to decoded_from, the decoded text after it.
  const int64_t split = reader.decoded ? reader.decoded_from : INT64_MAX;
  const size_t head =
      offset < split
          ? static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), split - offset))
          : 0;
  if (head > 0) ReadSource(reader, offset, into, head);
  if (head < count)
    ReadDecoded(reader, offset + static_cast<int64_t>(head), into + head, count - head);
}

bool TextNestsTooDeep(const TextState& text) { return text.reader.partials.nested_too_deep; }

size_t TextNestingLimit() { return MailDecoder::kMaxDepth; }

}  // namespace qv27
