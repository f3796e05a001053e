#include "decoder/rebuild.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/kernels.h"
#include "core/state.h"
#include "decoder/block_decode.h"
#include "decoder/block_sets.h"
#include "format/record.h"
#include "format/recovery.h"
#include "format/tables.h"

namespace qv27 {
namespace {

using Payload = std::array<uint8_t, kLargestBlockBytes>;

// The usable recovery blocks of the file: their payloads, summed up with the data
// blocks that pass, by recovery number.
std::array<Payload, kMaxRecoveryBlocks> sums;
std::array<bool, kMaxRecoveryBlocks + 1> usable{};
int usable_count = -1;  // not yet worked out for this file

// The plan: the blocks lost (the first kMaxRecoveryBlocks of them by number, and how
// many in all), the recovery blocks chosen and the factors that rebuild the lost ones
// from them, and the CRC-32 and length of each run of whole blocks around the lost
// ones (run r ends at lost block r).
std::array<int, kMaxRecoveryBlocks> lost{};
int lost_count = 0;
int found_count = 0;  // usable recovery blocks
std::array<int, kMaxRecoveryBlocks> chosen{};
std::array<uint8_t, size_t{kMaxRecoveryBlocks} * kMaxRecoveryBlocks> factors{};
std::array<uint32_t, kMaxRecoveryBlocks + 1> run_crc{};
std::array<uint64_t, kMaxRecoveryBlocks + 1> run_length{};
RebuildPlan outcome = RebuildPlan::kFailed;
// The plan wrote the blocks that passed at their places in the output as it read them
// (a rebuild asked for while the output is open): the rebuild writes only the lost ones.
bool passing_written = false;
// With passing_written, the check of a choice also writes the blocks it rebuilds at
// their places: when the choice taken is the one written last, whole, the rebuild
// writes nothing more.
bool rebuilt_written = false;
std::array<int, kMaxRecoveryBlocks> written_choice{};

uint32_t PayloadBytes() { return State.BlockChars / kGroupChars * kGroupBytes; }

// The characters block n carries, and the bytes of its checksum (whole groups).
uint32_t CharsOf(uint32_t n) {
  if (n < State.LargestTotal) return State.BlockChars;
  const int64_t last = State.DataSize - static_cast<int64_t>(n - 1) * PayloadBytes();
  return static_cast<uint32_t>(CharsOfBytes(last));
}

// The bytes of block n that the file holds.
uint32_t BytesOf(uint32_t n) {
  const int64_t left = State.DataSize - static_cast<int64_t>(n - 1) * PayloadBytes();
  return static_cast<uint32_t>(std::min<int64_t>(left, PayloadBytes()));
}

void Write(const uint8_t* data, size_t count) {
  if (!Os().Write(State.OutputFile, data, count)) StopOnIoFailure(IoStep::kWrite, State.OutputName);
}

// Decodes block n, if it has a header, into out: true when it passes its checksum.
bool DecodeDataBlock(uint32_t n, uint8_t* out) {
  size_t produced = 0;
  return State.CopyCount[n] != 0 && DecodeCopy(State.HeaderOffset[n], State.TextReach[n],
                                               CharsOf(n), State.HeaderCrc[n], out, &produced);
}

// Where block n starts in the output.
int64_t PlaceOf(uint32_t n) {
  return State.OutputBase + static_cast<int64_t>(n - 1) * PayloadBytes();
}

void SeekOutput(int64_t place) {
  if (!Os().Seek(State.OutputFile, place)) StopOnIoFailure(IoStep::kSeek, State.OutputName);
}

// Decodes every data block, tables the lost ones and the runs' CRC-32s, and adds the
// others to the sums (while the recovery blocks can still rebuild the lost ones); with
// write, also writes those at their places in the output.
void ReadDataBlocks(int found, bool write) {
  lost_count = 0;
  run_crc.fill(0);
  run_length.fill(0);
  uint8_t* block = State.RawBuffer.data();
  int64_t at = -1;  // where the output stands, when known
  for (uint32_t n = 1; n <= State.LargestTotal; ++n) {
    if (!DecodeDataBlock(n, block)) {
      if (lost_count < kMaxRecoveryBlocks) lost[lost_count] = static_cast<int>(n);
      ++lost_count;
      continue;
    }
    if (lost_count > found) continue;  // too few: the rest is only counted
    if (write) {
      if (PlaceOf(n) != at) SeekOutput(PlaceOf(n));
      Write(block, BytesOf(n));
      at = PlaceOf(n) + BytesOf(n);
    }
    if (State.KnownCrc) {
      run_crc[lost_count] = FileCrcUpdate(run_crc[lost_count], block, BytesOf(n));
      run_length[lost_count] += BytesOf(n);
    }
    std::array<uint8_t, kMaxRecoveryBlocks> factor{};
    std::array<uint8_t*, kMaxRecoveryBlocks> rows{};
    int count = 0;
    for (int j = 1; j <= kMaxRecoveryBlocks; ++j) {
      if (!usable[j]) continue;
      factor[count] = RecoveryCoefficient(j, static_cast<int>(n));
      rows[count++] = sums[j - 1].data();
    }
    MultiplyAddRows(factor.data(), rows.data(), count, block, BytesOf(n));
  }
}

// Rebuilds lost block s from the chosen recovery blocks into out (a whole payload):
// false when it left a header and does not match its checksum.
bool RebuildBlock(int s, uint8_t* out) {
  const int m = lost_count;
  std::fill(out, out + PayloadBytes(), uint8_t{0});
  for (int t = 0; t < m; ++t) {
    MultiplyAdd(factors[static_cast<size_t>(s) * m + t], sums[chosen[t] - 1].data(), out,
                PayloadBytes());
  }
  const auto n = static_cast<uint32_t>(lost[s]);
  const uint32_t checked = CharsOf(n) / kGroupChars * kGroupBytes;
  return State.CopyCount[n] == 0 || CrcUpdate(0, out, checked) == State.HeaderCrc[n];
}

// Rebuilds every lost block from the chosen recovery blocks, one at a time in
// RawBuffer: false when one that left a header does not match its checksum. With the
// record's CRC-32, also whether the whole file then has it. *rebuilt_crc is the CRC-32
// of the rebuilt blocks, which tells one rebuild from another.
bool RebuiltBlocksPass(uint32_t* rebuilt_crc) {
  uint8_t* block = State.RawBuffer.data();
  uint32_t crc = run_crc[0];
  *rebuilt_crc = 0;
  rebuilt_written = false;
  for (int s = 0; s < lost_count; ++s) {
    if (!RebuildBlock(s, block)) return false;
    const uint32_t bytes = BytesOf(static_cast<uint32_t>(lost[s]));
    if (passing_written) {
      SeekOutput(PlaceOf(static_cast<uint32_t>(lost[s])));
      Write(block, bytes);
    }
    const uint32_t block_crc = FileCrcUpdate(0, block, bytes);
    *rebuilt_crc = Crc32Combine(*rebuilt_crc, block_crc, bytes);
    if (State.KnownCrc) {
      crc = Crc32Combine(crc, block_crc, bytes);
      crc = Crc32Combine(crc, run_crc[s + 1], run_length[s + 1]);
    }
  }
  const bool passes = !State.KnownCrc || crc == *State.KnownCrc;
  rebuilt_written = passing_written && passes;
  written_choice = chosen;
  return passes;
}

// How many usable recovery blocks outside the choice (the spares) agree with the
// rebuilt blocks: each is, byte for byte, what they and the blocks that passed give. TextBuffer
// holds the difference while the rebuilt blocks are made again one by one.
int AgreeingSpares() {
  static_assert(kLargestBlockBytes <= kTextBufferSize, "TextBuffer holds a block's payload");
  uint8_t* rest = State.TextBuffer.data();
  uint8_t* block = State.RawBuffer.data();
  const int* const first = chosen.data();
  const int* const end = first + lost_count;
  int agreeing = 0;
  for (int j = 1; j <= kMaxRecoveryBlocks; ++j) {
    if (!usable[j] || std::find(first, end, j) != end) continue;
    std::copy(sums[j - 1].begin(), sums[j - 1].begin() + PayloadBytes(), rest);
    for (int s = 0; s < lost_count; ++s) {
      RebuildBlock(s, block);
      MultiplyAdd(RecoveryCoefficient(j, lost[s]), block, rest, PayloadBytes());
    }
    if (std::all_of(rest, rest + PayloadBytes(), [](uint8_t b) { return b == 0; })) ++agreeing;
  }
  return agreeing;
}

bool EveryLostBlockHasAHeader() {
  for (int s = 0; s < lost_count; ++s) {
    if (State.CopyCount[lost[s]] == 0) return false;
  }
  return true;
}

// The choices of lost_count usable recovery blocks, the first ones first: calls
// take(chosen) for each until it returns true.
template <typename Take>
void EachChoice(Take take) {
  std::array<int, kMaxRecoveryBlocks> numbers{};  // the usable recovery numbers
  int k = 0;
  for (int j = 1; j <= kMaxRecoveryBlocks; ++j) {
    if (usable[j]) numbers[k++] = j;
  }
  const int m = lost_count;
  std::array<int, kMaxRecoveryBlocks> pick{};  // indexes into numbers, rising
  for (int t = 0; t < m; ++t) pick[t] = t;
  for (;;) {
    for (int t = 0; t < m; ++t) chosen[t] = numbers[pick[t]];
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
bool ChoicePasses(uint32_t* rebuilt_crc) {
  return RebuildFactors(lost.data(), chosen.data(), lost_count, factors.data()) &&
         RebuiltBlocksPass(rebuilt_crc);
}

// With the record's CRC-32, the first choice whose rebuild has it is taken. Without
// it, a rebuild that every spare recovery block agrees with (and there is one at
// least): then all the usable ones are of one piece, whichever were chosen, and a
// recovery block of another version or of zeros among them is never mixed in. One
// spare agreeing is not enough: a mix of another version's blocks and this one's
// agrees with one by chance, and of many choices tried one would. Else, when every
// lost block left a header, the one rebuild whose blocks pass their headers'
// checksums, if no other choice gives another that passes.
RebuildPlan TryChoices() {
  uint32_t crc = 0;
  if (State.KnownCrc) {
    bool found = false;
    EachChoice([&] { return found = ChoicePasses(&crc); });
    return found ? RebuildPlan::kRebuilt : RebuildPlan::kFailed;
  }
  const int spares = found_count - lost_count;
  bool confirmed = false;
  int passing = 0;  // distinct rebuilds that pass the headers, counted up to two
  uint32_t passing_crc = 0;
  std::array<int, kMaxRecoveryBlocks> passing_choice{};
  EachChoice([&] {
    if (!ChoicePasses(&crc)) return false;
    if (spares > 0 && AgreeingSpares() == spares) return confirmed = true;
    if (passing == 0) {
      passing = 1;
      passing_crc = crc;
      passing_choice = chosen;
    } else if (crc != passing_crc) {
      passing = 2;
    }
    return false;
  });
  if (confirmed) return RebuildPlan::kRebuilt;
  if (!EveryLostBlockHasAHeader()) return RebuildPlan::kUnchecked;
  if (passing != 1) return RebuildPlan::kFailed;
  chosen = passing_choice;
  RebuildFactors(lost.data(), chosen.data(), lost_count, factors.data());
  return RebuildPlan::kRebuilt;
}

std::string LostList() {
  std::string list;
  for (int s = 0; s < std::min(lost_count, kMaxRecoveryBlocks); ++s) {
    list += (s == 0 ? "" : ", ") + std::to_string(lost[s]);
  }
  return list;
}

}  // namespace

bool HasRecoveryHeaders() { return RecoveryHeaderCount() != 0; }

void ForgetRecoveryBlocks() { usable_count = -1; }

int UsableRecoveryBlocks() {
  if (usable_count >= 0) return usable_count;
  usable.fill(false);
  usable_count = 0;
  int total = 0;
  for (size_t k = 0; k < RecoveryHeaderCount(); ++k) {
    const RecoveryHeader h = RecoveryHeaderAt(k);
    if (h.size != State.DataSize || h.date != State.FirstDateText || h.chars != State.BlockChars) {
      continue;
    }
    if (total == 0 && h.total >= 1 && h.total <= kMaxRecoveryBlocks) total = h.total;
    if (h.total != total || h.number < 1 || h.number > total || usable[h.number]) continue;
    size_t produced = 0;
    if (DecodeCopy(h.offset, h.reach, State.BlockChars, h.crc, sums[h.number - 1].data(),
                   &produced) &&
        produced == PayloadBytes()) {
      usable[h.number] = true;
      ++usable_count;
    }
  }
  return usable_count;
}

RebuildPlan PlanRebuild(bool write_passing) {
  found_count = UsableRecoveryBlocks();
  usable_count = -1;  // the sums are used up
  ReadDataBlocks(found_count, write_passing);
  passing_written = write_passing && lost_count <= found_count;
  rebuilt_written = false;
  if (lost_count > found_count) {
    outcome = RebuildPlan::kTooFew;
  } else if (lost_count == 0) {
    // Read as a whole, every block may pass after all: then nothing is rebuilt.
    outcome = !State.KnownCrc || run_crc[0] == *State.KnownCrc ? RebuildPlan::kRebuilt
                                                               : RebuildPlan::kFailed;
  } else {
    outcome = TryChoices();
  }
  return outcome;
}

std::string RecoveryShortLine() {
  return "  " + std::to_string(found_count) +
         (found_count == 1 ? " RECOVERY BLOCK FOUND, " : " RECOVERY BLOCKS FOUND, ") +
         std::to_string(lost_count - found_count) + " MORE NEEDED\r\n";
}

std::string RebuildUncheckedLine() {
  return std::string("qv27: the rebuild of ") + (lost_count == 1 ? "block " : "blocks ") +
         LostList() +
         " could not be checked: no record gives the file's CRC-32, and no spare recovery "
         "block confirms it";
}

namespace {

// A block that passed, decoded once more (the plan did not keep it) and written.
void WritePassingBlock(uint32_t n, uint8_t* block) {
  if (!DecodeDataBlock(n, block)) {
    State.BlockNumber = static_cast<uint16_t>(n);
    State.CrcFailed = true;
    ReportError(ErrorCode::kCrcFailure, n);
  }
  Write(block, BytesOf(n));
}

// Lost block s rebuilt and written (at its place, when the passing blocks are at theirs),
// unless the check of the choice wrote it already.
void WriteRebuiltBlock(int s, uint8_t* block, bool written) {
  if (written) return;
  const auto n = static_cast<uint32_t>(lost[s]);
  RebuildBlock(s, block);
  if (passing_written) SeekOutput(PlaceOf(n));
  Write(block, BytesOf(n));
}

}  // namespace

void RebuildFile(uint32_t shown) {
  if (!Os().Seek(State.OutputFile, State.OutputBase)) {
    StopOnIoFailure(IoStep::kSeek, State.OutputName);
  }
  const bool rebuilt_ok = outcome == RebuildPlan::kRebuilt;
  const bool lost_written =
      rebuilt_written &&
      std::equal(chosen.begin(), chosen.begin() + lost_count, written_choice.begin());
  uint8_t* block = State.RawBuffer.data();
  int s = 0;  // the next lost block
  for (uint32_t n = 1; n <= State.LargestTotal; ++n) {
    if (State.CopyCount[n] != 0 && n > shown) {
      WriteText(LongToText(static_cast<int32_t>(n), kProgressWidth));
    }
    if (!rebuilt_ok) continue;
    if (s < lost_count && static_cast<uint32_t>(lost[s]) == n) {
      WriteRebuiltBlock(s++, block, lost_written);
    } else if (!passing_written) {
      WritePassingBlock(n, block);
    }
  }
  if (rebuilt_ok && passing_written) SeekOutput(State.OutputBase + State.DataSize);
  passing_written = false;
  rebuilt_written = false;
  if (!rebuilt_ok) {
    const auto first = static_cast<uint32_t>(lost_count != 0 ? lost[0] : State.LargestTotal);
    if (State.KnownCrc) FailWholeFileCheck(first);
    State.BlockNumber = static_cast<uint16_t>(first);
    State.CrcFailed = true;
    ReportError(ErrorCode::kCrcFailure, first);
  }
  if (lost_count != 0) {
    WriteText((lost_count == 1 ? "\r\n  BLOCK " : "\r\n  BLOCKS ") + LostList() +
              " REBUILT FROM RECOVERY BLOCKS");
  }
  if (!Os().Flush(State.OutputFile)) StopOnIoFailure(IoStep::kWrite, State.OutputName);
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
