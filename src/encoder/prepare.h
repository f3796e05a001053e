// The encode preparation, once the input is open: the limits, the block geometry,
// the file-wide header fields, the space test and the output.
#ifndef QV27_ENCODER_PREPARE_H_
#define QV27_ENCODER_PREPARE_H_

#include <cstdint>

#include "encoder/encoder_state.h"

namespace qv27 {

// size: the input's, at least 1 byte. A file above 999,999 bytes, or one that 99 blocks
// of the layout cannot carry (without a row word: of 200 rows), goes in parts, and the
// run ends there; without a row word a smaller one takes the fewest rows that carry it.
void PrepareFiles(EncoderState& encoder, int64_t size);

}  // namespace qv27

#endif  // QV27_ENCODER_PREPARE_H_
