// The encode preparation, once the input is open: the limits, the block geometry,
// the file-wide header fields, the space test and the output.
#ifndef QV27_ENCODER_PREPARE_H_
#define QV27_ENCODER_PREPARE_H_

#include <cstdint>
#include <optional>

namespace qv27 {

// size: the input's, at least 1 byte. A file above 999,999 bytes goes in parts, and
// the run ends there.
void PrepareFiles(int64_t size);

// The most bytes 99 blocks of the layout carry.
int32_t LargestCarried(uint16_t columns, uint16_t rows);

struct Layout {
  uint16_t columns = 0;
  uint16_t rows = 0;
};

// The smallest rows (10 to 200) at columns whose 99 blocks carry size bytes, else
// the fewest columns (60 to 100) at 200 rows; none when even 100 200 cannot.
std::optional<Layout> LayoutThatCarries(int32_t size, uint16_t columns);

// The estimated size of the XX block file for size bytes at columns per line.
int32_t EstimateSpaceNeeded(int32_t size, uint16_t columns, uint16_t block_total);

}  // namespace qv27

#endif  // QV27_ENCODER_PREPARE_H_
