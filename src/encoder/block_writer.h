// Opening and closing a block of the XX text in TextBuffer, and the block number on
// the progress line.
#ifndef QV27_ENCODER_BLOCK_WRITER_H_
#define QV27_ENCODER_BLOCK_WRITER_H_

#include "encoder/encoder_state.h"

namespace qv27 {

// Emits the next block's header into TextBuffer where the chunk's text ends: lowers BlockBytes to
// the whole groups of the last block, fills the checksum and number fields of the HeaderTemplate,
// and shows the block's number on the progress line.
void StartBlock(EncoderState& encoder);
// Appends the end marker to the chunk's text in TextBuffer.
void EndBlock(ChunkText& chunk);

}  // namespace qv27

#endif  // QV27_ENCODER_BLOCK_WRITER_H_
