// The file's own record: the payload of a record block, which carries what a data
// block's header cannot (the long name, the time to the nanosecond, the permission
// bits, and for a part of a larger file where it belongs in the whole).
#ifndef QV27_FORMAT_RECORD_H_
#define QV27_FORMAT_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv27 {

// The identifier's tail of a record block's header, in place of "QV2701".
inline constexpr std::string_view kRecordTail = "QV27F1";
// The version this program writes; a reader meeting a higher one uses what it knows.
// Version 2 adds the CRC-32 of the file's own bytes after the fields of version 1.
inline constexpr uint8_t kRecordVersion = 2;
// The most parts of one file (.001 to .999).
inline constexpr int kMaxParts = 999;
// Flag bit 0: the record describes a part of a larger file.
inline constexpr uint8_t kRecordPartFlag = 0x01;

struct FileRecord {
  std::string name;          // UTF-8, 1 to 255 bytes
  int64_t seconds = 0;       // modification time, since 1970 UTC
  uint32_t nanoseconds = 0;  // below 1,000,000,000
  uint16_t mode = 0;         // permission bits, 0777 at most
  bool part = false;
  // For a part only:
  uint64_t whole_size = 0;
  uint64_t offset = 0;             // of this part in the whole file
  uint16_t number = 0, count = 0;  // 1 <= number <= count <= 999
  uint32_t whole_crc = 0;          // Crc32 of the whole file
  // Crc32 of this file's own bytes (a part's: the part's); version 2 records only.
  std::optional<uint32_t> crc;

  bool operator==(const FileRecord&) const = default;
};

// The payload of the record block: big-endian fields, completed with zero bytes to a
// whole number of triplets; version 2 with the file's CRC-32 when the record has it,
// version 1 otherwise. The record must be valid (see ParseRecord).
std::vector<uint8_t> EncodeRecord(const FileRecord& record);

// Why ParseRecord refuses a payload: the first field out of range, with its value
// (and the value it is held against) where it has one.
enum class RecordFault : uint8_t {
  kNone,
  kLengthPastPayload,  // value: the length
  kLengthTooShort,     // value: the length, below version, flags and name length
  kVersionZero,
  kNameLengthZero,
  kNamePastLength,    // value: the name length; the time and bits do not fit either
  kPartPastLength,    // the part's fields do not fit
  kCrcPastLength,     // the CRC-32 of a version 2 record does not fit
  kLongerThanFields,  // value: the length; limit: the length of its version's fields
  kNanoseconds,       // value: the nanoseconds
  kMode,              // value: the permission bits
  kPartNumber,        // value: the number; limit: the count
  kPartCount,         // value: the count
  kPartOffset,        // value: the offset; limit: the whole size
};
struct RecordRefusal {
  RecordFault fault = RecordFault::kNone;
  uint64_t value = 0;
  uint64_t limit = 0;
};

// The record in a payload of count bytes (zero completion included), or nothing when
// it cannot be bounded or a field it knows is out of range: length beyond the
// payload, version 0, name length 0 or past the length, nanoseconds of a second or
// more, mode above 0777, a part's number 0 or above its count, count above 999, an
// offset past the whole size; *refusal (when given) then says which. Fields a higher
// version adds after the known ones are skipped; a version 1 record has no CRC-32 of
// its own.
std::optional<FileRecord> ParseRecord(const uint8_t* payload, size_t count,
                                      RecordRefusal* refusal = nullptr);

// The CRC-32 of the whole file: reflected polynomial 0xEDB88320, initial and final
// XOR 0xFFFFFFFF (the gzip and zip check). Feed pieces in order, starting from 0. The
// table form, and, where the processor multiplies carry-less, the folding form; the
// kernel table picks one for the decoder's and encoder's passes.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count);
#if defined(__x86_64__) && defined(__GNUC__)
uint32_t Crc32UpdateCarryless(uint32_t crc, const uint8_t* data, size_t count);
#endif

// The CRC-32 of a followed by b, from the CRC-32 of each and b's length in bytes.
uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);

}  // namespace qv27

#endif  // QV27_FORMAT_RECORD_H_
