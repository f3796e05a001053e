#include "decoder/decode.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/kernels.h"
#include "core/output.h"
#include "core/state.h"
#include "decoder/block_decode.h"
#include "decoder/block_sets.h"
#include "decoder/rebuild.h"
#include "decoder/record_reader.h"
#include "decoder/scan.h"
#include "decoder/validate.h"
#include "format/block.h"
#include "format/record.h"
#include "format/safe_name.h"
#include "format/tables.h"
#include "text/text_reader.h"

namespace qv27 {
namespace {

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// True for a day that the calendar has: the year from 1980 to 2079 as the pair maps it.
bool IsRealDate(int year, int month, int day) {
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  int last = kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day <= last;
}

// A name from the text is data: it must name one visible file of the current directory
// and nothing else (never a start-up file or a temporary file of ours).
void SetOutputName() {
  State.OutputName = std::string(LeafName(NameFromField(State.FirstHeaderName)));
  const std::string_view fault = NameFault(State.OutputName);
  if (!fault.empty()) {
    std::string hint = "qv27: the name ";
    if (!State.OutputName.empty()) hint.append(ShownName(State.OutputName)).append(" ");
    hint.append("from the headers ").append(fault);
    ReportError(ErrorCode::kCreationFailed, {}, ErrorHint{hint});
  }
}

// The first header's DDMMYY, converted year, month, day; error 17 for a pair that
// is not a number or a date the calendar does not have.
void WorkOutFileStamp() {
  int32_t pairs[3];
  const int order[3] = {4, 2, 0};  // year, month, day
  for (int i = 0; i < 3; ++i) {
    pairs[i] = TextToLong(State.FirstDateText.data() + order[i], 2);
    if (pairs[i] == kNotANumber) ReportError(ErrorCode::kBadDate);
  }
  // A pair that reads as a number may still be no date: a negative year, a month 13,
  // a day 0 or 31 February would give a made-up stamp.
  if (pairs[0] < 0) ReportError(ErrorCode::kBadDate);
  int year = pairs[0] >= 80 ? 1900 + pairs[0] : 2000 + pairs[0];
  if (!IsRealDate(year, pairs[1], pairs[2])) ReportError(ErrorCode::kBadDate);
  State.DateRecord = DateParts{year, pairs[1], pairs[2], 0, 0, 0};
  State.FileStamp = PackStamp(State.DateRecord);
  State.FileStampWorkedOut = true;
}

// The reach of every block, from its header to the next header in the text, was
// tabled with the block; the loads are cut to TextBuffer.
void WorkOutLoadLengths() {
  const uint32_t n_total = State.HeadersFound;
  for (uint32_t n = 1; n <= n_total; ++n) {
    State.LoadLength[n] =
        static_cast<uint16_t>(std::min<int64_t>(State.TextReach[n], kTextBufferSize));
  }
  uint32_t others = 0;
  for (uint32_t n = 1; n < n_total; ++n) others += State.EncodedLength[n];
  int32_t last_bytes = State.DataSize - static_cast<int32_t>(others / 4 * 3);
  State.EncodedLength[n_total] = static_cast<uint32_t>(CharsOfBytes(last_bytes));
}

[[noreturn]] void FailBlock() {
  State.CrcFailed = true;
  ReportError(ErrorCode::kCrcFailure, State.BlockNumber);
}

// Where each block loaded into TextBuffer ends, by block number.
using BlockEnds = std::array<uint16_t, kMaxBlocks + 2>;

// Loads whole blocks in number order, at least one, while their text fits
// TextBuffer and their bytes fit RawBuffer. Returns where each loaded block ends.
void LoadPass(BlockEnds& block_end) {
  uint32_t pass_chars = 0;
  uint16_t loaded_to = 0;  // TextBuffer holds the pass's text up to here
  const uint32_t first = State.BlocksLoaded + 1;
  while (State.BlocksLoaded < State.HeadersFound) {
    uint32_t n = State.BlocksLoaded + 1;
    uint32_t chars = pass_chars + State.EncodedLength[n];
    if (n != first && (loaded_to + State.LoadLength[n] > kTextBufferSize ||
                       chars / kGroupChars * kGroupBytes > kRawBufferSize)) {
      break;
    }
    State.BlocksLoaded = n;
    pass_chars = chars;
    State.ChunkLength = State.LoadLength[n];
    ReadText(State.HeaderOffset[n], State.TextBuffer.data() + loaded_to, State.ChunkLength);
    State.WindowStart[n] = static_cast<uint16_t>(loaded_to + kDataStart);
    loaded_to = static_cast<uint16_t>(loaded_to + State.ChunkLength);
    block_end[n] = loaded_to;
  }
  State.PassBytes = static_cast<uint16_t>(pass_chars / kGroupChars * kGroupBytes);
}

// Decodes block n from ScanPos up to end into RawBuffer at RawPos: true when it is
// whole and passes its checksum, as it stands or cleaned.
bool DecodeBlock(uint16_t n, size_t end, size_t* produced) {
  const BlockPlace place{State.HeaderOffset[n], State.TextReach[n], State.EncodedLength[n]};
  uint8_t* out = State.RawBuffer.data() + State.RawPos;
  return DecodeLoadedBlock(place, State.ScanPos - kDataStart, end, State.HeaderCrc[n], out,
                           produced);
}

// Decodes block BlockNumber from ScanPos into RawBuffer at RawPos and tests its
// checksum; false for a block that ends early or fails its checksum.
bool DecodeAndCheckBlock(const BlockEnds& block_end) {
  const uint16_t n = State.BlockNumber;
  WriteText(LongToText(n, kProgressWidth));
  // The set checks keep every block within RawBuffer; this guard keeps the write
  // there even if they did not.
  const uint32_t most_bytes =
      (State.EncodedLength[n] + kGroupChars - 1) / kGroupChars * kGroupBytes;
  if (State.RawPos + most_bytes > kRawBufferSize) FailBlock();
  size_t produced = 0;
  const bool passes = DecodeBlock(n, block_end[n], &produced);
  // The block's payload for its checksum: the BlockBytes that end at RawPos.
  State.BlockBytes = static_cast<uint16_t>(produced);
  State.RawPos = static_cast<uint16_t>(State.RawPos + produced);
  return passes;
}

// A block failed: the file's recovery blocks rebuild it (and any other that fails)
// when there are any; otherwise, or with too few of them, the run ends in the
// checksum error of this block, as without them.
void RebuildOrFail() {
  if (HasRecoveryHeaders()) {
    const uint16_t failing = State.BlockNumber;
    if (PlanRebuild(true) != RebuildPlan::kTooFew) {
      RebuildFile(failing);
      return;
    }
    State.BlockNumber = failing;
    State.CrcFailed = true;
    const std::string more = RecoveryShortLine();
    ReportError(ErrorCode::kCrcFailure, std::to_string(failing),
                ErrorHint{.console = more, .mirror = more});
  }
  FailBlock();
}

// Writes the pass's bytes, the last pass cut to the size the headers state.
void WritePass() {
  if (State.BlockNumber > State.HeadersFound) {
    State.PassBytes = static_cast<uint16_t>(State.DataSize - State.BytesDone);
  }
  if (!Os().Write(State.OutputFile, State.RawBuffer.data(), State.PassBytes)) {
    StopOnIoFailure(IoStep::kWrite, State.OutputName);
  }
  if (State.KnownCrc) {
    State.OutputCrc = FileCrcUpdate(State.OutputCrc, State.RawBuffer.data(), State.PassBytes);
  }
  State.BytesDone += State.PassBytes;
}

void DecodePasses() {
  State.BlockNumber = 1;
  State.BlocksLoaded = 0;
  State.BytesDone = 0;
  State.OutputCrc = 0;
  BlockEnds block_end{};
  do {
    State.RawPos = 0;
    State.PassBytes = 0;
    // TextBuffer is read only inside the text loaded for this pass, and a pass writes
    // only bytes it decoded (the set checks make the blocks add up to the size), so
    // neither buffer needs clearing.
    State.WindowStart.fill(0);
    LoadPass(block_end);
    for (; State.BlockNumber <= State.BlocksLoaded; ++State.BlockNumber) {
      State.ScanPos = State.WindowStart[State.BlockNumber];
      if (!DecodeAndCheckBlock(block_end)) {
        RebuildOrFail();
        return;
      }
    }
    WritePass();
  } while (State.BytesDone < State.DataSize);
  // Every block passed its 16-bit checksum; the record's CRC-32 checks the whole.
  if (State.KnownCrc && State.OutputCrc != *State.KnownCrc) FailWholeFileCheck(State.LargestTotal);
  if (!Os().Flush(State.OutputFile)) StopOnIoFailure(IoStep::kWrite, State.OutputName);
  State.OutputComplete = true;
}

}  // namespace

void CheckSpaceToDecode(int64_t bytes) {
  // The free space is compared in whole kilobytes, the need rounded up.
  constexpr int64_t kKilobyte = 1024;
  if (Os().FreeSpace() / kKilobyte < (bytes + kKilobyte - 1) / kKilobyte) {
    ReportError(ErrorCode::kNoSpaceToDecode);
  }
}

void DecodeBlocks(const std::optional<FileRecord>& record, const RecordRefusal& refused) {
  CheckSpaceToDecode(State.DataSize);
  SetOutputName();
  // A part's record names the file its parts are joined into, not the part.
  if (record && !record->part) UseRecordForOutput(*record);
  // A record refused for a field out of range is named; one that was damaged is not.
  if (!record && refused.fault != RecordFault::kNone) {
    WriteErrorLine("qv27: the record of " + ShownName(State.OutputName) +
                   " is not used: " + RefusalReason(refused));
  }
  OpenOutputFile();
  DecodeIntoOutput();
}

void DecodeIntoOutput() {
  WorkOutFileStamp();
  WorkOutLoadLengths();
  if (State.OutputJoined && !Os().Seek(State.OutputFile, State.OutputBase)) {
    StopOnIoFailure(IoStep::kSeek, State.OutputName);
  }
  WriteText("\r\n DECODING BLOCK :\r\n");
  if (State.RebuildNeeded) {
    RebuildFile(0);
  } else {
    DecodePasses();
  }
}

void ScanText() {
  OpenText();
  FindBlockIdentifier();
  ScanBlockHeaders();
}

void DecodeFile(size_t i) {
  ForgetRecoveryBlocks();
  TakeFile(i);
  RecordRefusal refused;
  const std::optional<FileRecord> record = TakenFileRecord(&refused);
  // The record's CRC-32 checks every decode of the file.
  State.KnownCrc = record ? record->crc : std::nullopt;
  CheckBlockSet();
  DecodeBlocks(record, refused);
}

void DecodePartOfFile(size_t i, std::optional<uint32_t> crc) {
  ForgetRecoveryBlocks();
  TakeFile(i);
  State.KnownCrc = crc;
  CheckBlockSet();
  DecodeIntoOutput();
}

}  // namespace qv27
