// The layout of an encode's blocks: what a layout of columns and rows carries, the
// fewest rows that carry a file, and the space the text of a file needs at it.
#ifndef QV27_ENCODER_LAYOUT_H_
#define QV27_ENCODER_LAYOUT_H_

#include <cstdint>
#include <optional>

#include "format/record.h"

namespace qv27 {

struct Layout {
  uint16_t columns = 0;
  uint16_t rows = 0;
};

// The bytes one block of the layout carries: its lines but the header's, in whole groups.
int32_t BlockBytesOf(Layout layout);

// The blocks of the layout that carry size bytes (at least 1).
uint16_t BlocksToCarry(int32_t size, Layout layout);

// The most bytes 99 blocks of the layout carry.
int32_t LargestCarried(uint16_t columns, uint16_t rows);

// The fewest rows (10 to 200) at columns whose 99 blocks carry size bytes; none when
// 200 cannot.
std::optional<uint16_t> FewestRowsThatCarry(int32_t size, uint16_t columns);

// The estimated size of the XX block file for size bytes at columns per line.
int32_t EstimateSpaceNeeded(int32_t size, uint16_t columns, uint16_t block_total);

// The text of count recovery blocks of the layout: headers, full data lines, end markers.
int32_t RecoveryTextLength(uint16_t columns, uint16_t rows, uint16_t count);

// The space an XX block file of size bytes needs at the layout: its data blocks (in as
// many blocks as carry them), recovery_count recovery blocks and, when record is
// given, the record block before and after them.
int32_t FileSpaceNeeded(int32_t size, Layout layout, uint16_t recovery_count,
                        const FileRecord* record);

}  // namespace qv27

#endif  // QV27_ENCODER_LAYOUT_H_
