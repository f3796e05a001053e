// An independent reader of XX block files for the encoder's tests: it parses a file
// written by the encoder line by line and checks every byte of it against what the
// input, the name, the date, the layout and the delimiter call for. It shares no
// code with the program: its own number formatting, its own xx decoder and its own
// bitwise checksum.
#ifndef QV27_TESTS_SUPPORT_ENCODE_CHECK_H_
#define QV27_TESTS_SUPPORT_ENCODE_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>

namespace qv27::test_support {

struct ExpectedBlockFile {
  std::string data;             // the input's bytes
  std::string name;             // the name in the headers, e.g. "R.BIN"
  std::string date = "000000";  // the header's DDMMYY date
  int columns = 68;
  int rows = 85;
  char delimiter = '*';
};

// Empty when file is exactly the XX block file for want; otherwise what is wrong
// first, with its byte offset.
std::string RereadBlockFile(const std::string& file, const ExpectedBlockFile& want);

// Plain bytes a full block carries, and the blocks a file of size bytes needs.
int PayloadOf(int columns, int rows);
int BlocksFor(size_t size, int columns, int rows);

// The console text of an encoding run of blocks blocks that ends normally.
std::string EncodeProgress(int blocks);

// The remainder of bytes (first byte's top bit highest) divided by
// x^16 + x^12 + x^5 + 1, nothing appended, worked out bit by bit.
uint16_t PlainRemainder(const std::string& bytes);

// The text of the first k recovery blocks that follow the data blocks of want,
// worked out from the written construction alone: bytes as polynomials reduced by
// x^8 + x^4 + x^3 + x^2 + 1, the entry of data block i in recovery block j the
// inverse of (127 + j) XOR i, the last data block completed with zeros.
std::string ExpectedRecoveryBlocks(const ExpectedBlockFile& want, int k);

// A whole file's record: its own name, modification time and permission bits, and
// the CRC-32 of its bytes (a version 2 record) or none (version 1).
struct ExpectedRecord {
  std::string name;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  unsigned mode = 0644;
  std::optional<uint32_t> crc = std::nullopt;
};

// The CRC-32 of bytes (reflected 0xEDB88320, initial and final XOR 0xFFFFFFFF),
// worked out bit by bit.
uint32_t PlainCrc32(const std::string& bytes);

// The record's payload as the manual lays it out byte by byte: big-endian length of
// what follows, version 1 (2 with a CRC-32), flags 0, name length, name, seconds (8),
// nanoseconds (4), bits (2), the CRC-32 (4) in version 2, zero bytes to a multiple of
// three.
std::string RecordPayload(const ExpectedRecord& record);

// The text of a record block carrying payload (any bytes, completed with zeros to a
// multiple of three) for the header fields of want: identifier Delimiter + "QV27F1",
// number 1 of 1, the checksum of the payload, lines of want.columns (the last one
// short), end marker.
std::string RecordBlockText(const ExpectedBlockFile& want, const std::string& payload);

// text without its record blocks (Delimiter + "QV27F1" up to the next block or the
// end): the block file as it is without a record.
std::string WithoutRecordBlocks(const std::string& text, char delimiter = '*');

// What a reader that knows only the data blocks' identifier rebuilds from text: every
// header of Delimiter + "QV2701" with its frame, the alphabet characters behind it
// decoded, each block checked by its checksum, the blocks joined in number order and
// cut to the size field. Empty when a block is missing or fails.
std::string ReadDataBlocksOnly(const std::string& text, char delimiter = '*');

// The names in dir that the program's temporary outputs use (".qv27-" prefix).
std::string TempFilesIn(const std::string& dir);

}  // namespace qv27::test_support

#endif  // QV27_TESTS_SUPPORT_ENCODE_CHECK_H_
