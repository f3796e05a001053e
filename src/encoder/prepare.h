// The encode preparation, once the input is open: the limits, the block geometry,
// the file-wide header fields, the space test and the output.
#ifndef QV27_ENCODER_PREPARE_H_
#define QV27_ENCODER_PREPARE_H_

#include <cstdint>
#include <optional>

namespace qv27 {

// size: the input's, at least 1 byte. A file above 999,999 bytes, or one that 99 blocks
// of the layout cannot carry (without a row word: of 200 rows), goes in parts, and the
// run ends there; without a row word a smaller one takes the fewest rows that carry it.
void PrepareFiles(int64_t size);

// The most bytes 99 blocks of the layout carry.
int32_t LargestCarried(uint16_t columns, uint16_t rows);

struct Layout {
  uint16_t columns = 0;
  uint16_t rows = 0;
};

// The fewest rows (10 to 200) at columns whose 99 blocks carry size bytes; none when
// 200 cannot.
std::optional<uint16_t> FewestRowsThatCarry(int32_t size, uint16_t columns);

// Writes rows into the header template's row field.
void SetRowField(uint16_t rows);

// The estimated size of the XX block file for size bytes at columns per line.
int32_t EstimateSpaceNeeded(int32_t size, uint16_t columns, uint16_t block_total);

}  // namespace qv27

#endif  // QV27_ENCODER_PREPARE_H_
