#include "decoder/rebuild.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/kernels.h"
#include "core/state.h"
#include "decoder/block_sets.h"
#include "decoder/decode.h"
#include "format/recovery.h"

namespace qv27 {
namespace {

// The usable recovery blocks of the file: their payloads, summed up with the data
// blocks present as the rebuild goes on, by recovery number.
std::array<std::array<uint8_t, kLargestBlockBytes>, kMaxRecoveryBlocks> sums;
std::array<bool, kMaxRecoveryBlocks + 1> usable{};
int usable_count = -1;  // not yet worked out for this file

uint32_t PayloadBytes() { return State.BlockChars / kGroupChars * kGroupBytes; }

// The characters block n carries, and the bytes of its checksum (whole groups).
uint32_t CharsOf(uint32_t n) {
  if (n < State.LargestTotal) return State.BlockChars;
  const int64_t last = State.DataSize - static_cast<int64_t>(n - 1) * PayloadBytes();
  return static_cast<uint32_t>((last + 2) / 3 * 4);
}

// The bytes of block n that the file holds.
uint32_t BytesOf(uint32_t n) {
  const int64_t left = State.DataSize - static_cast<int64_t>(n - 1) * PayloadBytes();
  return static_cast<uint32_t>(std::min<int64_t>(left, PayloadBytes()));
}

void Write(const uint8_t* data, size_t count) {
  if (!Os().Write(State.OutputFile, data, count)) StopOnIoFailure(IoStep::kWrite, State.OutputName);
}

[[noreturn]] void FailWith(uint32_t n, int lost) {
  WriteText("\r\n" + RecoveryShortLine(lost));
  State.BlockNumber = static_cast<uint16_t>(n);
  State.CrcFailed = true;
  ReportError(ErrorCode::kCrcFailure, n);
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

std::string RecoveryShortLine(int lost) {
  const int found = UsableRecoveryBlocks();
  return "  " + std::to_string(found) + " RECOVERY BLOCKS FOUND, " + std::to_string(lost - found) +
         " MORE NEEDED\r\n";
}

namespace {

// Writes every data block in order, the ones that are missing or fail as zeros for
// now, and adds the others to the sums. The blocks lost, in number order.
std::vector<int> WritePresentBlocks(uint32_t shown, int found) {
  std::vector<int> lost;
  uint8_t* block = State.RawBuffer.data();
  for (uint32_t n = 1; n <= State.LargestTotal; ++n) {
    bool whole = false;
    if (State.CopyCount[n] != 0) {
      if (n > shown) WriteText(LongToText(static_cast<int32_t>(n), kProgressWidth));
      size_t produced = 0;
      whole = DecodeCopy(State.HeaderOffset[n], State.TextReach[n], CharsOf(n), State.HeaderCrc[n],
                         block, &produced);
    }
    if (!whole) {
      lost.push_back(static_cast<int>(n));
      if (static_cast<int>(lost.size()) > found) FailWith(n, static_cast<int>(lost.size()));
      std::fill(block, block + BytesOf(n), uint8_t{0});
    } else {
      for (int j = 1; j <= kMaxRecoveryBlocks; ++j) {
        if (!usable[j]) continue;
        MultiplyAdd(RecoveryCoefficient(j, static_cast<int>(n)), block, sums[j - 1].data(),
                    BytesOf(n));
      }
    }
    Write(block, BytesOf(n));
  }
  return lost;
}

// Rebuilds the lost blocks from the first usable recovery blocks and writes each in
// its place; a rebuilt block whose damaged copy left a header must match its checksum.
void WriteRebuiltBlocks(const std::vector<int>& lost) {
  const int m = static_cast<int>(lost.size());
  std::vector<int> used;
  for (int j = 1; j <= kMaxRecoveryBlocks && static_cast<int>(used.size()) < m; ++j) {
    if (usable[j]) used.push_back(j);
  }
  std::array<uint8_t, size_t{kMaxRecoveryBlocks} * kMaxRecoveryBlocks> factors{};
  if (!RebuildFactors(lost.data(), used.data(), m, factors.data())) {
    FailWith(static_cast<uint32_t>(lost[0]), m);
  }
  uint8_t* block = State.RawBuffer.data();
  std::string line = m == 1 ? "\r\n  BLOCK " : "\r\n  BLOCKS ";
  for (int s = 0; s < m; ++s) {
    const auto n = static_cast<uint32_t>(lost[s]);
    std::fill(block, block + PayloadBytes(), uint8_t{0});
    for (int t = 0; t < m; ++t) {
      MultiplyAdd(factors[static_cast<size_t>(s) * m + t], sums[used[t] - 1].data(), block,
                  PayloadBytes());
    }
    const uint32_t checked = CharsOf(n) / kGroupChars * kGroupBytes;
    if (State.CopyCount[n] != 0 && CrcUpdate(0, block, checked) != State.HeaderCrc[n]) {
      State.BlockNumber = static_cast<uint16_t>(n);
      State.CrcFailed = true;
      ReportError(ErrorCode::kCrcFailure, n);
    }
    if (!Os().Seek(State.OutputFile,
                   State.OutputBase + static_cast<int64_t>(n - 1) * PayloadBytes())) {
      StopOnIoFailure(IoStep::kSeek, State.OutputName);
    }
    Write(block, BytesOf(n));
    line += (s == 0 ? "" : ", ") + std::to_string(n);
  }
  WriteText(line + " REBUILT FROM RECOVERY BLOCKS");
}

}  // namespace

void RebuildFile(uint32_t shown) {
  const int found = UsableRecoveryBlocks();
  usable_count = -1;  // the sums are used up
  if (!Os().Seek(State.OutputFile, State.OutputBase)) {
    StopOnIoFailure(IoStep::kSeek, State.OutputName);
  }
  const std::vector<int> lost = WritePresentBlocks(shown, found);
  // Read as a whole, every block may pass after all: then nothing is rebuilt.
  if (!lost.empty()) WriteRebuiltBlocks(lost);
  if (!Os().Flush(State.OutputFile)) StopOnIoFailure(IoStep::kWrite, State.OutputName);
  State.BytesDone = State.DataSize;
  State.OutputComplete = true;
}

}  // namespace qv27
