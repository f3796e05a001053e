// Opening and closing a block of the XX text in TextBuffer, and the block number on
// the progress line.
#ifndef QV27_ENCODER_BLOCK_WRITER_H_
#define QV27_ENCODER_BLOCK_WRITER_H_

namespace qv27 {

// Emits the next block's header into TextBuffer at TextPos: lowers BlockBytes to the
// whole groups of the last block, fills the checksum and number fields of the
// HeaderTemplate, and shows the block's number on the progress line.
void StartBlock();
// Appends the end marker to TextBuffer at TextPos.
void EndBlock();

}  // namespace qv27

#endif  // QV27_ENCODER_BLOCK_WRITER_H_
