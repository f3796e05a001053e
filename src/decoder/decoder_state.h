// The decoder's own state: the scan's window over the text, the headers it found
// sorted into files, the file being decoded, its recovery blocks, and the files joined
// from parts. The driver owns one instance, in static storage, and hands it to the
// decode; each routine takes the part it reads or changes.
#ifndef QV27_DECODER_DECODER_STATE_H_
#define QV27_DECODER_DECODER_STATE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/state.h"
#include "format/record.h"
#include "format/recovery.h"
#include "format/tables.h"
#include "text/text_reader.h"

namespace qv27 {

// The text being searched is read in pieces of up to kScanPieceLimit bytes, so that a
// large text takes few reads; a window is a view of length bytes of the piece that
// holds it. (The loads for decoding go to TextBuffer.)
struct ScanPiece {
  int64_t offset = 0;  // in the file, of text[0]
  size_t length = 0;
  std::array<uint8_t, kScanPieceLimit> text{};
};

struct TextScan {
  TextState* text = nullptr;  // the text scanned (see HandText)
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

// The most headers and files (names with a delimiter) one text may hold; beyond, the
// run ends with error 10 and a line naming the limit, before anything is written.
// Versions of a name are not bounded apart: each needs headers of its own.
inline constexpr size_t kMaxHeaders = 9999;
inline constexpr size_t kMaxFiles = 999;

// A header as the scan read it. The tables hold up to kMaxHeaders of them, in text
// order; memory is touched only as they fill. 24 bytes a header: its offset in two
// pieces (48 bits), its file known from the list it is on, and the error that ends
// its file kept with the file.
struct FoundHeader {
  uint32_t offset_low;
  uint16_t offset_high;
  uint16_t chars;  // (rows - 1) x columns, as the decoding counts them
  int32_t size;
  uint16_t crc;
  uint16_t next;   // the next header of its file, 0xFFFF for its last
  uint8_t number;  // 255 for any number above
  uint8_t total;   // the same
  std::array<char, 6> date;

  int64_t offset() const { return int64_t{offset_high} << 32 | offset_low; }
  void set_offset(int64_t at) {
    offset_low = static_cast<uint32_t>(at);
    offset_high = static_cast<uint16_t>(at >> 32);
  }
};
static_assert(sizeof(FoundHeader) == 24);

struct FoundFile {
  std::array<char, kNameLength> name;
  char delimiter;
  uint16_t first;
  uint16_t last;
  uint16_t count;
  bool faulty;
  // The error of its first faulty data header (0, 10 or 19), with the value it shows.
  uint8_t fault;
  uint16_t fault_value;
  // The recovery headers: a list of their own, which the data blocks' rules never see.
  uint16_t recovery_first;
  uint16_t recovery_last;
  uint16_t recovery_count;
  // The record headers, a list of their own too.
  uint16_t record_first;
  uint16_t record_last;
  uint16_t record_count;
};

// One file to decode: all headers of a file, or one version of it (the headers that
// agree with its key header on size, date, layout and total). Each has a header of its
// own, so the plans never outnumber the headers.
struct FilePlan {
  uint16_t file;
  uint16_t key;
  uint16_t first;
  bool whole;
};

// A set of agreeing headers of one file, with how many it has.
struct HeaderGroup {
  uint16_t first;
  uint16_t last;
  uint16_t count;
};

// Files by name and delimiter: index + 1, 0 for a free slot; never half full.
inline constexpr size_t kFileSlots = 2048;
static_assert(kFileSlots >= 2 * kMaxFiles);

// Every header the scan found, sorted into files and their versions, and the recovery
// and record headers of the file taken last.
struct FoundBlocks {
  std::array<FoundHeader, kMaxHeaders> headers{};
  std::array<FoundFile, kMaxFiles> files{};
  std::array<FilePlan, kMaxHeaders> plans{};
  size_t header_count = 0;
  size_t file_count = 0;
  size_t plan_count = 0;
  // The recovery headers of the file taken last, by header index.
  std::array<uint16_t, kMaxHeaders> taken_recovery{};
  size_t taken_recovery_count = 0;
  // The record headers of the file taken last, by header index.
  std::array<uint16_t, kMaxHeaders> taken_records{};
  size_t taken_record_count = 0;
  std::array<uint16_t, kFileSlots> slots{};
  // Some header lost its delimiter (see SettleLostDelimiters).
  bool any_lost = false;
  // The groups of one file: as many as the file has headers at most, so every version
  // a text can hold has its place. And the next header of the same group, by header
  // index: a version's headers are a list of their own, so that a file of many
  // versions costs no more than as many files.
  std::array<HeaderGroup, kMaxHeaders> groups{};
  std::array<uint16_t, kMaxHeaders> group_next{};
  // A header shows a prefix with data characters on its line: only then does a block's
  // decoding look at its header's line first.
  bool header_prefix_seen = false;
  TextState* text = nullptr;  // the text they were found in (see HandText)
};

// What the recovery blocks can do for the file taken, worked out before anything is
// shown or written. (kFailed is the zero value, which the static state starts with.)
enum class RebuildPlan {
  kFailed,     // no choice passes the checks: the CRC-32, or the headers' checksums
  kRebuilt,    // a choice of them rebuilds every lost block, and the rebuild is checked
  kTooFew,     // more blocks are lost than there are usable recovery blocks
  kUnchecked,  // no CRC-32 is known, and a block without a header cannot be confirmed
};

// The recovery blocks of the file taken and the plan of its rebuild.
struct RecoveryBlocks {
  // The usable recovery blocks of the file: their payloads, summed up with the data
  // blocks that pass, by recovery number.
  std::array<std::array<uint8_t, kLargestBlockBytes>, kMaxRecoveryBlocks> sums{};
  std::array<bool, kMaxRecoveryBlocks + 1> usable{};
  std::optional<int> usable_count;  // none: not yet worked out for this file

  // The plan: the blocks lost (the first kMaxRecoveryBlocks of them by number, and how
  // many in all), the recovery blocks chosen and the factors that rebuild the lost ones
  // from them, and the CRC-32 and length of each run of whole blocks around the lost
  // ones (run r ends at lost block r).
  std::array<int, kMaxRecoveryBlocks> lost{};
  int lost_count = 0;
  int found_count = 0;  // usable recovery blocks
  std::array<int, kMaxRecoveryBlocks> chosen{};
  std::array<uint8_t, size_t{kMaxRecoveryBlocks} * kMaxRecoveryBlocks> factors{};
  std::array<uint32_t, kMaxRecoveryBlocks + 1> run_crc{};
  std::array<uint64_t, kMaxRecoveryBlocks + 1> run_length{};
  RebuildPlan outcome = RebuildPlan::kFailed;
  // The plan wrote the blocks that passed at their places in the output as it read
  // them (a rebuild asked for while the output is open): the rebuild writes only the
  // lost ones.
  bool passing_written = false;
  // With passing_written, the check of a choice also writes the blocks it rebuilds at
  // their places: when the choice taken is the one written last, whole, the rebuild
  // writes nothing more.
  bool rebuilt_written = false;
  std::array<int, kMaxRecoveryBlocks> written_choice{};
};

// One part as the text holds it: its file, its record's place, number and CRC-32 (the
// record is read once, when the joins are planned, not again when the part is
// decoded), and the size its headers state.
struct FoundPart {
  size_t file = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint16_t number = 0;
  bool used = false;
  std::optional<uint32_t> crc;
};

struct JoinedFile {
  FileRecord record;             // the first part's, in text order
  std::string alias;             // the parts' name field without its extension
  std::vector<FoundPart> parts;  // in text order
};

// The files of the text sent in parts, grouped by the file they belong to.
struct Joins {
  std::vector<JoinedFile> joined;
  // By file of the text: its joined file, or kNotJoined (two bytes each, for a text of
  // thousands of versions).
  std::vector<uint16_t> joined_of;
  // The files of the text whose record gives the rebuilt file its name, in file order,
  // with that name (only those: a text may hold thousands of files).
  std::vector<std::pair<size_t, std::string>> record_names;
};

struct DecoderState {
  TextScan scan;
  FoundBlocks found;
  DecodedFile file;
  RecoveryBlocks recovery;
  Joins joins;
};
// Static storage, never on the stack; a file's fresh DecodedFile is built on it.
static_assert(sizeof(DecodedFile) <= 4096, "a fresh DecodedFile is cheap to build");

// The text layer's state, which the driver owns too, handed to the parts that read the
// text: the scan, and the decoding of the blocks found.
inline void HandText(DecoderState& decoder, TextState& text) {
  decoder.scan.text = &text;
  decoder.found.text = &text;
}

}  // namespace qv27

#endif  // QV27_DECODER_DECODER_STATE_H_
