/*
 * Picks a file's record out of the record blocks found in the text and words the reason when one
 * is refused. TakenFileRecord filters the headers by their fields, and ReadCopy decodes each
 * remaining copy twice: first the opening group for the length, then exactly that many characters
 * against the checksum. Both passes write to one static buffer, so a later copy overwrites an
 * earlier one and two calls must not overlap.
 */
#include "decoder/record_reader.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/state.h"
#include "decoder/block_decode.h"
#include "decoder/block_sets.h"
#include "format/tables.h"

namespace qv27 {
namespace {

// A record block holds at most one block's payload of the layout.
std::array<uint8_t, kLargestBlockBytes + kGroupBytes> payload;

// The record of the copy whose header is h, if it passes; *refusal says why a copy
// that passes its checksum is refused.
std::optional<FileRecord> ReadCopy(const FoundBlocks& found, const RecoveryHeader& h,
                                   RecordRefusal* refusal) {
  // Its first group holds the length, which tells the characters of its payload.
  size_t produced = 0;
  if (!DecodeCopyUnchecked(*found.text, h.offset, h.reach, kGroupChars, payload.data(),
                           &produced) ||
      produced < 2) {
    return std::nullopt;
  }
  // The length is big-endian and leaves out its own two bytes: 0x01 0x2C gives 300, so 302 bytes
  // are decoded.
  const uint32_t bytes = 2U + (uint32_t{payload[0]} << 8 | payload[1]);
  const auto chars = static_cast<uint32_t>(CharsOfBytes(bytes));
  // This length has not passed a checksum yet, so it is bounded by the header's count and the
  // largest block before it decides how much goes into the buffer.
  if (chars > h.chars || chars > kLargestBlockChars) return std::nullopt;
  if (!DecodeCopy(found, h.offset, h.reach, chars, h.crc, payload.data(), &produced))
    return std::nullopt;
  return ParseRecord(payload.data(), produced, refusal);
}

// Digits come out lowest first and are put in front: 416 gives 0, 4, 6 and so "640". The loop runs
// once even for 0, which gives "0".
std::string Octal(uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 8));
    value /= 8;
  } while (value != 0);
  return digits;
}

}  // namespace

std::optional<FileRecord> TakenFileRecord(const FoundBlocks& found, const DecodedFile& file,
                                          RecordRefusal* refused) {
  RecordRefusal first;
  for (size_t k = 0; k < RecordHeaderCount(found); ++k) {
    const RecoveryHeader h = RecordHeaderAt(found, k);
    if (h.number != 1 || h.total != 1 || h.size != State.DataSize ||
        h.date != file.first_date_text || h.chars != State.BlockChars) {
      continue;
    }
    // Fresh for each copy, so a reason left by one cannot be taken for another's.
    RecordRefusal refusal;
    if (std::optional<FileRecord> record = ReadCopy(found, h, &refusal)) return record;
    // A copy that ends without a reason leaves kNone here, so a later refused copy can still
    // supply it.
    if (first.fault == RecordFault::kNone) first = refusal;
  }
  // Reached only when no copy was accepted; on success the caller's *refused stays as it was.
  if (refused != nullptr) *refused = first;
  return std::nullopt;
}

std::string RefusalReason(const RecordRefusal& refusal) {
  const std::string value = std::to_string(refusal.value);
  const std::string limit = std::to_string(refusal.limit);
  switch (refusal.fault) {
    case RecordFault::kNone:
      break;
    case RecordFault::kLengthPastPayload:
      return "its length, " + value + ", reaches past its block";
    case RecordFault::kLengthTooShort:
      return "its length, " + value + ", is too short for its first fields";
    case RecordFault::kVersionZero:
      return "its version is 0";
    case RecordFault::kNameLengthZero:
      return "its name length is 0";
    case RecordFault::kNamePastLength:
      return "its name length, " + value + ", reaches past its length";
    case RecordFault::kPartPastLength:
      return "its part's fields reach past its length";
    case RecordFault::kCrcPastLength:
      return "its CRC-32 reaches past its length";
    case RecordFault::kLongerThanFields:
      return "its length is " + value + " where the fields of its version make " + limit;
    case RecordFault::kNanoseconds:
      return "its nanoseconds are " + value;
    case RecordFault::kMode:
      return "its permission bits are " + Octal(refusal.value);
    case RecordFault::kPartNumber:
      // One fault covers both ends of the range: part 0, or a number such as 5 with a count of 3.
      return refusal.value == 0
                 ? "its part number is 0"
                 : "its part number, " + value + ", is above its part count, " + limit;
    case RecordFault::kPartCount:
      return "its part count, " + value + ", is above 999";
    case RecordFault::kPartOffset:
      return "its part's offset, " + value + ", is past the whole file's size, " + limit;
  }
  return "";
}

}  // namespace qv27
