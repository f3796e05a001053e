// Lost and damaged data blocks rebuilt from the file's recovery blocks, and the check
// of a decoded file against the CRC-32 its record gives.
#ifndef QV27_DECODER_REBUILD_H_
#define QV27_DECODER_REBUILD_H_

#include <cstdint>
#include <string>

#include "decoder/decoder_state.h"

namespace qv27 {

// Whether the file taken has recovery headers at all (a file without them decodes
// and reports exactly as it always has).
bool HasRecoveryHeaders(const FoundBlocks& found);

// Before a file is taken: its recovery blocks are yet to be looked at.
void ForgetRecoveryBlocks(RecoveryBlocks& recovery);

// How many of the file's recovery blocks are usable: the first copy of each number
// that passes its checksum, whose header agrees with the file's data headers (size,
// date, layout) and whose number is at most the recovery total of the file (the total
// of its first recovery header that agrees). Decodes them the first time it is asked.
int UsableRecoveryBlocks(DecoderState& decoder);

// Decodes every data block silently, sums the usable recovery blocks up with the
// blocks that pass, and tries each choice of as many recovery blocks as there are
// lost blocks (in number order) until one is checked: by the CRC-32 of the whole
// file (the file's known_crc) when it is known; otherwise by each rebuilt block's own header
// checksum or a spare recovery block that agrees with the rebuilt blocks by parity. A
// rebuilt block that left a header must always match its checksum. With
// write_passing (the output open at its base), the blocks that pass are written at
// their places in it as they are read, so that RebuildFile writes only the lost ones.
RebuildPlan PlanRebuild(DecoderState& decoder, bool write_passing = false);

// After PlanRebuild: "  2 RECOVERY BLOCKS FOUND, 1 MORE NEEDED" (or "1 RECOVERY BLOCK
// FOUND") and CR LF, for the blocks it found lost.
std::string RecoveryShortLine(const RecoveryBlocks& recovery);

// After PlanRebuild: the stderr line that says that the rebuild could not be checked,
// naming the lost blocks.
std::string RebuildUncheckedLine(const RecoveryBlocks& recovery);

// The output is open and PlanRebuild has run: writes every data block from its start,
// the lost ones rebuilt, and says which were. Block numbers up to `shown` are already
// on the console. A rebuild that failed its checks ends with error 18 (exit 21) for
// the first lost block, after the other block numbers.
void RebuildFile(DecoderState& decoder, uint32_t shown);

// The decoded file's bytes do not have the CRC-32 its record gives: error 18 (exit 21)
// for block, with one stderr line that says the whole-file check failed. The output
// is erased.
[[noreturn]] void FailWholeFileCheck(uint32_t block);

}  // namespace qv27

#endif  // QV27_DECODER_REBUILD_H_
