#include "format/crc.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qv27 {
namespace {

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i << 8;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000) ? ((r << 1) ^ 0x1021) : (r << 1);
    t[i] = static_cast<uint16_t>(r);
  }
  return t;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

// The state is the remainder of everything fed so far, so feeding 16 bytes d0..d15
// into the state s gives
//   rem(s * x^128 + d0 * x^120 + ... + d13 * x^16) xor (d14 << 8 | d15),
// and every term of the remainder is one table entry: Slice[k][v] = rem(v * x^(16 + 8k)).
// Slice[0] is CrcTable; each further slice is the one before shifted by one byte.
constexpr int kSlices = 16;
using SliceTables = std::array<std::array<uint16_t, 256>, kSlices>;

constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  t[0] = kCrcTable;
  for (int k = 1; k < kSlices; ++k) {
    for (unsigned v = 0; v < 256; ++v) {
      unsigned prev = t[k - 1][v];
      t[k][v] = static_cast<uint16_t>((prev << 8) ^ kCrcTable[prev >> 8]);
    }
  }
  return t;
}

constinit const SliceTables kSlice = MakeSliceTables();

}  // namespace

constinit const std::array<uint16_t, 256> CrcTable = kCrcTable;

uint16_t CrcUpdateReference(uint16_t crc, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    unsigned h = crc >> 8;
    crc = static_cast<uint16_t>((crc << 8) | data[i]);
    crc = static_cast<uint16_t>(crc ^ CrcTable[h]);
  }
  return crc;
}

uint16_t CrcUpdateSliced(uint16_t crc, const uint8_t* data, size_t count) {
  unsigned s = crc;
  const auto& t = kSlice;
  while (count >= kSlices) {
    // The 16 bytes as two big-endian words: byte i of the run is bits 63 - 8i down.
    uint64_t a, b;
    std::memcpy(&a, data, 8);
    std::memcpy(&b, data + 8, 8);
    if constexpr (std::endian::native == std::endian::little) {
      a = __builtin_bswap64(a);
      b = __builtin_bswap64(b);
    }
    // The data's terms do not depend on the state: sum them as a tree, apart from the
    // state's two terms, so that only those stand on the chain from one step to the next.
    auto at = [&](int k, uint64_t w, int shift) {
      return static_cast<unsigned>(t[k][(w >> shift) & 0xFF]);
    };
    const unsigned from_a = ((at(13, a, 56) ^ at(12, a, 48)) ^ (at(11, a, 40) ^ at(10, a, 32))) ^
                            ((at(9, a, 24) ^ at(8, a, 16)) ^ (at(7, a, 8) ^ at(6, a, 0)));
    const unsigned from_b = ((at(5, b, 56) ^ at(4, b, 48)) ^ (at(3, b, 40) ^ at(2, b, 32))) ^
                            ((at(1, b, 24) ^ at(0, b, 16)) ^ static_cast<unsigned>(b & 0xFFFF));
    s = (t[15][s >> 8] ^ t[14][s & 0xFF]) ^ (from_a ^ from_b);
    data += kSlices;
    count -= kSlices;
  }
  return CrcUpdateReference(static_cast<uint16_t>(s), data, count);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// x^k mod P for P = x^16 + x^12 + x^5 + 1.
constexpr uint64_t PowerRemainder(int k) {
  uint32_t r = 1;
  for (int i = 0; i < k; ++i) {
    r <<= 1;
    if ((r & 0x10000) != 0) r ^= 0x11021;
  }
  return r;
}

#define QV27_CARRYLESS __attribute__((target("pclmul,ssse3")))

// Sixteen bytes as one 128-bit value: byte i of the run becomes bits 127 - 8i down,
// so that the first byte holds the highest terms.
QV27_CARRYLESS inline __m128i LoadReversed(const uint8_t* p) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

QV27_CARRYLESS inline __m128i Fold(__m128i a, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), next);
}

// The state is the remainder of everything fed so far. With carry-less multiplication
// the run is folded 16 bytes at a time: a 128-bit value A = H * x^64 + L that stands
// D bits before the bytes still to come counts as H * (x^(D + 64) mod P) + L * (x^D
// mod P), a value of under 80 bits, which is added to the next 16 bytes. Four such
// values, 64 bytes apart, run side by side; at the end they are folded into one,
// whose remainder the table gives. Needs at least 64 bytes.
QV27_CARRYLESS uint16_t FoldCarryless(uint16_t crc, const uint8_t* data, size_t count) {
  const __m128i by512 = _mm_set_epi64x(static_cast<int64_t>(PowerRemainder(512 + 64)),
                                       static_cast<int64_t>(PowerRemainder(512)));
  const __m128i by128 = _mm_set_epi64x(static_cast<int64_t>(PowerRemainder(128 + 64)),
                                       static_cast<int64_t>(PowerRemainder(128)));
  // The state s before a run M of n bytes makes s * x^(8n) + M, which is
  // (s * x^128 + the first 16 bytes) * x^(8n - 128) + the rest.
  __m128i a0 =
      _mm_xor_si128(LoadReversed(data), _mm_clmulepi64_si128(_mm_cvtsi32_si128(crc), by128, 0x00));
  __m128i a1 = LoadReversed(data + 16), a2 = LoadReversed(data + 32), a3 = LoadReversed(data + 48);
  data += 64;
  count -= 64;
  for (; count >= 64; data += 64, count -= 64) {
    a0 = Fold(a0, by512, LoadReversed(data));
    a1 = Fold(a1, by512, LoadReversed(data + 16));
    a2 = Fold(a2, by512, LoadReversed(data + 32));
    a3 = Fold(a3, by512, LoadReversed(data + 48));
  }
  __m128i a = Fold(Fold(Fold(a0, by128, a1), by128, a2), by128, a3);
  for (; count >= 16; data += 16, count -= 16) a = Fold(a, by128, LoadReversed(data));
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), a);
  std::reverse(folded, folded + 16);
  return CrcUpdateReference(CrcUpdateReference(0, folded, 16), data, count);
}

}  // namespace

uint16_t CrcUpdateCarryless(uint16_t crc, const uint8_t* data, size_t count) {
  if (count < 64) return CrcUpdateSliced(crc, data, count);
  return FoldCarryless(crc, data, count);
}
#endif

}  // namespace qv27
