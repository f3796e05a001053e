// The decoder: finds the blocks, checks the set, and rebuilds the file in passes
// with a checksum test per block.
#ifndef QV27_DECODER_DECODE_H_
#define QV27_DECODER_DECODE_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "decoder/decoder_state.h"
#include "format/record.h"

namespace qv27 {

// Reads the text and finds every header in it: the files it holds (FileCount).
void ScanText(DecoderState& decoder);

// Checks file i of the text and rebuilds it, as if the text held it alone.
void DecodeFile(DecoderState& decoder, size_t i);

// Error 15 unless the free space holds an output of bytes bytes.
void CheckSpaceToDecode(int64_t bytes);

// The last phase: free space, the output (under the record's name, time and bits
// when it has one that is not a part's; a record refused for a field out of range is
// named on standard error), its date, and the decoding passes.
void DecodeBlocks(DecoderState& decoder, const std::optional<FileRecord>& record,
                  const RecordRefusal& refused);
// Its decoding passes alone, into the open output from file.output_base on.
void DecodeIntoOutput(DecoderState& decoder);

// Checks file i of the text, a part of a larger file whose record (read when the
// joins were planned) gives crc, and decodes it into the open output at its output_base.
void DecodePartOfFile(DecoderState& decoder, size_t i, std::optional<uint32_t> crc);

}  // namespace qv27

#endif  // QV27_DECODER_DECODE_H_
