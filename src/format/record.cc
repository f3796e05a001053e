#include "format/record.h"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qv27 {
namespace {

// Bytes of the fields after the length: version, flags, name length, then the name;
// then time (8 + 4) and mode (2); then for a part 8 + 8 + 2 + 2 + 4; then from
// version 2 on the file's own CRC-32 (4).
constexpr size_t kTimeAndMode = 14;
constexpr size_t kPartFields = 24;
constexpr size_t kOwnCrc = 4;

// Only the low bytes * 8 bits are kept: 22 in two bytes gives 00 16.
void PutBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int b = bytes - 1; b >= 0; --b) out.push_back(static_cast<uint8_t>(value >> (8 * b)));
}

// The caller must have checked that all the bytes are there; more than 8 would shift the first
// ones out.
uint64_t GetBigEndian(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int b = 0; b < bytes; ++b) value = (value << 8) | p[b];
  return value;
}

// The CRC is taken 16 bytes at a time: table k gives the CRC of a byte followed by k
// zero bytes, so that the 16 bytes' table entries XORed together advance it by all 16.
constexpr int kCrc32Slices = 16;
using Crc32Tables = std::array<std::array<uint32_t, 256>, kCrc32Slices>;

// Table 0 is the bitwise CRC of one byte. Each later table runs the previous entry through one
// more zero byte, so table k depends on table k - 1 being complete.
constexpr Crc32Tables MakeCrc32Tables() {
  Crc32Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  for (int k = 1; k < kCrc32Slices; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t prev = tables[k - 1][i];
      tables[k][i] = tables[0][prev & 0xFF] ^ (prev >> 8);
    }
  }
  return tables;
}

constexpr Crc32Tables kCrc32Tables = MakeCrc32Tables();

// Built from single bytes, so neither the host's byte order nor the pointer's alignment matters.
uint32_t LittleEndian32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

std::vector<uint8_t> EncodeRecord(const FileRecord& record) {
  std::vector<uint8_t> out;
  const size_t length = 3 + record.name.size() + kTimeAndMode + (record.part ? kPartFields : 0) +
                        (record.crc ? kOwnCrc : 0);
  PutBigEndian(out, length, 2);
  out.push_back(record.crc ? kRecordVersion : 1);
  out.push_back(record.part ? kRecordPartFlag : 0);
  out.push_back(static_cast<uint8_t>(record.name.size()));
  out.insert(out.end(), record.name.begin(), record.name.end());
  PutBigEndian(out, static_cast<uint64_t>(record.seconds), 8);
  PutBigEndian(out, record.nanoseconds, 4);
  PutBigEndian(out, record.mode, 2);
  if (record.part) {
    PutBigEndian(out, record.whole_size, 8);
    PutBigEndian(out, record.offset, 8);
    PutBigEndian(out, record.number, 2);
    PutBigEndian(out, record.count, 2);
    PutBigEndian(out, record.whole_crc, 4);
  }
  if (record.crc) PutBigEndian(out, *record.crc, 4);
  while (out.size() % 3 != 0) out.push_back(0);
  return out;
}

std::optional<FileRecord> ParseRecord(const uint8_t* payload, size_t count,
                                      RecordRefusal* refusal) {
  const auto refuse = [refusal](RecordFault fault, uint64_t value = 0, uint64_t limit = 0) {
    if (refusal != nullptr) *refusal = RecordRefusal{fault, value, limit};
    return std::nullopt;
  };
  if (count < 2) return refuse(RecordFault::kLengthPastPayload);
  const size_t length = GetBigEndian(payload, 2);
  if (length > count - 2) return refuse(RecordFault::kLengthPastPayload, length);
  if (length < 3) return refuse(RecordFault::kLengthTooShort, length);
  const uint8_t* p = payload + 2;
  const uint8_t* const end = p + length;
  const uint8_t version = p[0];
  const uint8_t flags = p[1];
  const size_t name_length = p[2];
  p += 3;
  if (version == 0) return refuse(RecordFault::kVersionZero);
  if (name_length == 0) return refuse(RecordFault::kNameLengthZero);
  const bool part = (flags & kRecordPartFlag) != 0;
  const size_t fields = name_length + kTimeAndMode + (part ? kPartFields : 0);
  const size_t needed = fields + (version >= 2 ? kOwnCrc : 0);
  if (static_cast<size_t>(end - p) < name_length + kTimeAndMode) {
    return refuse(RecordFault::kNamePastLength, name_length);
  }
  if (static_cast<size_t>(end - p) < fields) return refuse(RecordFault::kPartPastLength);
  if (static_cast<size_t>(end - p) < needed) return refuse(RecordFault::kCrcPastLength);
  // Records of the versions it knows end with their fields; only a later one adds any.
  if (version <= kRecordVersion && static_cast<size_t>(end - p) != needed) {
    return refuse(RecordFault::kLongerThanFields, length, 3 + needed);
  }

  FileRecord record;
  record.name.assign(reinterpret_cast<const char*>(p), name_length);
  p += name_length;
  record.seconds = static_cast<int64_t>(GetBigEndian(p, 8));
  record.nanoseconds = static_cast<uint32_t>(GetBigEndian(p + 8, 4));
  record.mode = static_cast<uint16_t>(GetBigEndian(p + 12, 2));
  p += kTimeAndMode;
  if (record.nanoseconds >= 1000000000U) {
    return refuse(RecordFault::kNanoseconds, record.nanoseconds);
  }
  if (record.mode > 0777) return refuse(RecordFault::kMode, record.mode);
  record.part = part;
  if (part) {
    record.whole_size = GetBigEndian(p, 8);
    record.offset = GetBigEndian(p + 8, 8);
    record.number = static_cast<uint16_t>(GetBigEndian(p + 16, 2));
    record.count = static_cast<uint16_t>(GetBigEndian(p + 18, 2));
    record.whole_crc = static_cast<uint32_t>(GetBigEndian(p + 20, 4));
    if (record.count > kMaxParts) return refuse(RecordFault::kPartCount, record.count);
    if (record.number == 0 || record.number > record.count) {
      return refuse(RecordFault::kPartNumber, record.number, record.count);
    }
    if (record.offset > record.whole_size) {
      return refuse(RecordFault::kPartOffset, record.offset, record.whole_size);
    }
    p += kPartFields;
  }
  if (version >= 2) record.crc = static_cast<uint32_t>(GetBigEndian(p, 4));
  return record;
}

namespace {

// The table form on the state c itself, without the initial and final XOR.
uint32_t Crc32Raw(uint32_t c, const uint8_t* data, size_t count) {
  const auto& t = kCrc32Tables;
  size_t i = 0;
  for (; i + kCrc32Slices <= count; i += kCrc32Slices) {
    const uint8_t* p = data + i;
    const uint32_t a = c ^ LittleEndian32(p);
    const uint32_t b = LittleEndian32(p + 4);
    const uint32_t d = LittleEndian32(p + 8);
    const uint32_t e = LittleEndian32(p + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
        t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
        t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
  }
  for (; i < count; ++i) c = t[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c;
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count) {
  return ~Crc32Raw(~crc, data, count);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// x^k mod the CRC's polynomial, in the usual order (bit d the coefficient of x^d).
constexpr uint64_t PowerRemainder(int k) {
  uint64_t r = 1;
  for (int i = 0; i < k; ++i) {
    r <<= 1;
    if ((r & 0x100000000U) != 0) r ^= 0x104C11DB7U;
  }
  return r;
}

// The factor that moves 64 bits of the reflected order by k bits: x^(k - 1) mod P,
// with bit 63 - d the coefficient of x^d. The carry-less product of a 64-bit piece
// (bit i the coefficient of x^(63 - i)) with it has bit t the coefficient of
// x^(126 - t); read as the register reads it (bit t for x^(127 - t)) that is one
// factor x more: the piece times x^k, mod P.
constexpr uint64_t ReflectedFactor(int k) {
  const uint64_t factor = PowerRemainder(k - 1);
  uint64_t reflected = 0;
  for (int d = 0; d < 32; ++d) {
    if (((factor >> d) & 1) != 0) reflected |= uint64_t{1} << (63 - d);
  }
  return reflected;
}

#define QV27_CARRYLESS32 __attribute__((target("pclmul,sse2")))

// A 128-bit value A = L * x^64 + H (H the low half: the earlier bytes, the higher
// terms) that stands k bits before next counts as H * (x^(k + 64) mod P) + L * (x^k
// mod P), which is added to next.
QV27_CARRYLESS32 inline __m128i Fold32(__m128i a, __m128i by, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(a, by, 0x00), _mm_clmulepi64_si128(a, by, 0x11)), next);
}

QV27_CARRYLESS32 inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Four values 64 bytes apart run side by side, 16 bytes folded into each per step;
// they are folded into one at the end, whose 16 bytes the table form finishes. The
// state is added to the first four bytes. Needs at least 64 bytes.
QV27_CARRYLESS32 uint32_t FoldCrc32(uint32_t c, const uint8_t* data, size_t count) {
  const __m128i by512 = _mm_set_epi64x(static_cast<int64_t>(ReflectedFactor(512)),
                                       static_cast<int64_t>(ReflectedFactor(512 + 64)));
  const __m128i by128 = _mm_set_epi64x(static_cast<int64_t>(ReflectedFactor(128)),
                                       static_cast<int64_t>(ReflectedFactor(128 + 64)));
  __m128i a0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i a1 = Load(data + 16), a2 = Load(data + 32), a3 = Load(data + 48);
  data += 64;
  count -= 64;
  for (; count >= 64; data += 64, count -= 64) {
    a0 = Fold32(a0, by512, Load(data));
    a1 = Fold32(a1, by512, Load(data + 16));
    a2 = Fold32(a2, by512, Load(data + 32));
    a3 = Fold32(a3, by512, Load(data + 48));
  }
  __m128i a = Fold32(Fold32(Fold32(a0, by128, a1), by128, a2), by128, a3);
  for (; count >= 16; data += 16, count -= 16) a = Fold32(a, by128, Load(data));
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), a);
  return Crc32Raw(Crc32Raw(0, folded, 16), data, count);
}

}  // namespace

uint32_t Crc32UpdateCarryless(uint32_t crc, const uint8_t* data, size_t count) {
  if (count < 64) return Crc32Update(crc, data, count);
  return ~FoldCrc32(~crc, data, count);
}
#endif

namespace {

// Polynomials over GF(2) modulo the CRC's, in the CRC's reflected order: bit 31 is
// the coefficient of x^0. The product of a and b.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the product is the same either way
uint32_t MultiplyModCrc(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 0x80000000U; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ 0xEDB88320U : b >> 1;  // b times x
  }
  return product;
}

}  // namespace

uint32_t Crc32Combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
  // crc(a b) = crc(a) x^(8 length_b) + crc(b): the power by squaring x^8, x^16, ...
  uint32_t power = 0x80000000U;   // x^0
  uint32_t square = 0x00800000U;  // x^8
  for (uint64_t n = length_b; n != 0; n >>= 1) {
    if ((n & 1) != 0) power = MultiplyModCrc(power, square);
    square = MultiplyModCrc(square, square);
  }
  return MultiplyModCrc(power, crc_a) ^ crc_b;
}

}  // namespace qv27
