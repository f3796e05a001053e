// The decoder: finds the blocks, checks the set, and rebuilds the file in passes
// with a checksum test per block.
#ifndef QV27_DECODER_DECODE_H_
#define QV27_DECODER_DECODE_H_

namespace qv27 {

void DecodeFile();

// The last phase: free space, the output, its date, and the decoding passes.
void DecodeBlocks();

}  // namespace qv27

#endif  // QV27_DECODER_DECODE_H_
