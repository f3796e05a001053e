// The text layer's own state: the reader's (the mail decoder watching the text, the
// decoding's cursor and saved states, the source's reading and the split messages put
// together behind it) and the decode's inputs (the files the text is read from). The
// driver owns one instance, in static storage, and hands it to the decode.
#ifndef QV27_TEXT_TEXT_STATE_H_
#define QV27_TEXT_TEXT_STATE_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/fragments.h"
#include "text/inputs_state.h"
#include "text/mail_decoder.h"
#include "text/source_text.h"
#include "text/text_mark.h"
#include "text/text_points.h"

namespace qv27 {

// The file is read in pieces of kPiece bytes and fed to the decoder at most kFeed bytes
// at a time, a feed that would end inside a line cut after the line's end when that
// lies within kLineReach bytes; a feed never gives more than kFeed bytes plus what the
// decoder held back.
constexpr size_t kPiece = size_t{64} * 1024;
constexpr size_t kFeed = size_t{4} * 1024;
constexpr size_t kLineReach = 512;
constexpr size_t kHeldBack = 2 * MailDecoder::kProbeMax + 256;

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

// The reader's state and the inputs' state, which the reader reads the text through.
struct TextState {
  Reader reader;
  Inputs inputs;
};

}  // namespace qv27

#endif  // QV27_TEXT_TEXT_STATE_H_
