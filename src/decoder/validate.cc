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
std::string MissingBlocksLine(const DecodedFile& file) {
  std::string runs;
  for (uint32_t i = 1; i <= file.largest_total; ++i) {
    if (file.copy_count[i] != 0) continue;
    uint32_t last = i;
    while (last < file.largest_total && file.copy_count[last + 1] == 0) ++last;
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

void WriteTotalsReport(const DecodedFile& file) {
  std::string report = "\r\n\r\n\r\n ERROR WITH XX-BLOCK TOTALS:\r\n\r\n";
  report += "               BLOCKS FOUND = " + std::to_string(file.headers_found) + "\r\n";
  for (uint32_t t = 1; t <= file.largest_total; ++t) {
    if (file.total_count[t] != 0) {
      report += " BLOCK TOTAL FROM XX-HEADER = " + LongToText(static_cast<int32_t>(t), 2) + "\r\n";
    }
  }
  report += MissingBlocksLine(file);
  WriteText(report);
}

void WriteCopiesReport(const DecodedFile& file) {
  std::string report;
  for (uint32_t i = 1; i <= file.largest_total; ++i) {
    std::string number = LongToText(static_cast<int32_t>(i), 2);
    if (file.copy_count[i] > 1) {
      report += "\r\n\r\n   DUPLICATE COPIES OF BLOCK " + number + "\r\n";
    } else if (file.copy_count[i] == 0) {
      report += "\r\n               MISSING BLOCK " + number;
    }
  }
  WriteText(report);
}

// Why error 22 ends the file, for standard error: the blocks missing when every
// header carries the one total (the numbers are then unique, so some are missing),
// else that the totals disagree.
std::string TotalsFaultReason(const DecodedFile& file) {
  const uint32_t total = file.largest_total;
  const std::string missing = MissingBlocksLine(file);
  if (total == 0 || total > kMaxBlocks || file.total_count[total] != file.headers_found ||
      missing.empty()) {
    return "error 22: the block totals disagree";
  }
  return missing.substr(0, missing.size() - 2);
}

// The set must also be one the encoder could have written, or the decoding
// arithmetic would run outside the buffers.
bool FormatCanCarry(const DecodedFile& file) {
  int32_t size = State.DataSize;
  uint32_t chars = State.BlockChars;
  if (size < 1 || size > kLargestDataSize) return false;
  if (chars % kGroupChars != 0 || chars < kGroupChars || chars > kLargestBlockChars) return false;
  const int64_t payload = static_cast<int64_t>(chars / kGroupChars) * kGroupBytes;
  int64_t n = file.largest_total;
  return (n - 1) * payload < size && size <= n * payload;
}

// The one fault of the set is that blocks are missing: every header carries the one
// total, and no number stands twice.
bool OnlyBlocksMissing(const DecodedFile& file) {
  if (file.largest_total > kMaxBlocks || file.headers_found >= file.largest_total) return false;
  if (file.total_count[file.largest_total] != file.headers_found || file.total_faults != 0 ||
      file.surplus_copies != 0) {
    return false;
  }
  for (uint32_t n = 1; n <= file.largest_total; ++n) {
    if (file.copy_count[n] > 1) return false;
  }
  return true;
}

// Blocks are missing and the file has recovery blocks: a rebuild that cannot be
// checked, or too few recovery blocks, end the file as without them (the report of
// the missing blocks, error 22), with the line that says why. A rebuild that fails
// its checks fails when its blocks are written (error 18).
void PlanMissingBlocks(DecoderState& decoder) {
  DecodedFile& file = decoder.file;
  const RebuildPlan plan = PlanRebuild(decoder);
  if (plan == RebuildPlan::kRebuilt || plan == RebuildPlan::kFailed) {
    file.rebuild_needed = true;
    return;
  }
  WriteTotalsReport(file);
  const std::string reason = TotalsFaultReason(file);
  if (plan == RebuildPlan::kTooFew) {
    const std::string more = RecoveryShortLine(decoder.recovery);
    WriteText(more);
    ReportError(ErrorCode::kTotalsDiffer, reason, ErrorHint{.mirror = more});
  }
  const std::string unchecked = RebuildUncheckedLine(decoder.recovery);
  ReportError(ErrorCode::kTotalsDiffer, reason, ErrorHint{unchecked});
}

}  // namespace

void CheckBlockSet(DecoderState& decoder) {
  DecodedFile& file = decoder.file;
  WriteText("\r\n CHECKING FOR BLOCK ERRORS");
  // Missing blocks alone are the one fault the recovery blocks can mend.
  const bool only_missing = OnlyBlocksMissing(file);
  if (file.largest_total != 0 && file.total_count[file.largest_total] != file.largest_total) {
    ++file.total_faults;
  }
  const bool mendable = file.total_faults != 0 && only_missing && HasRecoveryHeaders(decoder.found);
  if (file.total_faults != 0 && !mendable) {
    WriteTotalsReport(file);
    ReportError(ErrorCode::kTotalsDiffer, TotalsFaultReason(file));
  }
  if (file.surplus_copies != 0) {
    WriteCopiesReport(file);
    ReportError(ErrorCode::kBlocksMisnumbered);
  }
  if (file.size_mismatch_block != 0) ReportError(ErrorCode::kSizesDiffer, file.size_mismatch_block);
  if (file.date_mismatch_block != 0) ReportError(ErrorCode::kDatesDiffer, file.date_mismatch_block);
  if (file.layout_mismatch_block != 0)
    ReportError(ErrorCode::kLayoutsDiffer, file.layout_mismatch_block);
  if (file.name_mismatch_block != 0) ReportError(ErrorCode::kNamesDiffer, file.name_mismatch_block);
  if (!FormatCanCarry(file)) {
    // Error 10 names the first header's block.
    ReportError(ErrorCode::kBadHeader, file.physical_order[1]);
  }
  if (mendable) PlanMissingBlocks(decoder);
  WriteText("       OK\r\n");
}

}  // namespace qv27
