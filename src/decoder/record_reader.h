// The record of the file taken last: the first of its record blocks that belongs to
// its data blocks and passes its checksum.
#ifndef QV27_DECODER_RECORD_READER_H_
#define QV27_DECODER_RECORD_READER_H_

#include <optional>
#include <string>

#include "decoder/decoder_state.h"
#include "format/record.h"

namespace qv27 {

// After TakeFile(file, i): the record of file i, from the first of its record blocks (same
// name field and delimiter, number 1 of 1, size, date and layout fields agreeing with
// the file's reference header) whose payload passes its checksum and reads as a
// record. None when no copy does: a record block is never an error. *refused (when
// given) then says why the first copy that passed its checksum was refused, if any.
std::optional<FileRecord> TakenFileRecord(const FoundBlocks& found, const DecodedFile& file,
                                          RecordRefusal* refused = nullptr);

// What the line naming a refused record says of it: "its nanoseconds are 1000000000".
std::string RefusalReason(const RecordRefusal& refusal);

}  // namespace qv27

#endif  // QV27_DECODER_RECORD_READER_H_
