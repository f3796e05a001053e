// The encoding pass: the input in chunks of whole blocks, each chunk's text in
// TextBuffer, appended to the output.
#ifndef QV27_ENCODER_ENCODE_H_
#define QV27_ENCODER_ENCODE_H_

#include <cstdint>

namespace qv27 {

// The most plain bytes one chunk reads: whole blocks only, with room in RawBuffer
// behind them for the two bytes that complete the last triplet.
inline constexpr int kChunkBudget = 15300;

// The text of count recovery blocks of the layout: headers, full data lines, end markers.
int32_t RecoveryTextLength(uint16_t columns, uint16_t rows, uint16_t count);

void EncodeFile();

}  // namespace qv27

#endif  // QV27_ENCODER_ENCODE_H_
