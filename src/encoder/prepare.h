// Opening the input (both modes) and, in encode mode, the limits, the block
// geometry, the file-wide header fields, the space test and the output.
#ifndef QV27_ENCODER_PREPARE_H_
#define QV27_ENCODER_PREPARE_H_

#include <cstdint>

namespace qv27 {

inline constexpr int32_t kLargestDataSize = 999999;

void PrepareFiles();

// The estimated size of the XX block file for size bytes at columns per line.
int32_t EstimateSpaceNeeded(int32_t size, uint16_t columns, uint16_t block_total);

}  // namespace qv27

#endif  // QV27_ENCODER_PREPARE_H_
