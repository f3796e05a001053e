// The block checksum: the plain remainder of the bytes divided by x^16 + x^12 + x^5 + 1.
#ifndef QV27_FORMAT_CRC_H_
#define QV27_FORMAT_CRC_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv27 {

// Entry i: the remainder of i * x^16, the usual MSB-first CRC-CCITT table.
extern const std::array<uint16_t, 256> CrcTable;

// The checksum state after feeding count bytes of data into crc: the byte-at-a-time
// form, kept as the reference for the fast ones; the table form; and, where the
// processor multiplies carry-less, the folding form. The kernel table picks one.
uint16_t CrcUpdateReference(uint16_t crc, const uint8_t* data, size_t count);
uint16_t CrcUpdateSliced(uint16_t crc, const uint8_t* data, size_t count);
#if defined(__x86_64__) && defined(__GNUC__)
uint16_t CrcUpdateCarryless(uint16_t crc, const uint8_t* data, size_t count);
#endif

}  // namespace qv27

#endif  // QV27_FORMAT_CRC_H_
