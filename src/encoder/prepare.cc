#include "encoder/prepare.h"

#include <algorithm>

#include "format/block.h"
#include "platform/dos_date.h"
#include "shell/finish.h"
#include "shell/output.h"
#include "shell/state.h"

namespace qv27 {
namespace {

void OpenInput() {
  Platform& os = Os();
  if (!os.GetAttr(State.SourceName, &State.SourceAttr)) ReportError(1);
  // The input is only read, so a read-only input needs no change of attribute.
  if (!os.OpenRead(State.SourceName, &State.SourceFile)) ReportError(4);
  State.SourceOpen = true;
}

int64_t InputSize() {
  int64_t size = 0;
  if (!Os().Size(State.SourceFile, &size)) StopOnIoFailure(IoStep::kSize, State.SourceName);
  return size;
}

}  // namespace

int32_t EstimateSpaceNeeded(int32_t size, uint16_t columns, uint16_t block_total) {
  int32_t groups = size / 3 + (size % 3 != 0 ? 1 : 0);
  return 4 * groups + (8 * groups) / columns + 102 * block_total + 2048;
}

void PrepareFiles() {
  OpenInput();
  int64_t size = InputSize();
  if (size == 0) ReportError(2);
  if (!State.EncodeMode) {
    State.XxFileSize = size;
    return;
  }

  if (size > kLargestDataSize) ReportError(24);
  State.BlockChars = static_cast<uint16_t>((State.RowCount - 1) * State.ColumnCount);
  State.BlockBytes = static_cast<uint16_t>(State.BlockChars / 4 * 3);
  State.DataSize = static_cast<int32_t>(size);
  if (State.DataSize > 99 * static_cast<int32_t>(State.BlockBytes)) ReportError(5);

  if (!Os().GetStamp(State.SourceFile, &State.FileStamp)) {
    StopOnIoFailure(IoStep::kDate, State.SourceName);
  }
  State.DateRecord = UnpackStamp(State.FileStamp);
  State.DateText = DateTextOf(State.DateRecord.year, State.DateRecord.month, State.DateRecord.day);
  SetDateField(State.DateText);
  SetSizeField(State.DataSize);
  SetNameField(State.SourceName);
  State.BlockTotal = static_cast<uint16_t>(State.DataSize / State.BlockBytes +
                                           (State.DataSize % State.BlockBytes != 0 ? 1 : 0));
  State.SpaceNeeded = EstimateSpaceNeeded(State.DataSize, State.ColumnCount, State.BlockTotal);
  // Today's disks hold more than a 32-bit count; anything above the need is enough.
  int64_t free_space = std::min<int64_t>(Os().FreeSpace(), INT32_MAX);
  if (free_space < State.SpaceNeeded) ReportError(6);
  SetTotalField(State.BlockTotal);

  OpenOutputFile();
}

}  // namespace qv27
