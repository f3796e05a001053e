/*
 * Works out how many bytes a layout carries and how much space its text takes. Block capacity is
 * the base from which the block count, the most a file may hold and the row search derive.
 */
#include "encoder/layout.h"

#include "core/state.h"
#include "encoder/record_block.h"
#include "format/block.h"
#include "format/tables.h"

namespace qv27 {

int32_t BlockBytesOf(Layout layout) {
  // Dividing first drops an incomplete group: 85 rows of 68 columns give 5712 characters, 1428
  // groups, 4284 bytes.
  return (layout.rows - 1) * layout.columns / kGroupChars * kGroupBytes;
}

uint16_t BlocksToCarry(int32_t size, Layout layout) {
  const int32_t block_bytes = BlockBytesOf(layout);
  // Rounds up, so 405-byte blocks carry 810 bytes in 2 and 811 in 3; a layout of one row would
  // make the divisor zero.
  return static_cast<uint16_t>((size + block_bytes - 1) / block_bytes);
}

int32_t LargestCarried(uint16_t columns, uint16_t rows) {
  return kMaxBlocks * BlockBytesOf(Layout{columns, rows});
}

std::optional<uint16_t> FewestRowsThatCarry(int32_t size, uint16_t columns) {
  for (uint16_t rows = kMinRows; rows <= kMaxRows; ++rows) {
    // Capacity grows with the rows, so the first fit is the fewest.
    if (LargestCarried(columns, rows) >= size) return rows;
  }
  return std::nullopt;
}

int32_t EstimateSpaceNeeded(int32_t size, uint16_t columns, uint16_t block_total) {
  // Two line-end bytes per line, the header and end marker with room to spare per
  // block, and a margin for the directory entry and the leading line ends.
  constexpr int32_t kLineEndChars = 2 * kGroupChars;
  constexpr int32_t kFramePerBlock = 102;
  constexpr int32_t kMargin = 2048;
  int32_t groups = size / kGroupBytes + (size % kGroupBytes != 0 ? 1 : 0);
  // For 1 byte in one block at 68 columns: 4 + 0 + 102 + 2048 = 2154.
  return kGroupChars * groups + (kLineEndChars * groups) / columns + kFramePerBlock * block_total +
         kMargin;
}

int32_t RecoveryTextLength(uint16_t columns, uint16_t rows, uint16_t count) {
  return count * BlockTextLength(columns, rows);
}

int32_t FileSpaceNeeded(int32_t size, Layout layout, uint16_t recovery_count,
                        const FileRecord* record) {
  int32_t needed = EstimateSpaceNeeded(size, layout.columns, BlocksToCarry(size, layout)) +
                   RecoveryTextLength(layout.columns, layout.rows, recovery_count);
  if (record != nullptr) needed += 2 * RecordTextLength(*record, layout.columns);
  return needed;
}

}  // namespace qv27
