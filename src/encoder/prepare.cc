#include "encoder/prepare.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/input.h"
#include "core/output.h"
#include "core/short_name.h"
#include "core/state.h"
#include "encoder/file_fields.h"
#include "encoder/layout.h"
#include "encoder/parts.h"
#include "format/block.h"

namespace qv27 {
namespace {

// The input's record, written when the header cannot give the file back as it is:
// its own name differs from the header's in any byte (case included), it has an
// execute bit, or recovery blocks are asked for (they check the record's CRC-32). It
// carries the CRC-32 of the file's bytes, read before the encode reads them again
// from the start.
void TakeRecord(EncoderState& encoder, int64_t size) {
  FileRecord record = OwnRecord();
  constexpr uint16_t kExecuteBits = 0111;
  if (record.name == State.SourceName && (record.mode & kExecuteBits) == 0 &&
      State.RecoveryCount == 0) {
    return;
  }
  record.crc = ReadCrc32(State.SourceFile, State.SourceName, static_cast<uint64_t>(size));
  if (!Os().Seek(State.SourceFile, 0)) StopOnIoFailure(IoStep::kSeek, State.SourceName);
  encoder.record = std::move(record);
}

// Without a row word, a file that the rows in force cannot carry takes the fewest that
// do, which standard error names; else it goes in parts, and the run ends there.
void FitLayout(EncoderState& encoder, int32_t size) {
  if (size <= LargestCarried(State.ColumnCount, State.RowCount)) return;
  const std::optional<uint16_t> rows =
      State.RowsGiven ? std::nullopt : FewestRowsThatCarry(size, State.ColumnCount);
  if (!rows) EncodeInParts(encoder, size);
  State.RowCount = *rows;
  SetRowField(*rows);
  WriteErrorLine("qv27: " + std::to_string(size) + " bytes need " +
                 std::to_string(State.ColumnCount) + " " + std::to_string(*rows) + "; using it");
}

}  // namespace

void PrepareFiles(EncoderState& encoder, int64_t size) {
  if (size > kLargestDataSize) EncodeInParts(encoder, size);
  FitLayout(encoder, static_cast<int32_t>(size));
  State.BlockChars = static_cast<uint16_t>((State.RowCount - 1) * State.ColumnCount);
  const Layout layout{State.ColumnCount, State.RowCount};
  State.BlockBytes = static_cast<uint16_t>(BlockBytesOf(layout));
  State.DataSize = static_cast<int32_t>(size);

  TakeInputDate();
  SetSizeField(State.Texts.HeaderTemplate, State.DataSize);
  SetNameField(State.Texts.HeaderTemplate, State.SourceName);
  TakeRecord(encoder, size);
  State.BlockTotal = BlocksToCarry(State.DataSize, layout);
  const int32_t space_needed = FileSpaceNeeded(State.DataSize, layout, State.RecoveryCount,
                                               encoder.record ? &*encoder.record : nullptr);
  // Today's disks hold more than a 32-bit count; anything above the need is enough.
  int64_t free_space = std::min<int64_t>(Os().FreeSpace(), INT32_MAX);
  if (free_space < space_needed) ReportError(ErrorCode::kNoSpaceToEncode);
  SetTotalField(State.Texts.HeaderTemplate, State.BlockTotal);

  OpenOutputFile();
}

}  // namespace qv27
