#include "encoder/prepare.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "core/finish.h"
#include "core/input.h"
#include "core/output.h"
#include "core/short_name.h"
#include "core/state.h"
#include "encoder/encode.h"
#include "encoder/parts.h"
#include "encoder/record_block.h"
#include "format/block.h"
#include "platform/dos_date.h"

namespace qv27 {
namespace {

// The hint after error 5.
std::string LayoutHint() {
  if (std::optional<Layout> fit = LayoutThatCarries(State.DataSize, State.ColumnCount)) {
    return "qv27: the layout " + std::to_string(fit->columns) + " " + std::to_string(fit->rows) +
           " carries this file";
  }
  return "";
}

// The input's record when the name field cannot carry its name, or when recovery
// blocks are written (the record's CRC-32 checks what they rebuild): the name as its
// directory holds it, its time to the nanosecond, its permission bits and the CRC-32
// of its bytes, read before the encode reads them again from the start.
void TakeRecord(int64_t size) {
  const bool alias = !State.SourceOwnName.empty() && !IsDosName(State.SourceOwnName);
  const std::string& own = alias ? State.SourceOwnName : State.SourceEntry;
  // A name beyond the record's 255 bytes (possible on Windows) travels as the alias.
  if (!(alias || State.RecoveryCount != 0) || own.empty() || own.size() > 255) return;
  State.Record = InputRecord(own);
  State.Record->crc = ReadCrc32(State.SourceFile, State.SourceName, static_cast<uint64_t>(size));
  if (!Os().Seek(State.SourceFile, 0)) StopOnIoFailure(IoStep::kSeek, State.SourceName);
}

}  // namespace

int32_t LargestCarried(uint16_t columns, uint16_t rows) {
  return kMaxBlocks * static_cast<int32_t>((rows - 1) * columns / kGroupChars * kGroupBytes);
}

std::optional<Layout> LayoutThatCarries(int32_t size, uint16_t columns) {
  for (uint16_t rows = kMinRows; rows <= kMaxRows; ++rows) {
    if (LargestCarried(columns, rows) >= size) return Layout{columns, rows};
  }
  for (uint16_t wider = kMinColumns; wider <= kMaxColumns; wider += kColumnStep) {
    if (LargestCarried(wider, kMaxRows) >= size) return Layout{wider, kMaxRows};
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
  return kGroupChars * groups + (kLineEndChars * groups) / columns + kFramePerBlock * block_total +
         kMargin;
}

void PrepareFiles(int64_t size) {
  if (size > kLargestDataSize) EncodeInParts(size);
  State.BlockChars = static_cast<uint16_t>((State.RowCount - 1) * State.ColumnCount);
  State.BlockBytes = static_cast<uint16_t>(State.BlockChars / 4 * 3);
  State.DataSize = static_cast<int32_t>(size);
  if (State.DataSize > kMaxBlocks * static_cast<int32_t>(State.BlockBytes)) {
    ReportError(ErrorCode::kBlocksTooSmall, State.SourceName, ErrorHint{LayoutHint()});
  }

  if (!Os().GetStamp(State.SourceFile, &State.FileStamp)) {
    StopOnIoFailure(IoStep::kDate, State.SourceName);
  }
  State.DateRecord = UnpackStamp(State.FileStamp);
  State.DateText = DateTextOf(State.DateRecord);
  SetDateField(State.Texts.HeaderTemplate, State.DateText);
  SetSizeField(State.Texts.HeaderTemplate, State.DataSize);
  SetNameField(State.Texts.HeaderTemplate, State.SourceName);
  TakeRecord(size);
  State.BlockTotal = static_cast<uint16_t>(State.DataSize / State.BlockBytes +
                                           (State.DataSize % State.BlockBytes != 0 ? 1 : 0));
  State.SpaceNeeded = EstimateSpaceNeeded(State.DataSize, State.ColumnCount, State.BlockTotal) +
                      RecoveryTextLength(State.ColumnCount, State.RowCount, State.RecoveryCount);
  if (State.Record) State.SpaceNeeded += 2 * RecordTextLength(*State.Record, State.ColumnCount);
  // Today's disks hold more than a 32-bit count; anything above the need is enough.
  int64_t free_space = std::min<int64_t>(Os().FreeSpace(), INT32_MAX);
  if (free_space < State.SpaceNeeded) ReportError(ErrorCode::kNoSpaceToEncode);
  SetTotalField(State.Texts.HeaderTemplate, State.BlockTotal);

  OpenOutputFile();
}

}  // namespace qv27
