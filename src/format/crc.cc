#include "format/crc.h"

#include <bit>
#include <cstring>

#include "shell/state.h"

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

uint16_t CrcUpdate(uint16_t crc, const uint8_t* data, size_t count) {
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

uint16_t BlockCrc() {
  const uint8_t* start = State.EncodeMode
                             ? State.RawBuffer.data() + State.RawPos
                             : State.RawBuffer.data() + State.RawPos - State.BlockBytes;
  return CrcUpdate(0, start, State.BlockBytes);
}

}  // namespace qv27
