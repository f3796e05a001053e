// The encoding pass: the input in chunks of whole blocks, each chunk's text in
// TextBuffer, appended to the output.
#ifndef QV27_ENCODER_ENCODE_H_
#define QV27_ENCODER_ENCODE_H_

#include <algorithm>
#include <cstdint>

#include "core/state.h"
#include "encoder/encoder_state.h"
#include "format/tables.h"

namespace qv27 {

// The most plain bytes one chunk reads: whole blocks only, with room in RawBuffer
// behind them for the two bytes that complete the last triplet.
inline constexpr int kChunkBudget = 15300;

// The text EncodeChunk puts in TextBuffer for a chunk of bytes at a layout: whole
// blocks with their frames, and a last block cut short (its header, its groups with
// a line end after every full line; its end marker is written after the last chunk,
// not into TextBuffer).
constexpr int32_t ChunkTextLength(int32_t bytes, int32_t columns, int32_t rows) {
  const int32_t block_bytes = (rows - 1) * columns / kGroupChars * kGroupBytes;
  const int32_t rest = bytes % block_bytes;
  const auto rest_chars = static_cast<int32_t>(CharsOfBytes(rest));
  return bytes / block_bytes * BlockTextLength(columns, rows) +
         (rest == 0 ? 0 : kHeaderLength + rest_chars + 2 * (rest_chars / columns));
}

// The most text of any chunk at any layout: a chunk of whole blocks within the
// budget, or the last chunk of a file, which holds less than the budget.
constexpr int32_t WorstChunkText() {
  int32_t worst = 0;
  for (int32_t columns = kMinColumns; columns <= kMaxColumns; columns += kColumnStep) {
    for (int32_t rows = kMinRows; rows <= kMaxRows; ++rows) {
      const int32_t block_bytes = (rows - 1) * columns / kGroupChars * kGroupBytes;
      const int32_t whole = kChunkBudget / block_bytes * block_bytes;
      worst = std::max({worst, ChunkTextLength(whole, columns, rows),
                        ChunkTextLength(kChunkBudget - 1, columns, rows)});
    }
  }
  return worst;
}
// (24,657 bytes: the last chunk at 60 columns and 10 rows.)
static_assert(WorstChunkText() <= kTextBufferSize, "TextBuffer holds any chunk's text");
static_assert(kChunkBudget + 2 <= kRawBufferSize, "RawBuffer holds a chunk and two bytes more");

void EncodeFile(EncoderState& encoder);

}  // namespace qv27

#endif  // QV27_ENCODER_ENCODE_H_
