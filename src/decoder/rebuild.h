// Lost and damaged data blocks rebuilt from the file's recovery blocks.
#ifndef QV27_DECODER_REBUILD_H_
#define QV27_DECODER_REBUILD_H_

#include <cstdint>
#include <string>

namespace qv27 {

// Whether the file taken has recovery headers at all (a file without them decodes
// and reports exactly as it always has).
bool HasRecoveryHeaders();

// Before a file is taken: its recovery blocks are yet to be looked at.
void ForgetRecoveryBlocks();

// How many of the file's recovery blocks are usable: the first copy of each number
// that passes its checksum, whose header agrees with the file's data headers (size,
// date, layout) and whose number is at most the recovery total of the file (the total
// of its first recovery header that agrees). Decodes them the first time it is asked.
int UsableRecoveryBlocks();

// The line that says how many recovery blocks were found and how many more `lost`
// blocks need: "  2 RECOVERY BLOCKS FOUND, 1 MORE NEEDED" and CR LF.
std::string RecoveryShortLine(int lost);

// The output is open: writes every data block from its start, the blocks that are
// missing or fail their checksum rebuilt from the usable recovery blocks, and says
// which were. Block numbers up to `shown` are already on the console. Error 18 (exit
// 21) for the first block that fails when no recovery block is left for it, or for a
// rebuilt block that does not match its header's checksum.
void RebuildFile(uint32_t shown);

}  // namespace qv27

#endif  // QV27_DECODER_REBUILD_H_
