// The file's CRC-32 by its bit-at-a-time definition, for the tests of its forms.
#ifndef QV27_TESTS_SUPPORT_BITWISE_CRC32_H_
#define QV27_TESTS_SUPPORT_BITWISE_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace qv27 {

// The bit-at-a-time definition the table-driven CRC must agree with.
inline uint32_t BitwiseCrc32(uint32_t crc, const uint8_t* data, size_t count) {
  uint32_t c = ~crc;
  for (size_t i = 0; i < count; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

}  // namespace qv27

#endif  // QV27_TESTS_SUPPORT_BITWISE_CRC32_H_
