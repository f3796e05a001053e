#include "decoder/text_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "decoder/mail_decoder.h"
#include "shell/finish.h"
#include "shell/state.h"

namespace qv27 {
namespace {

constexpr size_t kPiece = size_t{64} * 1024;

struct Reader {
  MailDecoder mail;
  // Bytes of the file the decoder has seen; up to there the text is the file's.
  int64_t watched = 0;
  // Set once a body is decoded: from decoded_from on the text is the temporary
  // file's decoded_length bytes.
  bool decoded = false;
  int64_t decoded_from = 0;
  int64_t decoded_length = 0;
  uint8_t piece[kPiece];
};

Reader reader;

// Names in messages: the file the user gave.
std::string TextLabel() { return "the decoded mail text of " + State.SourceName; }

void ReadAt(FileHandle file, int64_t offset, uint8_t* into, size_t count, const std::string& name) {
  if (!Os().Seek(file, offset)) StopOnIoFailure(IoStep::kSeek, name);
  if (!Os().Read(file, into, count)) StopOnIoFailure(IoStep::kRead, name);
}

void ReadSource(int64_t offset, uint8_t* into, size_t count) {
  ReadAt(State.SourceFile, offset, into, count, State.SourceName);
}

// The decoded text into the temporary file, a piece at a time.
class TempWriter final : public MailDecoder::Output {
 public:
  void Put(const uint8_t* data, size_t count) override {
    while (count > 0) {
      const size_t n = std::min(count, kPiece - length_);
      std::memcpy(buffer_ + length_, data, n);
      length_ += n;
      data += n;
      count -= n;
      if (length_ == kPiece) Flush();
    }
  }
  void Flush() {
    if (length_ == 0) return;
    if (!Os().Write(State.MailTextFile, buffer_, length_)) {
      StopOnIoFailure(IoStep::kWrite, TextLabel());
    }
    written_ += static_cast<int64_t>(length_);
    length_ = 0;
  }
  int64_t written() const { return written_; }
  void Reset() {
    length_ = 0;
    written_ = 0;
  }

 private:
  uint8_t buffer_[kPiece];
  size_t length_ = 0;
  int64_t written_ = 0;
};

TempWriter writer;

// The decoder stopped at the first encoded body: the rest of the file goes through
// it into the temporary file.
void DecodeRest() {
  if (!Os().CreateTemp(&State.MailTextFile, &State.MailTextName))
    ReportError(ErrorCode::kCreationFailed);
  State.MailTextOpen = true;
  writer.Reset();
  for (int64_t at = reader.watched; at < State.XxFileSize;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kPiece, State.XxFileSize - at));
    ReadSource(at, reader.piece, n);
    reader.mail.Feed(reader.piece, n, &writer);
    at += static_cast<int64_t>(n);
  }
  reader.mail.Finish(&writer);
  writer.Flush();
  reader.decoded = true;
  reader.decoded_from = reader.watched;
  reader.decoded_length = writer.written();
}

// Lets the decoder see the file's bytes at[0, count), which start at offset; stops
// where it meets an encoded body.
void Watch(int64_t offset, const uint8_t* at, size_t count) {
  const auto seen = static_cast<size_t>(reader.watched - offset);
  const size_t took = reader.mail.Feed(at + seen, count - seen, nullptr);
  reader.watched += static_cast<int64_t>(took);
  if (took < count - seen) DecodeRest();
}

}  // namespace

void OpenText() {
  reader.mail.Reset();
  reader.watched = 0;
  reader.decoded = false;
  reader.decoded_from = 0;
  reader.decoded_length = 0;
}

void ReadText(int64_t offset, uint8_t* into, size_t count) {
  bool have_file_bytes = false;
  if (!reader.decoded && offset + static_cast<int64_t>(count) > reader.watched) {
    // Bytes no read asked for yet: seen in pieces of their own.
    while (!reader.decoded && reader.watched < offset) {
      const auto n = static_cast<size_t>(std::min<int64_t>(kPiece, offset - reader.watched));
      const int64_t from = reader.watched;
      ReadSource(from, reader.piece, n);
      Watch(from, reader.piece, n);
    }
    if (!reader.decoded) {
      ReadSource(offset, into, count);
      have_file_bytes = true;
      Watch(offset, into, count);
    }
  }
  // The file's bytes up to decoded_from, the temporary file's after it, then 0.
  const int64_t split = reader.decoded ? reader.decoded_from : INT64_MAX;
  const size_t head =
      offset < split
          ? static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), split - offset))
          : 0;
  if (head > 0 && !have_file_bytes) ReadSource(offset, into, head);
  if (head == count) return;
  const int64_t temp_offset = offset + static_cast<int64_t>(head) - split;
  const size_t rest = count - head;
  const size_t from_temp =
      temp_offset < reader.decoded_length
          ? static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(rest), reader.decoded_length - temp_offset))
          : 0;
  if (from_temp > 0) {
    ReadAt(State.MailTextFile, temp_offset, into + head, from_temp, TextLabel());
  }
  std::memset(into + head + from_temp, 0, rest - from_temp);
}

}  // namespace qv27
