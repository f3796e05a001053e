// Decoding, third phase: the headers found must form one complete, consistent
// set that the format can carry, before any output is touched.
#ifndef QV27_DECODER_VALIDATE_H_
#define QV27_DECODER_VALIDATE_H_

#include "decoder/decoder_state.h"

namespace qv27 {

void CheckBlockSet(DecoderState& decoder);

}  // namespace qv27

#endif  // QV27_DECODER_VALIDATE_H_
