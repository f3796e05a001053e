// Decoding, first phases: which delimiter the blocks carry, and every block
// header found in the text, tabled by block number.
#ifndef QV27_DECODER_SCAN_H_
#define QV27_DECODER_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "decoder/decoder_state.h"

namespace qv27 {

// Makes the window of the XX block file that starts at scan.window_offset the current one,
// reading the text that holds it when the piece read last does not.
void LoadScanWindow(TextScan& scan);

// Sets the Delimiter to the first of the ten whose identifier the text holds:
// in the first window if any is there, else anywhere in the file. Error 9 if none.
void FindBlockIdentifier(TextScan& scan);

// Finds and reads every header; error 9 when there is none.
void ScanBlockHeaders(TextScan& scan, FoundBlocks& found);

}  // namespace qv27

#endif  // QV27_DECODER_SCAN_H_
