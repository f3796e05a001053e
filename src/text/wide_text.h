// The one reading of a wide text's code units (UTF-16 or UTF-32, either byte order), for
// a whole wide file and for a body in a wide charset alike.
#ifndef QV27_TEXT_WIDE_TEXT_H_
#define QV27_TEXT_WIDE_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace qv27 {

// The code unit of `size` bytes (2 or 4) at unit.
inline uint32_t WideUnitCode(const uint8_t* unit, size_t size, bool big_endian) {
  uint32_t code = 0;
  for (size_t b = 0; b < size; ++b) code = code << 8 | unit[big_endian ? b : size - 1 - b];
  return code;
}

// A wide character as the text reads it: below 128 its byte, any other '_' (outside the
// XX alphabet).
constexpr uint8_t NarrowCharacter(uint32_t code) {
  return code < 128 ? static_cast<uint8_t>(code) : '_';
}

}  // namespace qv27

#endif  // QV27_TEXT_WIDE_TEXT_H_
