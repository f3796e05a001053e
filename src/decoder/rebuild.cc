#include "decoder/rebuild.h"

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
#include "format/record.h"
#include "format/recovery.h"
#include "format/tables.h"

namespace qv27 {
namespace {

uint32_t PayloadBytes() { return State.BlockChars / kGroupChars * kGroupBytes; }

// The characters block n carries, and the bytes of its checksum (whole groups).
uint32_t CharsOf(const DecodedFile& file, uint32_t n) {
  if (n < file.largest_total) return State.BlockChars;
  const int64_t last = State.DataSize - static_cast<int64_t>(n - 1) * PayloadBytes();
  return static_cast<uint32_t>(CharsOfBytes(last));
}

// The bytes of block n that the file holds.
uint32_t BytesOf(uint32_t n) {
  const int64_t left = State.DataSize - static_cast<int64_t>(n - 1) * PayloadBytes();
  return static_cast<uint32_t>(std::min<int64_t>(left, PayloadBytes()));
}

// Decodes block n, if it has a header, into out: true when it passes its checksum.
bool DecodeDataBlock(const FoundBlocks& found, const DecodedFile& file, uint32_t n, uint8_t* out) {
  size_t produced = 0;
  return file.copy_count[n] != 0 &&
         DecodeCopy(found, file.header_offset[n], file.text_reach[n], CharsOf(file, n),
                    file.header_crc[n], out, &produced);
}

// Where block n starts in the output.
int64_t PlaceOf(const DecodedFile& file, uint32_t n) {
  return file.output_base + static_cast<int64_t>(n - 1) * PayloadBytes();
}

// Decodes every data block, tables the lost ones and the runs' CRC-32s, and adds the
// others to the sums (while the recovery blocks can still rebuild the lost ones); with
// write, also writes those at their places in the output.
void ReadDataBlocks(const FoundBlocks& found, RecoveryBlocks& recovery, const DecodedFile& file,
                    int usable, bool write) {
  recovery.lost_count = 0;
  recovery.run_crc.fill(0);
  recovery.run_length.fill(0);
  uint8_t* block = State.RawBuffer.data();
  int64_t at = -1;  // where the output stands, when known
  for (uint32_t n = 1; n <= file.largest_total; ++n) {
    if (!DecodeDataBlock(found, file, n, block)) {
      if (recovery.lost_count < kMaxRecoveryBlocks)
        recovery.lost[recovery.lost_count] = static_cast<int>(n);
      ++recovery.lost_count;
      continue;
    }
    if (recovery.lost_count > usable) continue;  // too few: the rest is only counted
    if (write) {
      if (PlaceOf(file, n) != at) SeekOutput(PlaceOf(file, n));
      WriteOutput(block, BytesOf(n));
      at = PlaceOf(file, n) + BytesOf(n);
    }
    if (file.known_crc) {
      recovery.run_crc[recovery.lost_count] =
          FileCrcUpdate(recovery.run_crc[recovery.lost_count], block, BytesOf(n));
      recovery.run_length[recovery.lost_count] += BytesOf(n);
    }
    std::array<uint8_t, kMaxRecoveryBlocks> factor{};
    std::array<uint8_t*, kMaxRecoveryBlocks> rows{};
    int count = 0;
    for (int j = 1; j <= kMaxRecoveryBlocks; ++j) {
      if (!recovery.usable[j]) continue;
      factor[count] = RecoveryCoefficient(j, static_cast<int>(n));
      rows[count++] = recovery.sums[j - 1].data();
    }
    MultiplyAddRows(factor.data(), rows.data(), count, block, BytesOf(n));
  }
}

// Rebuilds lost block s from the chosen recovery blocks into out (a whole payload):
// false when it left a header and does not match its checksum.
bool RebuildBlock(const RecoveryBlocks& recovery, const DecodedFile& file, int s, uint8_t* out) {
  const int m = recovery.lost_count;
  std::fill(out, out + PayloadBytes(), uint8_t{0});
  for (int t = 0; t < m; ++t) {
    MultiplyAdd(recovery.factors[static_cast<size_t>(s) * m + t],
                recovery.sums[recovery.chosen[t] - 1].data(), out, PayloadBytes());
  }
  const auto n = static_cast<uint32_t>(recovery.lost[s]);
  const uint32_t checked = CharsOf(file, n) / kGroupChars * kGroupBytes;
  return file.copy_count[n] == 0 || CrcUpdate(0, out, checked) == file.header_crc[n];
}

// Rebuilds every lost block from the chosen recovery blocks, one at a time in
// RawBuffer: false when one that left a header does not match its checksum. With the
// record's CRC-32, also whether the whole file then has it. *rebuilt_crc is the CRC-32
// of the rebuilt blocks, which tells one rebuild from another.
bool RebuiltBlocksPass(RecoveryBlocks& recovery, const DecodedFile& file, uint32_t* rebuilt_crc) {
  uint8_t* block = State.RawBuffer.data();
  uint32_t crc = recovery.run_crc[0];
  *rebuilt_crc = 0;
  recovery.rebuilt_written = false;
  for (int s = 0; s < recovery.lost_count; ++s) {
    if (!RebuildBlock(recovery, file, s, block)) return false;
    const uint32_t bytes = BytesOf(static_cast<uint32_t>(recovery.lost[s]));
    if (recovery.passing_written) {
      SeekOutput(PlaceOf(file, static_cast<uint32_t>(recovery.lost[s])));
      WriteOutput(block, bytes);
    }
    const uint32_t block_crc = FileCrcUpdate(0, block, bytes);
    *rebuilt_crc = Crc32Combine(*rebuilt_crc, block_crc, bytes);
    if (file.known_crc) {
      crc = Crc32Combine(crc, block_crc, bytes);
      crc = Crc32Combine(crc, recovery.run_crc[s + 1], recovery.run_length[s + 1]);
    }
  }
  const bool passes = !file.known_crc || crc == *file.known_crc;
  recovery.rebuilt_written = recovery.passing_written && passes;
  recovery.written_choice = recovery.chosen;
  return passes;
}

// How many usable recovery blocks outside the choice (the spares) agree with the
// rebuilt blocks: each is, byte for byte, what they and the blocks that passed give. TextBuffer
// holds the difference while the rebuilt blocks are made again one by one.
int AgreeingSpares(const RecoveryBlocks& recovery, const DecodedFile& file) {
  static_assert(kLargestBlockBytes <= kTextBufferSize, "TextBuffer holds a block's payload");
  uint8_t* rest = State.TextBuffer.data();
  uint8_t* block = State.RawBuffer.data();
  const int* const first = recovery.chosen.data();
  const int* const end = first + recovery.lost_count;
  int agreeing = 0;
  for (int j = 1; j <= kMaxRecoveryBlocks; ++j) {
    if (!recovery.usable[j] || std::find(first, end, j) != end) continue;
    std::copy(recovery.sums[j - 1].begin(), recovery.sums[j - 1].begin() + PayloadBytes(), rest);
    for (int s = 0; s < recovery.lost_count; ++s) {
      RebuildBlock(recovery, file, s, block);
      MultiplyAdd(RecoveryCoefficient(j, recovery.lost[s]), block, rest, PayloadBytes());
    }
    if (std::all_of(rest, rest + PayloadBytes(), [](uint8_t b) { return b == 0; })) ++agreeing;
  }
  return agreeing;
}

bool EveryLostBlockHasAHeader(const RecoveryBlocks& recovery, const DecodedFile& file) {
  for (int s = 0; s < recovery.lost_count; ++s) {
    if (file.copy_count[recovery.lost[s]] == 0) return false;
  }
  return true;
}

// The choices of lost_count usable recovery blocks, the first ones first: calls
// take(chosen) for each until it returns true.
template <typename Take>
void EachChoice(RecoveryBlocks& recovery, Take take) {
  std::array<int, kMaxRecoveryBlocks> numbers{};  // the usable recovery numbers
  int k = 0;
  for (int j = 1; j <= kMaxRecoveryBlocks; ++j) {
    if (recovery.usable[j]) numbers[k++] = j;
  }
  const int m = recovery.lost_count;
  std::array<int, kMaxRecoveryBlocks> pick{};  // indexes into numbers, rising
  for (int t = 0; t < m; ++t) pick[t] = t;
  for (;;) {
    for (int t = 0; t < m; ++t) recovery.chosen[t] = numbers[pick[t]];
    if (take()) return;
    // The next choice in order: the last index that can still rise rises, and those
    // behind it follow it.
    int t = m - 1;
    while (t >= 0 && pick[t] == k - m + t) --t;
    if (t < 0) return;
    ++pick[t];
    for (int u = t + 1; u < m; ++u) pick[u] = pick[u - 1] + 1;
  }
}

// Whether the chosen recovery blocks rebuild the lost ones so that the blocks' headers
// pass (and the CRC-32 when the record gives it), with the rebuilt blocks' CRC-32.
bool ChoicePasses(RecoveryBlocks& recovery, const DecodedFile& file, uint32_t* rebuilt_crc) {
  return RebuildFactors(recovery.lost.data(), recovery.chosen.data(), recovery.lost_count,
                        recovery.factors.data()) &&
         RebuiltBlocksPass(recovery, file, rebuilt_crc);
}

// With the record's CRC-32, the first choice whose rebuild has it is taken. Without
// it, a rebuild that every spare recovery block agrees with (and there is one at
// least): then all the usable ones are of one piece, whichever were chosen, and a
// recovery block of another version or of zeros among them is never mixed in. One
// spare agreeing is not enough: a mix of another version's blocks and this one's
// agrees with one by chance, and of many choices tried one would. Else, when every
// lost block left a header, the one rebuild whose blocks pass their headers'
// checksums, if no other choice gives another that passes.
RebuildPlan TryChoices(RecoveryBlocks& recovery, const DecodedFile& file) {
  uint32_t crc = 0;
  if (file.known_crc) {
    bool found = false;
    EachChoice(recovery, [&] { return found = ChoicePasses(recovery, file, &crc); });
    return found ? RebuildPlan::kRebuilt : RebuildPlan::kFailed;
  }
  const int spares = recovery.found_count - recovery.lost_count;
  bool confirmed = false;
  int passing = 0;  // distinct rebuilds that pass the headers, counted up to two
  uint32_t passing_crc = 0;
  std::array<int, kMaxRecoveryBlocks> passing_choice{};
  EachChoice(recovery, [&] {
    if (!ChoicePasses(recovery, file, &crc)) return false;
    if (spares > 0 && AgreeingSpares(recovery, file) == spares) return confirmed = true;
    if (passing == 0) {
      passing = 1;
      passing_crc = crc;
      passing_choice = recovery.chosen;
    } else if (crc != passing_crc) {
      passing = 2;
    }
    return false;
  });
  if (confirmed) return RebuildPlan::kRebuilt;
  if (!EveryLostBlockHasAHeader(recovery, file)) return RebuildPlan::kUnchecked;
  if (passing != 1) return RebuildPlan::kFailed;
  recovery.chosen = passing_choice;
  RebuildFactors(recovery.lost.data(), recovery.chosen.data(), recovery.lost_count,
                 recovery.factors.data());
  return RebuildPlan::kRebuilt;
}

std::string LostList(const RecoveryBlocks& recovery) {
  std::string list;
  for (int s = 0; s < std::min(recovery.lost_count, kMaxRecoveryBlocks); ++s) {
    list += (s == 0 ? "" : ", ") + std::to_string(recovery.lost[s]);
  }
  return list;
}

}  // namespace

bool HasRecoveryHeaders(const FoundBlocks& found) { return RecoveryHeaderCount(found) != 0; }

void ForgetRecoveryBlocks(RecoveryBlocks& recovery) { recovery.usable_count.reset(); }

int UsableRecoveryBlocks(DecoderState& decoder) {
  RecoveryBlocks& recovery = decoder.recovery;
  const FoundBlocks& found = decoder.found;
  const DecodedFile& file = decoder.file;
  if (recovery.usable_count) return *recovery.usable_count;
  recovery.usable.fill(false);
  recovery.usable_count = 0;
  int total = 0;
  for (size_t k = 0; k < RecoveryHeaderCount(found); ++k) {
    const RecoveryHeader h = RecoveryHeaderAt(found, k);
    if (h.size != State.DataSize || h.date != file.first_date_text || h.chars != State.BlockChars) {
      continue;
    }
    if (total == 0 && h.total >= 1 && h.total <= kMaxRecoveryBlocks) total = h.total;
    if (h.total != total || h.number < 1 || h.number > total || recovery.usable[h.number]) continue;
    size_t produced = 0;
    if (DecodeCopy(found, h.offset, h.reach, State.BlockChars, h.crc,
                   recovery.sums[h.number - 1].data(), &produced) &&
        produced == PayloadBytes()) {
      recovery.usable[h.number] = true;
      ++*recovery.usable_count;
    }
  }
  return *recovery.usable_count;
}

RebuildPlan PlanRebuild(DecoderState& decoder, bool write_passing) {
  RecoveryBlocks& recovery = decoder.recovery;
  DecodedFile& file = decoder.file;
  recovery.found_count = UsableRecoveryBlocks(decoder);
  recovery.usable_count.reset();  // the sums are used up
  ReadDataBlocks(decoder.found, recovery, file, recovery.found_count, write_passing);
  recovery.passing_written = write_passing && recovery.lost_count <= recovery.found_count;
  recovery.rebuilt_written = false;
  if (recovery.lost_count > recovery.found_count) {
    recovery.outcome = RebuildPlan::kTooFew;
  } else if (recovery.lost_count == 0) {
    // Read as a whole, every block may pass after all: then nothing is rebuilt.
    recovery.outcome = !file.known_crc || recovery.run_crc[0] == *file.known_crc
                           ? RebuildPlan::kRebuilt
                           : RebuildPlan::kFailed;
  } else {
    recovery.outcome = TryChoices(recovery, file);
  }
  return recovery.outcome;
}

std::string RecoveryShortLine(const RecoveryBlocks& recovery) {
  return "  " + std::to_string(recovery.found_count) +
         (recovery.found_count == 1 ? " RECOVERY BLOCK FOUND, " : " RECOVERY BLOCKS FOUND, ") +
         std::to_string(recovery.lost_count - recovery.found_count) + " MORE NEEDED\r\n";
}

std::string RebuildUncheckedLine(const RecoveryBlocks& recovery) {
  return std::string("qv27: the rebuild of ") + (recovery.lost_count == 1 ? "block " : "blocks ") +
         LostList(recovery) +
         " could not be checked: no record gives the file's CRC-32, and no spare recovery "
         "block confirms it";
}

namespace {

// A block that passed, decoded once more (the plan did not keep it) and written.
void WritePassingBlock(const FoundBlocks& found, const DecodedFile& file, uint32_t n,
                       uint8_t* block) {
  if (!DecodeDataBlock(found, file, n, block)) {
    State.BlockNumber = static_cast<uint16_t>(n);
    State.CrcFailed = true;
    ReportError(ErrorCode::kCrcFailure, n);
  }
  WriteOutput(block, BytesOf(n));
}

// Lost block s rebuilt and written (at its place, when the passing blocks are at theirs),
// unless the check of the choice wrote it already.
void WriteRebuiltBlock(const RecoveryBlocks& recovery, const DecodedFile& file, int s,
                       uint8_t* block, bool written) {
  if (written) return;
  const auto n = static_cast<uint32_t>(recovery.lost[s]);
  RebuildBlock(recovery, file, s, block);
  if (recovery.passing_written) SeekOutput(PlaceOf(file, n));
  WriteOutput(block, BytesOf(n));
}

}  // namespace

void RebuildFile(DecoderState& decoder, uint32_t shown) {
  RecoveryBlocks& recovery = decoder.recovery;
  DecodedFile& file = decoder.file;
  SeekOutput(file.output_base);
  const bool rebuilt_ok = recovery.outcome == RebuildPlan::kRebuilt;
  const bool lost_written =
      recovery.rebuilt_written &&
      std::equal(recovery.chosen.begin(), recovery.chosen.begin() + recovery.lost_count,
                 recovery.written_choice.begin());
  uint8_t* block = State.RawBuffer.data();
  int s = 0;  // the next lost block
  for (uint32_t n = 1; n <= file.largest_total; ++n) {
    if (file.copy_count[n] != 0 && n > shown) {
      WriteText(LongToText(static_cast<int32_t>(n), kProgressWidth));
    }
    if (!rebuilt_ok) continue;
    if (s < recovery.lost_count && static_cast<uint32_t>(recovery.lost[s]) == n) {
      WriteRebuiltBlock(recovery, file, s++, block, lost_written);
    } else if (!recovery.passing_written) {
      WritePassingBlock(decoder.found, file, n, block);
    }
  }
  if (rebuilt_ok && recovery.passing_written) SeekOutput(file.output_base + State.DataSize);
  recovery.passing_written = false;
  recovery.rebuilt_written = false;
  if (!rebuilt_ok) {
    const auto first =
        static_cast<uint32_t>(recovery.lost_count != 0 ? recovery.lost[0] : file.largest_total);
    if (file.known_crc) FailWholeFileCheck(first);
    State.BlockNumber = static_cast<uint16_t>(first);
    State.CrcFailed = true;
    ReportError(ErrorCode::kCrcFailure, first);
  }
  if (recovery.lost_count != 0) {
    WriteText((recovery.lost_count == 1 ? "\r\n  BLOCK " : "\r\n  BLOCKS ") + LostList(recovery) +
              " REBUILT FROM RECOVERY BLOCKS");
  }
  FlushOutput();
  State.BytesDone = State.DataSize;
  State.OutputComplete = true;
}

void FailWholeFileCheck(uint32_t block) {
  State.BlockNumber = static_cast<uint16_t>(block);
  State.CrcFailed = true;
  ReportError(ErrorCode::kCrcFailure, std::to_string(block),
              ErrorHint{"qv27: the whole-file check failed: the decoded bytes do not have the "
                        "CRC-32 that the file's record gives"});
}

}  // namespace qv27
