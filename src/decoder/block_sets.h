// The files a text holds: every header the scan finds, sorted into files (the headers
// of one name with one delimiter) and their versions, and for each file the one
// header per block number that its decoding uses, chosen among the copies.
#ifndef QV27_DECODER_BLOCK_SETS_H_
#define QV27_DECODER_BLOCK_SETS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "decoder/decoder_state.h"
#include "format/block.h"

namespace qv27 {

// Back to a text without headers.
void ClearBlockSets(FoundBlocks& found);

// Keeps the header read at offset of the text, with the delimiter it starts with.
// Error 10 for one header or file beyond the limits.
void RecordHeader(FoundBlocks& found, int64_t offset, char delimiter, const HeaderFields& fields);

// How many headers have been recorded, and where header i (in text order) stands
// and which delimiter it starts with.
size_t HeaderCount(const FoundBlocks& found);
int64_t RecordedOffset(const FoundBlocks& found, size_t i);
char RecordedDelimiter(const FoundBlocks& found, size_t i);

// After the scan: the files and versions in the order of their first header.
void PlanFiles(FoundBlocks& found);
size_t FileCount(const FoundBlocks& found);

// Whether file i has record headers at all.
bool HasRecordHeaders(const FoundBlocks& found, size_t i);

// The name in file i's headers, as every message shows a name (ShownName).
std::string FileTitle(const FoundBlocks& found, size_t i);

// Fills the decoder's tables with file i as if the text held it alone: its copies
// sorted out and its reference header chosen. Ends the file with the error of a
// header of it that the scan could not take (10 or 19), unless raise_faults is false
// (a look at the file's record before it is decoded): such headers are then passed
// over, and a file that has no other data header has no record.
void TakeFile(FoundBlocks& found, DecodedFile& file, size_t i, bool raise_faults = true);

// The recovery headers of the file taken last, in text order: where each stands, the
// bytes to the next header, and its fields.
struct RecoveryHeader {
  int64_t offset;
  int64_t reach;
  int32_t size;
  std::array<char, 6> date;
  uint16_t chars;
  uint16_t crc;
  uint8_t number;
  uint8_t total;
};
size_t RecoveryHeaderCount(const FoundBlocks& found);
RecoveryHeader RecoveryHeaderAt(const FoundBlocks& found, size_t k);

// The record headers of the file taken last, in text order, with the same fields.
size_t RecordHeaderCount(const FoundBlocks& found);
RecoveryHeader RecordHeaderAt(const FoundBlocks& found, size_t k);

// Raises the error of a header of file i that the scan could not take, if any.
void RaiseScanFault(const FoundBlocks& found, size_t i);

}  // namespace qv27

#endif  // QV27_DECODER_BLOCK_SETS_H_
