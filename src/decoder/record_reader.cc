#include "decoder/record_reader.h"

#include <array>
#include <cstdint>

#include "core/state.h"
#include "decoder/block_sets.h"
#include "decoder/decode.h"
#include "format/tables.h"

namespace qv27 {
namespace {

// A record block holds at most one block's payload of the layout.
std::array<uint8_t, kLargestBlockBytes + kGroupBytes> payload;

// The record of the copy whose header is h, if it passes.
std::optional<FileRecord> ReadCopy(const RecoveryHeader& h) {
  // Its first group holds the length, which tells the characters of its payload.
  size_t produced = 0;
  if (!DecodeCopyUnchecked(h.offset, h.reach, kGroupChars, payload.data(), &produced) ||
      produced < 2) {
    return std::nullopt;
  }
  const uint32_t bytes = 2U + (uint32_t{payload[0]} << 8 | payload[1]);
  const uint32_t chars = (bytes + kGroupBytes - 1) / kGroupBytes * kGroupChars;
  if (chars > h.chars || chars > kLargestBlockChars) return std::nullopt;
  if (!DecodeCopy(h.offset, h.reach, chars, h.crc, payload.data(), &produced)) return std::nullopt;
  return ParseRecord(payload.data(), produced);
}

}  // namespace

std::optional<FileRecord> TakenFileRecord() {
  for (size_t k = 0; k < RecordHeaderCount(); ++k) {
    const RecoveryHeader h = RecordHeaderAt(k);
    if (h.number != 1 || h.total != 1 || h.size != State.DataSize ||
        h.date != State.FirstDateText || h.chars != State.BlockChars) {
      continue;
    }
    if (std::optional<FileRecord> record = ReadCopy(h)) return record;
  }
  return std::nullopt;
}

}  // namespace qv27
