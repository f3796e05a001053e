// A file above the size field's limit, sent in parts: each part an ordinary file of
// its own (BACKUP.001 ...) in an XX block file of its own (BACKU001.XX ...), whose
// record blocks say where it belongs in the whole.
#ifndef QV27_ENCODER_PARTS_H_
#define QV27_ENCODER_PARTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "encoder/encoder_state.h"
#include "encoder/layout.h"

namespace qv27 {

struct PartPlan {
  uint16_t rows = 0;      // the layout's rows
  int32_t part_size = 0;  // every part's but the last, which holds the rest
  uint16_t count = 0;     // 0 when the file needs more than 999 parts
};

// The parts of a file of size bytes at the layout: each what 99 blocks carry, at most
// 999,999 bytes. Without a row word the rows are the fewest whose 99 blocks carry the
// most that a part may hold at these columns (200 at 68 columns, 136 at 100).
PartPlan PlanParts(int64_t size, Layout layout, bool rows_given);

// Part number's own name: the base of the DOS name (or alias) and the extension .001
// to .999. And the name of its XX block file: the first five characters of that base,
// the number in three digits, .XX.
std::string PartFileName(std::string_view dos_name, int number);
std::string PartBlockFileName(std::string_view dos_name, int number);

// The hint after error 24 for a file that needs more than 999 parts at the layout.
std::string TooManyPartsHint(int64_t size);

// Encodes the open input of size bytes (above 999,999) in parts, one XX block file
// each, after asking about every existing output; ends the run.
[[noreturn]] void EncodeInParts(EncoderState& encoder, int64_t size);

}  // namespace qv27

#endif  // QV27_ENCODER_PARTS_H_
