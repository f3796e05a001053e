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
void SetOutputName(const DecodedFile& file) {
  State.OutputName = std::string(LeafName(NameFromField(file.first_header_name)));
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
void WorkOutFileStamp(const DecodedFile& file) {
  int32_t pairs[3];
  const int order[3] = {4, 2, 0};  // year, month, day
  for (int i = 0; i < 3; ++i) {
    pairs[i] = TextToLong(file.first_date_text.data() + order[i], 2);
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
void WorkOutLoadLengths(DecodedFile& file) {
  const uint32_t n_total = file.headers_found;
  for (uint32_t n = 1; n <= n_total; ++n) {
    file.load_length[n] =
        static_cast<uint16_t>(std::min<int64_t>(file.text_reach[n], kTextBufferSize));
  }
  uint32_t others = 0;
  for (uint32_t n = 1; n < n_total; ++n) others += file.encoded_length[n];
  int32_t last_bytes = State.DataSize - static_cast<int32_t>(others / 4 * 3);
  file.encoded_length[n_total] = static_cast<uint32_t>(CharsOfBytes(last_bytes));
}

[[noreturn]] void FailBlock() {
  State.CrcFailed = true;
  ReportError(ErrorCode::kCrcFailure, State.BlockNumber);
}

// Where each block loaded into TextBuffer ends, by block number.
using BlockEnds = std::array<uint16_t, kMaxBlocks + 2>;

// Loads whole blocks in number order, at least one, while their text fits
// TextBuffer and their bytes fit RawBuffer. Returns where each loaded block ends.
void LoadPass(TextState& text, DecodedFile& file, BlockEnds& block_end) {
  uint32_t pass_chars = 0;
  uint16_t loaded_to = 0;  // TextBuffer holds the pass's text up to here
  const uint32_t first = file.blocks_loaded + 1;
  while (file.blocks_loaded < file.headers_found) {
    uint32_t n = file.blocks_loaded + 1;
    uint32_t chars = pass_chars + file.encoded_length[n];
    if (n != first && (loaded_to + file.load_length[n] > kTextBufferSize ||
                       chars / kGroupChars * kGroupBytes > kRawBufferSize)) {
      break;
    }
    file.blocks_loaded = n;
    pass_chars = chars;
    State.ChunkLength = file.load_length[n];
    ReadText(text, file.header_offset[n], State.TextBuffer.data() + loaded_to, State.ChunkLength);
    file.window_start[n] = static_cast<uint16_t>(loaded_to + kDataStart);
    loaded_to = static_cast<uint16_t>(loaded_to + State.ChunkLength);
    block_end[n] = loaded_to;
  }
  file.pass_bytes = static_cast<uint16_t>(pass_chars / kGroupChars * kGroupBytes);
}

// Decodes block n, whose data starts at its window_start in TextBuffer, up to end into
// RawBuffer at RawPos: true when it is whole and passes its checksum, as it stands or
// cleaned.
bool DecodeBlock(const FoundBlocks& found, const DecodedFile& file, uint16_t n, size_t end,
                 size_t* produced) {
  const BlockPlace place{file.header_offset[n], file.text_reach[n], file.encoded_length[n]};
  uint8_t* out = State.RawBuffer.data() + State.RawPos;
  return DecodeLoadedBlock(found, place, file.window_start[n] - kDataStart, end, file.header_crc[n],
                           out, produced);
}

// Decodes block BlockNumber into RawBuffer at RawPos and tests its
// checksum; false for a block that ends early or fails its checksum.
bool DecodeAndCheckBlock(const FoundBlocks& found, const DecodedFile& file,
                         const BlockEnds& block_end) {
  const uint16_t n = State.BlockNumber;
  WriteText(LongToText(n, kProgressWidth));
  // The set checks keep every block within RawBuffer; this guard keeps the write
  // there even if they did not.
  const uint32_t most_bytes =
      (file.encoded_length[n] + kGroupChars - 1) / kGroupChars * kGroupBytes;
  if (State.RawPos + most_bytes > kRawBufferSize) FailBlock();
  size_t produced = 0;
  const bool passes = DecodeBlock(found, file, n, block_end[n], &produced);
  // The block's payload for its checksum: the BlockBytes that end at RawPos.
  State.BlockBytes = static_cast<uint16_t>(produced);
  State.RawPos = static_cast<uint16_t>(State.RawPos + produced);
  return passes;
}

// A block failed: the file's recovery blocks rebuild it (and any other that fails)
// when there are any; otherwise, or with too few of them, the run ends in the
// checksum error of this block, as without them.
void RebuildOrFail(DecoderState& decoder) {
  if (HasRecoveryHeaders(decoder.found)) {
    const uint16_t failing = State.BlockNumber;
    if (PlanRebuild(decoder, true) != RebuildPlan::kTooFew) {
      RebuildFile(decoder, failing);
      return;
    }
    State.BlockNumber = failing;
    State.CrcFailed = true;
    const std::string more = RecoveryShortLine(decoder.recovery);
    ReportError(ErrorCode::kCrcFailure, std::to_string(failing),
                ErrorHint{.console = more, .mirror = more});
  }
  FailBlock();
}

// Writes the pass's bytes, the last pass cut to the size the headers state.
void WritePass(DecodedFile& file) {
  if (State.BlockNumber > file.headers_found) {
    file.pass_bytes = static_cast<uint16_t>(State.DataSize - State.BytesDone);
  }
  WriteOutput(State.RawBuffer.data(), file.pass_bytes);
  if (file.known_crc) {
    file.output_crc = FileCrcUpdate(file.output_crc, State.RawBuffer.data(), file.pass_bytes);
  }
  State.BytesDone += file.pass_bytes;
}

void DecodePasses(DecoderState& decoder) {
  DecodedFile& file = decoder.file;
  State.BlockNumber = 1;
  file.blocks_loaded = 0;
  State.BytesDone = 0;
  file.output_crc = 0;
  BlockEnds block_end{};
  do {
    State.RawPos = 0;
    file.pass_bytes = 0;
    // TextBuffer is read only inside the text loaded for this pass, and a pass writes
    // only bytes it decoded (the set checks make the blocks add up to the size), so
    // neither buffer needs clearing.
    file.window_start.fill(0);
    LoadPass(*decoder.found.text, file, block_end);
    for (; State.BlockNumber <= file.blocks_loaded; ++State.BlockNumber) {
      if (!DecodeAndCheckBlock(decoder.found, file, block_end)) {
        RebuildOrFail(decoder);
        return;
      }
    }
    WritePass(file);
  } while (State.BytesDone < State.DataSize);
  // Every block passed its 16-bit checksum; the record's CRC-32 checks the whole.
  if (file.known_crc && file.output_crc != *file.known_crc) FailWholeFileCheck(file.largest_total);
  FlushOutput();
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

void DecodeBlocks(DecoderState& decoder, const std::optional<FileRecord>& record,
                  const RecordRefusal& refused) {
  CheckSpaceToDecode(State.DataSize);
  SetOutputName(decoder.file);
  // A part's record names the file its parts are joined into, not the part.
  if (record && !record->part) UseRecordForOutput(*record);
  // A record refused for a field out of range is named; one that was damaged is not.
  if (!record && refused.fault != RecordFault::kNone) {
    WriteErrorLine("qv27: the record of " + ShownName(State.OutputName) +
                   " is not used: " + RefusalReason(refused));
  }
  OpenOutputFile();
  DecodeIntoOutput(decoder);
}

void DecodeIntoOutput(DecoderState& decoder) {
  DecodedFile& file = decoder.file;
  WorkOutFileStamp(file);
  WorkOutLoadLengths(file);
  if (file.output_joined) SeekOutput(file.output_base);
  WriteText("\r\n DECODING BLOCK :\r\n");
  if (file.rebuild_needed) {
    RebuildFile(decoder, 0);
  } else {
    DecodePasses(decoder);
  }
}

void ScanText(DecoderState& decoder) {
  OpenText(*decoder.scan.text);
  FindBlockIdentifier(decoder.scan);
  ScanBlockHeaders(decoder.scan, decoder.found);
}

void DecodeFile(DecoderState& decoder, size_t i) {
  DecodedFile& file = decoder.file;
  ForgetRecoveryBlocks(decoder.recovery);
  TakeFile(decoder.found, file, i);
  RecordRefusal refused;
  const std::optional<FileRecord> record = TakenFileRecord(decoder.found, file, &refused);
  // The record's CRC-32 checks every decode of the file.
  file.known_crc = record ? record->crc : std::nullopt;
  CheckBlockSet(decoder);
  DecodeBlocks(decoder, record, refused);
}

void DecodePartOfFile(DecoderState& decoder, size_t i, std::optional<uint32_t> crc) {
  ForgetRecoveryBlocks(decoder.recovery);
  TakeFile(decoder.found, decoder.file, i);
  decoder.file.known_crc = crc;
  CheckBlockSet(decoder);
  DecodeIntoOutput(decoder);
}

}  // namespace qv27
