#include "decoder/validate.h"

#include <string>

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/state.h"
#include "decoder/rebuild.h"
#include "format/tables.h"

namespace qv27 {
namespace {

// The block numbers from 1 to the largest total that no header carries, in runs:
// "  MISSING BLOCKS 25-48, 51" and CR LF, so that the user knows which to ask for;
// empty when none is missing.
std::string MissingBlocksLine() {
  std::string runs;
  for (uint32_t i = 1; i <= State.LargestTotal; ++i) {
    if (State.CopyCount[i] != 0) continue;
    uint32_t last = i;
    while (last < State.LargestTotal && State.CopyCount[last + 1] == 0) ++last;
    if (!runs.empty()) runs += ", ";
    runs += std::to_string(i);
    if (last > i) {
      runs += '-';
      runs += std::to_string(last);
    }
    i = last;
  }
  return runs.empty() ? runs : "  MISSING BLOCKS " + runs + "\r\n";
}

void WriteTotalsReport() {
  std::string report = "\r\n\r\n\r\n ERROR WITH XX-BLOCK TOTALS:\r\n\r\n";
  report += "               BLOCKS FOUND = " + std::to_string(State.HeadersFound) + "\r\n";
  for (uint32_t t = 1; t <= State.LargestTotal; ++t) {
    if (State.TotalCount[t] != 0) {
      report += " BLOCK TOTAL FROM XX-HEADER = " + LongToText(static_cast<int32_t>(t), 2) + "\r\n";
    }
  }
  report += MissingBlocksLine();
  WriteText(report);
}

void WriteCopiesReport() {
  std::string report;
  for (uint32_t i = 1; i <= State.LargestTotal; ++i) {
    std::string number = LongToText(static_cast<int32_t>(i), 2);
    if (State.CopyCount[i] > 1) {
      report += "\r\n\r\n   DUPLICATE COPIES OF BLOCK " + number + "\r\n";
    } else if (State.CopyCount[i] == 0) {
      report += "\r\n               MISSING BLOCK " + number;
    }
  }
  WriteText(report);
}

// Why error 22 ends the file, for standard error: the blocks missing when every
// header carries the one total (the numbers are then unique, so some are missing),
// else that the totals disagree.
std::string TotalsFaultReason() {
  const uint32_t total = State.LargestTotal;
  const std::string missing = MissingBlocksLine();
  if (total == 0 || total > kMaxBlocks || State.TotalCount[total] != State.HeadersFound ||
      missing.empty()) {
    return "error 22: the block totals disagree";
  }
  return missing.substr(0, missing.size() - 2);
}

// The set must also be one the encoder could have written, or the decoding
// arithmetic would run outside the buffers.
bool FormatCanCarry() {
  int32_t size = State.DataSize;
  uint32_t chars = State.BlockChars;
  if (size < 1 || size > kLargestDataSize) return false;
  if (chars % kGroupChars != 0 || chars < kGroupChars || chars > kLargestBlockChars) return false;
  const int64_t payload = static_cast<int64_t>(chars / kGroupChars) * kGroupBytes;
  int64_t n = State.LargestTotal;
  return (n - 1) * payload < size && size <= n * payload;
}

// The one fault of the set is that blocks are missing: every header carries the one
// total, and no number stands twice.
bool OnlyBlocksMissing() {
  if (State.LargestTotal > kMaxBlocks || State.HeadersFound >= State.LargestTotal) return false;
  if (State.TotalCount[State.LargestTotal] != State.HeadersFound || State.TotalFaults != 0 ||
      State.SurplusCopies != 0) {
    return false;
  }
  for (uint32_t n = 1; n <= State.LargestTotal; ++n) {
    if (State.CopyCount[n] > 1) return false;
  }
  return true;
}

// Blocks are missing and the file has recovery blocks: a rebuild that cannot be
// checked, or too few recovery blocks, end the file as without them (the report of
// the missing blocks, error 22), with the line that says why. A rebuild that fails
// its checks fails when its blocks are written (error 18).
void PlanMissingBlocks() {
  const RebuildPlan plan = PlanRebuild();
  if (plan == RebuildPlan::kRebuilt || plan == RebuildPlan::kFailed) {
    State.RebuildNeeded = true;
    return;
  }
  WriteTotalsReport();
  const std::string reason = TotalsFaultReason();
  if (plan == RebuildPlan::kTooFew) {
    const std::string more = RecoveryShortLine();
    WriteText(more);
    ReportError(ErrorCode::kTotalsDiffer, reason, ErrorHint{.mirror = more});
  }
  const std::string unchecked = RebuildUncheckedLine();
  ReportError(ErrorCode::kTotalsDiffer, reason, ErrorHint{unchecked});
}

}  // namespace

void CheckBlockSet() {
  WriteText("\r\n CHECKING FOR BLOCK ERRORS");
  // Missing blocks alone are the one fault the recovery blocks can mend.
  const bool only_missing = OnlyBlocksMissing();
  if (State.LargestTotal != 0 && State.TotalCount[State.LargestTotal] != State.LargestTotal) {
    ++State.TotalFaults;
  }
  const bool mendable = State.TotalFaults != 0 && only_missing && HasRecoveryHeaders();
  if (State.TotalFaults != 0 && !mendable) {
    WriteTotalsReport();
    ReportError(ErrorCode::kTotalsDiffer, TotalsFaultReason());
  }
  if (State.SurplusCopies != 0) {
    WriteCopiesReport();
    ReportError(ErrorCode::kBlocksMisnumbered);
  }
  if (State.SizeMismatchBlock != 0) ReportError(ErrorCode::kSizesDiffer, State.SizeMismatchBlock);
  if (State.DateMismatchBlock != 0) ReportError(ErrorCode::kDatesDiffer, State.DateMismatchBlock);
  if (State.LayoutMismatchBlock != 0)
    ReportError(ErrorCode::kLayoutsDiffer, State.LayoutMismatchBlock);
  if (State.NameMismatchBlock != 0) ReportError(ErrorCode::kNamesDiffer, State.NameMismatchBlock);
  if (!FormatCanCarry()) {
    // Error 10 names the first header's block.
    ReportError(ErrorCode::kBadHeader, State.PhysicalOrder[1]);
  }
  if (mendable) PlanMissingBlocks();
  WriteText("       OK\r\n");
}

}  // namespace qv27
