// The record block: the file's own record, framed as a block of the file.
#ifndef QV27_ENCODER_RECORD_BLOCK_H_
#define QV27_ENCODER_RECORD_BLOCK_H_

#include <cstddef>
#include <cstdint>

#include "format/block.h"
#include "format/record.h"

namespace qv27 {

// The text of the record block for record at the layout: header, the lines its
// payload needs (the last one short), end marker.
int32_t RecordTextLength(const FileRecord& record, uint16_t columns);

// Writes one block of the encoder's own making (a recovery or record block) to the
// output through TextBuffer: header, then groups groups of payload in lines of the
// layout's width, each line ended by CR LF (the last one may be short), then the end
// marker. TextBuffer must hold nothing yet to be written.
void WriteFramedBlock(const HeaderLine& header, const uint8_t* payload, size_t groups);

// Writes one record block to the output: the HeaderTemplate's size, date, layout and
// name fields, the record's identifier, number 1 of 1, the checksum of its payload
// (the zero bytes that complete its last triplet included), its data lines and the
// end marker.
void WriteRecordBlock(const FileRecord& record);

}  // namespace qv27

#endif  // QV27_ENCODER_RECORD_BLOCK_H_
