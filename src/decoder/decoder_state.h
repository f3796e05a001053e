// The decoder's own state: the scan's window over the text and the file being
// decoded. The driver owns one instance, in static storage, and hands it to the
// decode; each routine takes the part it reads or changes.
#ifndef QV27_DECODER_DECODER_STATE_H_
#define QV27_DECODER_DECODER_STATE_H_

#include <array>
#include <cstdint>
#include <optional>

#include "core/state.h"
#include "format/tables.h"
#include "text/text_reader.h"

namespace qv27 {

// The text being searched is read in pieces of up to kScanPieceLimit bytes, so that a
// large text takes few reads; a window is a view of length bytes of the piece that
// holds it. (The loads for decoding go to TextBuffer.)
struct ScanPiece {
  int64_t offset = 0;  // in the file, of text[0]
  size_t length = 0;
  std::array<uint8_t, kScanPieceLimit> text;
};

struct TextScan {
  ScanPiece piece;
  // The current window: where it starts in the text, its length, and where the search
  // goes on in it.
  int64_t window_offset = 0;
  uint16_t window_length = 0;
  uint16_t pos = 0;
};

// One file of the text as its decode sees it: its headers tabled by block number as if
// the text held it alone, the reference values they are checked against, and where
// its bytes go. A file's decode starts from a fresh value.
struct DecodedFile {
  // The header being tabled, and the reference values of the file's chosen header.
  int32_t header_file_size = 0;
  std::array<char, kNameLength> header_name{};
  uint32_t header_chars = 0;
  std::array<char, 6> first_date_text{};
  std::array<char, kNameLength> first_header_name{};
  uint32_t largest_total = 0;
  uint32_t headers_found = 0;

  // Tables by block number (1 to 99), counts by number or total (1 to 99), and the
  // block number at each physical position (1 to 99).
  std::array<uint16_t, kMaxBlocks + 1> header_crc{};
  std::array<int64_t, kMaxBlocks + 1> header_offset{};
  std::array<uint32_t, kMaxBlocks + 1> encoded_length{};
  std::array<uint32_t, kMaxBlocks + 1> copy_count{};   // entry 0 unused
  std::array<uint32_t, kMaxBlocks + 1> total_count{};  // entry 0 unused
  // A surplus copy of a block number, or a number that reads 0, adds one to
  // surplus_copies; a total that reads 0, and the set check's totals mark, add one to
  // total_faults.
  uint32_t surplus_copies = 0;
  uint32_t total_faults = 0;
  std::array<uint8_t, kMaxBlocks + 1> physical_order{};
  std::array<uint16_t, kMaxBlocks + 1> load_length{};
  // Bytes from a block's header to the next header, or to the end of the text.
  std::array<int64_t, kMaxBlocks + 1> text_reach{};
  // Where each block's data starts in TextBuffer, in the pass that loaded it.
  std::array<uint16_t, kMaxBlocks + 1> window_start{};

  // Consistency markers: block number of the first header that differs.
  uint8_t size_mismatch_block = 0;
  uint8_t date_mismatch_block = 0;
  uint8_t layout_mismatch_block = 0;
  uint8_t name_mismatch_block = 0;

  // Blocks are missing and the file's recovery blocks can rebuild them.
  bool rebuild_needed = false;
  // The CRC-32 of the file's bytes, when its record gives one, and that of the bytes
  // the decoding passes have written so far.
  std::optional<uint32_t> known_crc;
  uint32_t output_crc = 0;
  // Where the file's bytes start in the output (a part's offset in the file its parts
  // are joined into; 0 otherwise), and whether the output is that joined file.
  int64_t output_base = 0;
  bool output_joined = false;

  // The decoding passes: the blocks loaded so far, and the bytes of the pass.
  uint32_t blocks_loaded = 0;
  uint16_t pass_bytes = 0;
};

struct DecoderState {
  TextScan scan;
  DecodedFile file;
};

}  // namespace qv27

#endif  // QV27_DECODER_DECODER_STATE_H_
