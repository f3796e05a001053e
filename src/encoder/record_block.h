// The record block: the file's own record, framed as a block of the file.
#ifndef QV27_ENCODER_RECORD_BLOCK_H_
#define QV27_ENCODER_RECORD_BLOCK_H_

#include <cstdint>

#include "format/record.h"

namespace qv27 {

// The text of the record block for record at the layout: header, the lines its
// payload needs (the last one short), end marker.
int32_t RecordTextLength(const FileRecord& record, uint16_t columns);

// Writes one record block to the output: the HeaderTemplate's size, date, layout and
// name fields, the record's identifier, number 1 of 1, the checksum of its payload
// (the zero bytes that complete its last triplet included), its data lines and the
// end marker.
void WriteRecordBlock(const FileRecord& record);

}  // namespace qv27

#endif  // QV27_ENCODER_RECORD_BLOCK_H_
