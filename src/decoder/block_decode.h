// One block's decoding: its text placed in TextBuffer and decoded, and when it fails as
// it stands, cleaned as channels leave it and decoded once more. The decoding passes,
// the block sets, the rebuild and the record reader all decode their blocks here.
#ifndef QV27_DECODER_BLOCK_DECODE_H_
#define QV27_DECODER_BLOCK_DECODE_H_

#include <cstddef>
#include <cstdint>

namespace qv27 {

struct TextState;  // the text layer's state

struct FoundBlocks;

// Where a block's text lies: its header's offset, the bytes from there to the next
// header or the end of the text, and the characters it carries.
struct BlockPlace {
  int64_t offset;
  int64_t reach;
  uint32_t chars;
};

// Decodes the block at place, whose text (header included) is loaded in TextBuffer
// from start to end, into out (room for the bytes of its characters): true when it is
// whole and its bytes have the checksum crc, as it stands or cleaned (then also
// without the lines of prose that printing puts in).
bool DecodeLoadedBlock(const FoundBlocks& found, const BlockPlace& place, size_t start, size_t end,
                       uint16_t crc, uint8_t* out, size_t* produced);

// Decodes the block whose header stands at offset, reach bytes before the next header
// or the end of the text, carrying chars characters, into out (room for the bytes of
// chars characters): true when it is whole and its bytes have the checksum crc.
bool DecodeCopy(const FoundBlocks& found, int64_t offset, int64_t reach, uint32_t chars,
                uint16_t crc, uint8_t* out, size_t* produced);

// The same without the checksum: true when chars characters of the block's data are
// there, decoded into out.
bool DecodeCopyUnchecked(TextState& text, int64_t offset, int64_t reach, uint32_t chars,
                         uint8_t* out, size_t* produced);

}  // namespace qv27

#endif  // QV27_DECODER_BLOCK_DECODE_H_
