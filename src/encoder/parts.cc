#include "encoder/parts.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/input.h"
#include "core/output.h"
#include "core/state.h"
#include "encoder/encode.h"
#include "encoder/file_fields.h"
#include "encoder/layout.h"
#include "format/block.h"
#include "format/record.h"

namespace qv27 {
namespace {

// The largest part: what the size field can state.
constexpr int64_t kLargestPart = kLargestDataSize;
// The most that 999 parts carry: at 100 columns and the rows they take.
constexpr int64_t kLargestWhole = int64_t{kMaxParts} * kLargestPart;

std::string_view BaseOf(std::string_view dos_name) {
  return dos_name.substr(0, std::min(dos_name.find('.'), dos_name.size()));
}

std::string ThreeDigits(int number) {
  std::string digits = std::to_string(number);
  return std::string(3 - std::min<size_t>(3, digits.size()), '0') + digits;
}

int32_t PartSizeOf(const PartPlan& plan, int64_t size, int number) {
  return number < plan.count
             ? plan.part_size
             : static_cast<int32_t>(size - int64_t{plan.count - 1} * plan.part_size);
}

// Every output is asked about before anything is written, so that an answer of N, a
// read-only output or an output that is the input leaves every file as it was; the
// refusals come before the first question.
void ConfirmEveryOutput(uint16_t count) {
  std::vector<bool> exists(count + 1U, false);
  for (int n = 1; n <= count; ++n) {
    State.OutputName = PartBlockFileName(State.SourceName, n);
    exists[n] = RefuseUnusableOutput();
  }
  for (int n = 1; n <= count; ++n) {
    State.OutputName = PartBlockFileName(State.SourceName, n);
    if (exists[n]) AskToOverwrite();
  }
}

// The text of every part against the free space, before anything is written.
void CheckSpaceForParts(const PartPlan& plan, int64_t size, const FileRecord& record) {
  int64_t needed = 0;
  for (int n = 1; n <= plan.count; ++n) {
    needed += FileSpaceNeeded(PartSizeOf(plan, size, n), Layout{State.ColumnCount, State.RowCount},
                              State.RecoveryCount, &record);
  }
  if (Os().FreeSpace() < needed) ReportError(ErrorCode::kNoSpaceToEncode);
}

// The CRC-32 of each part and of the whole input, read once before the first part is
// written; the input is then read again from its start.
uint32_t ReadPartCrcs(const PartPlan& plan, int64_t size, std::vector<uint32_t>& part_crcs) {
  uint32_t whole = 0;
  part_crcs.assign(plan.count + 1U, 0);
  for (int n = 1; n <= plan.count; ++n) {
    const auto bytes = static_cast<uint64_t>(PartSizeOf(plan, size, n));
    part_crcs[n] = ReadCrc32(State.SourceFile, State.SourceName, bytes);
    whole = Crc32Combine(whole, part_crcs[n], bytes);
  }
  if (!Os().Seek(State.SourceFile, 0)) StopOnIoFailure(IoStep::kSeek, State.SourceName);
  return whole;
}

// Encodes part number of the plan into its own XX block file, from where the input
// stands.
void EncodePart(EncoderState& encoder, const PartPlan& plan, int64_t size, int number,
                FileRecord record) {
  State.OutputName = PartBlockFileName(State.SourceName, number);
  State.OutputComplete = false;
  State.DataSize = PartSizeOf(plan, size, number);
  State.BytesDone = 0;
  State.BlockNumber = 0;
  encoder.chunk.lines_in_block = 0;
  const Layout layout{State.ColumnCount, State.RowCount};
  State.BlockBytes = static_cast<uint16_t>(BlockBytesOf(layout));
  State.BlockTotal = BlocksToCarry(State.DataSize, layout);
  const std::string part_name = PartFileName(State.SourceName, number);
  SetSizeField(State.Texts.HeaderTemplate, State.DataSize);
  SetNameField(State.Texts.HeaderTemplate, part_name);
  SetTotalField(State.Texts.HeaderTemplate, State.BlockTotal);
  record.offset = static_cast<uint64_t>(int64_t{number - 1} * plan.part_size);
  record.number = static_cast<uint16_t>(number);
  encoder.record = record;
  CreateTempOutput();
  EncodeFile(encoder);
  FinishOutput();
  WriteText("  PART " + LongToText(number, 3) + " OF " + LongToText(plan.count, 3) + " ---> " +
            State.OutputName + "  (" + part_name + ", " + std::to_string(State.DataSize) +
            (State.DataSize == 1 ? " BYTE)\r\n" : " BYTES)\r\n"));
}

}  // namespace

PartPlan PlanParts(int64_t size, Layout layout, bool rows_given) {
  const uint16_t columns = layout.columns;
  PartPlan plan;
  plan.rows = layout.rows;
  if (!rows_given) {
    const int32_t most = std::min<int32_t>(LargestCarried(columns, kMaxRows), kLargestPart);
    plan.rows = FewestRowsThatCarry(most, columns).value_or(kMaxRows);
  }
  plan.part_size = std::min<int32_t>(LargestCarried(columns, plan.rows), kLargestPart);
  const int64_t count = (size + plan.part_size - 1) / plan.part_size;
  plan.count = count > kMaxParts ? 0 : static_cast<uint16_t>(count);
  return plan;
}

std::string PartFileName(std::string_view dos_name, int number) {
  return std::string(BaseOf(dos_name)) + "." + ThreeDigits(number);
}

std::string PartBlockFileName(std::string_view dos_name, int number) {
  return std::string(BaseOf(dos_name).substr(0, 5)) + ThreeDigits(number) + ".XX";
}

std::string TooManyPartsHint(int64_t size) {
  if (size <= kLargestWhole) {
    const int64_t parts = (size + kLargestPart - 1) / kLargestPart;
    return "qv27: a file goes in at most 999 parts: qv27 E FILE 100 sends it in " +
           std::to_string(parts) + " parts of 999999 bytes";
  }
  return "qv27: a file goes in at most 999 parts of 999999 bytes: split -b 998999001 -d -a 1 "
         "FILE P, then qv27 E Pn 100 for each piece";
}

void EncodeInParts(EncoderState& encoder, int64_t size) {
  const PartPlan plan = PlanParts(size, Layout{State.ColumnCount, State.RowCount}, State.RowsGiven);
  if (plan.count == 0) {
    ReportError(ErrorCode::kFileTooLarge, State.SourceName, ErrorHint{TooManyPartsHint(size)});
  }
  State.RowCount = plan.rows;
  SetRowField(plan.rows);
  State.BlockChars = static_cast<uint16_t>((State.RowCount - 1) * State.ColumnCount);

  TakeInputDate();
  FileRecord record = OwnRecord();
  record.part = true;
  record.whole_size = static_cast<uint64_t>(size);
  record.count = plan.count;
  record.crc = 0;  // counted in the record's length; each part's own is read below
  CheckSpaceForParts(plan, size, record);
  ConfirmEveryOutput(plan.count);

  std::vector<uint32_t> part_crcs;
  record.whole_crc = ReadPartCrcs(plan, size, part_crcs);
  WriteText("\r\n ENCODING " + State.SourceName + " IN " + std::to_string(plan.count) +
            " PARTS :\r\n");
  for (int n = 1; n <= plan.count; ++n) {
    record.crc = part_crcs[n];
    EncodePart(encoder, plan, size, n, record);
  }
  encoder.record.reset();
  FinishFiles();
  EndProgram(0);
}

}  // namespace qv27
