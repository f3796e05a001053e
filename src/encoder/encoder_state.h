// The encoder's own state: the file's record, the chunk's text being framed into
// TextBuffer, and the recovery blocks' payloads summed up as the data is read. The
// driver owns one instance, in static storage, and hands it to the encode.
#ifndef QV27_ENCODER_ENCODER_STATE_H_
#define QV27_ENCODER_ENCODER_STATE_H_

#include <array>
#include <cstdint>
#include <optional>

#include "core/state.h"
#include "format/record.h"
#include "format/recovery.h"

namespace qv27 {

// The text of the chunk being encoded, in TextBuffer.
struct ChunkText {
  uint16_t text_pos = 0;  // where it ends
  // Of it, the characters that are no data: headers, end markers, line ends.
  int32_t frame_chars = 0;
  // The lines of the block begun (its header counts as one); 0 between blocks.
  uint16_t lines_in_block = 0;
};

struct EncoderState {
  // The file's record, written before the data blocks and again after the last data
  // or recovery block; none for a file the headers name in full. A part's says so.
  std::optional<FileRecord> record;
  ChunkText chunk;
  // Not cleared with the rest: each encode clears the sums it uses, so that the pages
  // of the others are never touched.
  std::array<std::array<uint8_t, kLargestBlockBytes>, kMaxRecoveryBlocks> recovery_sums{};
};

// A run's start: no record, no chunk (the sums are cleared by the encode that uses them).
inline void StartEncoder(EncoderState& encoder) {
  encoder.record.reset();
  encoder.chunk = ChunkText{};
}

// Encode: the file goes in parts (its record says so), each announced by a line of its
// own instead of its block numbers.
inline bool EncodingAPart(const EncoderState& encoder) {
  return encoder.record && encoder.record->part;
}

}  // namespace qv27

#endif  // QV27_ENCODER_ENCODER_STATE_H_
