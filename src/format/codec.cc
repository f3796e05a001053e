#include "format/codec.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qv27 {
namespace {

constexpr std::array<uint8_t, 80> MakeDecodeTable() {
  std::array<uint8_t, 80> t{};
  for (size_t v = 0; v < XxAlphabet.size(); ++v) {
    t[static_cast<uint8_t>(XxAlphabet[v]) - '+'] = static_cast<uint8_t>(v);
  }
  return t;
}

constexpr std::array<bool, 256> MakeMembership() {
  std::array<bool, 256> t{};
  for (char c : XxAlphabet) t[static_cast<uint8_t>(c)] = true;
  return t;
}

constexpr std::array<uint8_t, 80> kDecodeTable = MakeDecodeTable();
constexpr std::array<bool, 256> kIsXx = MakeMembership();

constexpr uint8_t ValueOf(uint8_t code) {
  if (code < '+' || code > 'z') return 0;
  return kDecodeTable[code - '+'];
}

// Byte order helpers: the fast forms read and write big-endian words, because the
// first byte of a triplet holds the most significant bits of its group.
inline uint64_t LoadBig64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}
inline uint32_t LoadBig32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}
// Eight characters as one word, the first character in the lowest byte.
inline uint64_t LoadLittle64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline void StoreBig64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}
inline void StoreBig32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// Encoding: a 12-bit value becomes two characters at once. Each entry holds the
// two characters in memory order, so that four entries make 8 bytes of text.
constexpr std::array<uint16_t, 4096> MakePairTable() {
  std::array<uint16_t, 4096> t{};
  for (unsigned v = 0; v < 4096; ++v) {
    unsigned first = static_cast<uint8_t>(XxAlphabet[v >> 6]);
    unsigned second = static_cast<uint8_t>(XxAlphabet[v & 63]);
    t[v] = static_cast<uint16_t>(std::endian::native == std::endian::little ? first | second << 8
                                                                            : first << 8 | second);
  }
  return t;
}

constinit const std::array<uint16_t, 4096> kPairs = MakePairTable();

// Four pairs in text order as one 8-byte word in memory order.
inline uint64_t FourPairs(unsigned a, unsigned b, unsigned c, unsigned d) {
  uint64_t pa = kPairs[a], pb = kPairs[b], pc = kPairs[c], pd = kPairs[d];
  if constexpr (std::endian::native == std::endian::little) {
    return pa | pb << 16 | pc << 32 | pd << 48;
  } else {
    return pa << 48 | pb << 32 | pc << 16 | pd;
  }
}

// Decoding: the value of a character already shifted to its place in the group's
// 24 bits, one table per place. A character outside the alphabet also sets kOutside,
// in every place, which makes the fast path step aside for the careful one.
constexpr uint32_t kOutside = 1u << 24;
using PlaceTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr PlaceTables MakePlaceTables() {
  PlaceTables t{};
  for (unsigned c = 0; c < 256; ++c) {
    uint32_t v = ValueOf(static_cast<uint8_t>(c));
    for (int k = 0; k < 4; ++k) t[k][c] = v << (18 - 6 * k) | (kIsXx[c] ? 0 : kOutside);
  }
  return t;
}

constinit const PlaceTables kPlace = MakePlaceTables();

inline uint32_t GroupBits(const uint8_t* p) {
  return kPlace[0][p[0]] | kPlace[1][p[1]] | kPlace[2][p[2]] | kPlace[3][p[3]];
}

// The same for the group held in the low 32 bits of w, first character lowest.
inline uint32_t WordGroupBits(uint64_t w) {
  return (kPlace[0][w & 0xFF] | kPlace[1][(w >> 8) & 0xFF]) |
         (kPlace[2][(w >> 16) & 0xFF] | kPlace[3][(w >> 24) & 0xFF]);
}

inline void PutGroup(uint8_t* o, uint32_t g) {
  o[0] = static_cast<uint8_t>(g >> 16);
  o[1] = static_cast<uint8_t>(g >> 8);
  o[2] = static_cast<uint8_t>(g);
}

// Writes the bytes of four groups g0..g3 (24 bits each, kOutside clear) to o.
inline void PutFourGroups(uint8_t* o, uint32_t g0, uint32_t g1, uint32_t g2, uint32_t g3) {
  StoreBig64(o, static_cast<uint64_t>(g0) << 40 | static_cast<uint64_t>(g1) << 16 | g2 >> 8);
  StoreBig32(o + 8, g2 << 24 | g3);
}

// Both batch decoders take the 16 characters at t as up to four groups: each group
// of four alphabet characters in a row, directly after the one before, while there
// is one. They write the groups' bytes to o and return how many groups they took
// (0 to 4); the careful rules deal with whatever stands after them.
size_t DecodeFourPortable(const uint8_t* t, uint8_t* o) {
  const uint64_t lo = LoadLittle64(t), hi = LoadLittle64(t + 8);
  const uint32_t g[4] = {WordGroupBits(lo), WordGroupBits(lo >> 32), WordGroupBits(hi),
                         WordGroupBits(hi >> 32)};
  if (((g[0] | g[1] | g[2] | g[3]) & kOutside) == 0) {
    PutFourGroups(o, g[0], g[1], g[2], g[3]);
    return 4;
  }
  size_t n = 0;
  for (; n < 4 && (g[n] & kOutside) == 0; ++n) PutGroup(o + 3 * n, g[n]);
  return n;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QV27_SHUFFLE __attribute__((target("ssse3")))

// The look-up tables of the shuffling decoders, indexed by a nibble. One bit for each
// high nibble 2 to 7, and the low nibbles that are alphabet members under each:
constexpr int kAll = 2 | 4 | 8 | 16 | 32;
alignas(16) constexpr int8_t kHighNibbleBits[16] = {0, 0, 1, 2, 4, 8, 16, 32};
alignas(16) constexpr int8_t kLowNibbleBits[16] = {
    2 | 8 | 32,      kAll,       kAll,   kAll,       kAll,   kAll,  kAll, kAll, kAll, kAll,
    4 | 8 | 16 | 32, 1 | 4 | 16, 4 | 16, 1 | 4 | 16, 4 | 16, 4 | 16};
// What turns a character into its value, by high nibble.
alignas(16) constexpr int8_t kValueOffsets[16] = {0,         0,         -'+',      -'0' + 2,
                                                  -'A' + 12, -'A' + 12, -'a' + 38, -'a' + 38};
// The three bytes of each 32-bit group, high first, in the low twelve bytes.
alignas(16) constexpr int8_t kGroupByteOrder[16] = {2, 1,  0,  6,  5,  4,  10, 9,
                                                    8, 14, 13, 12, -1, -1, -1, -1};

inline __m128i Table(const int8_t (&t)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(t));
}

// Sixteen characters at t: when all are in the alphabet, their four groups' bytes go
// to o and the answer is 4; otherwise the portable form decides. The values come from
// two table look-ups by the high nibble: which low nibbles are members there, and the
// offset from character to value ('-' one less than '+'s offset gives).
QV27_SHUFFLE size_t DecodeFourShuffled(const uint8_t* t, uint8_t* o) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  const __m128i low = _mm_and_si128(c, _mm_set1_epi8(0x0F));
  const __m128i high = _mm_and_si128(_mm_srli_epi16(c, 4), _mm_set1_epi8(0x0F));
  const __m128i member = _mm_and_si128(_mm_shuffle_epi8(Table(kHighNibbleBits), high),
                                       _mm_shuffle_epi8(Table(kLowNibbleBits), low));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(member, _mm_setzero_si128())) != 0) {
    return DecodeFourPortable(t, o);
  }
  const __m128i v = _mm_add_epi8(_mm_add_epi8(c, _mm_shuffle_epi8(Table(kValueOffsets), high)),
                                 _mm_cmpeq_epi8(c, _mm_set1_epi8('-')));
  // Values a b c d of each group into a << 18 | b << 12 | c << 6 | d, then its three
  // bytes high first.
  const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
  const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  const __m128i bytes = _mm_shuffle_epi8(groups, Table(kGroupByteOrder));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), bytes);
  const auto tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
  std::memcpy(o + 8, &tail, 4);
  return 4;
}

#define QV27_WIDE __attribute__((target("avx2")))

// Thirty-two characters at t: when all are in the alphabet, their eight groups'
// bytes go to o and the answer is 8; otherwise the first sixteen go as in
// DecodeFourShuffled. The same look-ups and multiply-adds on both 128-bit halves.
QV27_WIDE size_t DecodeEightWide(const uint8_t* t, uint8_t* o) {
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
  const __m256i low = _mm256_and_si256(c, _mm256_set1_epi8(0x0F));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(c, 4), _mm256_set1_epi8(0x0F));
  const __m256i high_bit = _mm256_broadcastsi128_si256(Table(kHighNibbleBits));
  const __m256i low_bits = _mm256_broadcastsi128_si256(Table(kLowNibbleBits));
  const __m256i member =
      _mm256_and_si256(_mm256_shuffle_epi8(high_bit, high), _mm256_shuffle_epi8(low_bits, low));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(member, _mm256_setzero_si256())) != 0) {
    return DecodeFourShuffled(t, o);
  }
  const __m256i offset = _mm256_broadcastsi128_si256(Table(kValueOffsets));
  const __m256i v = _mm256_add_epi8(_mm256_add_epi8(c, _mm256_shuffle_epi8(offset, high)),
                                    _mm256_cmpeq_epi8(c, _mm256_set1_epi8('-')));
  const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i bytes =
      _mm256_shuffle_epi8(groups, _mm256_broadcastsi128_si256(Table(kGroupByteOrder)));
  // Each half's twelve bytes side by side.
  const __m256i packed =
      _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_extracti128_si256(packed, 1));
  return 8;
}

#endif

// The next four alphabet characters from text[*p], wherever they stand before end, as
// one group's three bytes at o. False when the text ends first; *p then stays.
inline bool GatherGroup(const uint8_t* text, size_t* p, size_t end, uint8_t* o) {
  uint32_t bits = 0;
  int k = 0;
  size_t q = *p;
  for (; k < 4 && q < end; ++q) {
    const uint8_t c = text[q];
    if (kIsXx[c]) bits |= kPlace[k++][c];
  }
  if (k < 4) return false;
  *p = q;
  PutGroup(o, bits);
  return true;
}

// The careful rules with runs of four groups handed to decode_four wherever the block
// still wants four groups and the text holds 16 more characters, and single groups of
// four alphabet characters in a row taken at once. Always inlined, so that a form for
// an instruction set gets the loop compiled for it too.
template <size_t (*decode_run)(const uint8_t*, uint8_t*), size_t kRunGroups = 4>
inline __attribute__((always_inline)) bool DecodeBlockTextWith(const uint8_t* text, size_t* pos,
                                                               size_t end, uint32_t chars,
                                                               uint8_t* out, size_t* out_len) {
  // The number of groups the block takes: at least one, then until chars is reached.
  const size_t wanted = chars == 0 ? 1 : chars / 4 + (chars % 4 != 0);
  size_t p = *pos;
  size_t groups = 0;
  uint8_t* o = out;
  bool complete = false;
  for (;;) {
    if (groups == wanted) {
      complete = true;
      break;
    }
    while (p < end && !kIsXx[text[p]]) ++p;
    if (wanted - groups >= kRunGroups && p + 4 * kRunGroups <= end) {
      // A run of whole groups goes on at full width for as long as it lasts.
      size_t n = 0;
      do {
        n = decode_run(text + p, o);
        o += 3 * n;
        p += 4 * n;
        groups += n;
      } while (n == kRunGroups && wanted - groups >= kRunGroups && p + 4 * kRunGroups <= end);
      if (n != 0) continue;
    } else if (p + 4 <= end) {
      const uint32_t g = GroupBits(text + p);
      if ((g & kOutside) == 0) {
        PutGroup(o, g);
        o += 3;
        p += 4;
        ++groups;
        continue;
      }
    }
    // A group cut by characters outside the alphabet: a line end, a prefix, a soft
    // line break.
    if (!GatherGroup(text, &p, end, o)) break;
    o += 3;
    ++groups;
  }
  *pos = p;
  *out_len = static_cast<size_t>(o - out);
  return complete;
}

}  // namespace

constinit const std::array<uint8_t, 80> DecodeTable = kDecodeTable;

Group EncodeTriplet(uint8_t b1, uint8_t b2, uint8_t b3) {
  return Group{{XxAlphabet[b1 >> 2], XxAlphabet[((b1 & 3) << 4) + (b2 >> 4)],
                XxAlphabet[((b2 & 15) << 2) + (b3 >> 6)], XxAlphabet[b3 & 63]}};
}

Triplet DecodeGroup(char c1, char c2, char c3, char c4) {
  unsigned x1 = ValueOf(static_cast<uint8_t>(c1)), x2 = ValueOf(static_cast<uint8_t>(c2)),
           x3 = ValueOf(static_cast<uint8_t>(c3)), x4 = ValueOf(static_cast<uint8_t>(c4));
  return Triplet{{static_cast<uint8_t>(((x1 << 2) + (x2 >> 4)) & 255),
                  static_cast<uint8_t>((((x2 & 15) << 4) + (x3 >> 2)) & 255),
                  static_cast<uint8_t>((((x3 & 3) << 6) + (x4 & 63)) & 255)}};
}

bool IsXxChar(uint8_t c) { return kIsXx[c]; }

void EncodeGroupsReference(const uint8_t* in, size_t groups, char* out) {
  for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
    Group group = EncodeTriplet(in[0], in[1], in[2]);
    for (int i = 0; i < 4; ++i) out[i] = group.c[i];
  }
}

void EncodeGroupsPortable(const uint8_t* in, size_t groups, char* out) {
  // Four triplets (12 bytes) become 16 characters: eight 12-bit pairs.
  for (; groups >= 4; groups -= 4, in += 12, out += 16) {
    const uint64_t a = LoadBig64(in);      // bytes 0 to 7
    const uint32_t b = LoadBig32(in + 8);  // bytes 8 to 11
    const uint64_t first =
        FourPairs(static_cast<unsigned>(a >> 52) & 0xFFF, static_cast<unsigned>(a >> 40) & 0xFFF,
                  static_cast<unsigned>(a >> 28) & 0xFFF, static_cast<unsigned>(a >> 16) & 0xFFF);
    const uint64_t second =
        FourPairs(static_cast<unsigned>(a >> 4) & 0xFFF,
                  (static_cast<unsigned>(a) & 0xF) << 8 | b >> 24, (b >> 12) & 0xFFF, b & 0xFFF);
    std::memcpy(out, &first, 8);
    std::memcpy(out + 8, &second, 8);
  }
  for (; groups > 0; --groups, in += 3, out += 4) {
    const unsigned v = static_cast<unsigned>(in[0]) << 16 | in[1] << 8 | in[2];
    const uint16_t hi = kPairs[v >> 12], lo = kPairs[v & 0xFFF];
    std::memcpy(out, &hi, 2);
    std::memcpy(out + 2, &lo, 2);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)

// Twelve bytes, found in v at byte offset `at` (0 or 4), as 16 characters.
template <int at>
QV27_SHUFFLE inline __m128i EncodeTwelve(__m128i v) {
  // Each triplet b0 b1 b2 spread over 32 bits as b1 b0 b2 b1, so that every sextet
  // can be cut out by multiplies within 16-bit lanes, then put in text order.
  const __m128i spread =
      _mm_setr_epi8(at + 1, at, at + 2, at + 1, at + 4, at + 3, at + 5, at + 4, at + 7, at + 6,
                    at + 8, at + 7, at + 10, at + 9, at + 11, at + 10);
  const __m128i t = _mm_shuffle_epi8(v, spread);
  const __m128i first_third =
      _mm_mulhi_epu16(_mm_and_si128(t, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
  const __m128i second_fourth =
      _mm_mullo_epi16(_mm_and_si128(t, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
  const __m128i value = _mm_or_si128(first_third, second_fourth);
  // The alphabet in five runs: '+' for 0, '-' for 1, then the digits, the capitals
  // and the small letters; each run's characters are its values plus one offset.
  __m128i c = _mm_add_epi8(value, _mm_set1_epi8('+'));
  c = _mm_sub_epi8(c, _mm_cmpgt_epi8(value, _mm_setzero_si128()));
  c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(value, _mm_set1_epi8(1)), _mm_set1_epi8(2)));
  c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(value, _mm_set1_epi8(11)), _mm_set1_epi8(7)));
  c = _mm_add_epi8(c, _mm_and_si128(_mm_cmpgt_epi8(value, _mm_set1_epi8(37)), _mm_set1_epi8(6)));
  return c;
}

// Four groups per step from 16 bytes read, so the steps run while 16 bytes of the
// input remain; a last step takes the 16 bytes that end with its four groups.
QV27_SHUFFLE void EncodeGroupsSsse3(const uint8_t* in, size_t groups, char* out) {
  if (groups >= 6) {
    for (; groups >= 6; groups -= 4, in += 12, out += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), EncodeTwelve<0>(v));
    }
    if (groups >= 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in - 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), EncodeTwelve<4>(v));
      groups -= 4;
      in += 12;
      out += 16;
    }
  }
  EncodeGroupsPortable(in, groups, out);
}

// Two runs of twelve bytes, in the low and the high half of v at byte offsets at0 and
// at1 within each half, as 32 characters: EncodeTwelve on both halves at once.
template <int at0, int at1>
QV27_WIDE inline __m256i EncodeTwentyFour(__m256i v) {
  const __m256i spread =
      _mm256_setr_epi8(at0 + 1, at0, at0 + 2, at0 + 1, at0 + 4, at0 + 3, at0 + 5, at0 + 4, at0 + 7,
                       at0 + 6, at0 + 8, at0 + 7, at0 + 10, at0 + 9, at0 + 11, at0 + 10, at1 + 1,
                       at1, at1 + 2, at1 + 1, at1 + 4, at1 + 3, at1 + 5, at1 + 4, at1 + 7, at1 + 6,
                       at1 + 8, at1 + 7, at1 + 10, at1 + 9, at1 + 11, at1 + 10);
  const __m256i t = _mm256_shuffle_epi8(v, spread);
  const __m256i first_third = _mm256_mulhi_epu16(_mm256_and_si256(t, _mm256_set1_epi32(0x0FC0FC00)),
                                                 _mm256_set1_epi32(0x04000040));
  const __m256i second_fourth = _mm256_mullo_epi16(
      _mm256_and_si256(t, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
  const __m256i value = _mm256_or_si256(first_third, second_fourth);
  __m256i c = _mm256_add_epi8(value, _mm256_set1_epi8('+'));
  c = _mm256_sub_epi8(c, _mm256_cmpgt_epi8(value, _mm256_setzero_si256()));
  c = _mm256_add_epi8(
      c, _mm256_and_si256(_mm256_cmpgt_epi8(value, _mm256_set1_epi8(1)), _mm256_set1_epi8(2)));
  c = _mm256_add_epi8(
      c, _mm256_and_si256(_mm256_cmpgt_epi8(value, _mm256_set1_epi8(11)), _mm256_set1_epi8(7)));
  c = _mm256_add_epi8(
      c, _mm256_and_si256(_mm256_cmpgt_epi8(value, _mm256_set1_epi8(37)), _mm256_set1_epi8(6)));
  return c;
}

QV27_WIDE inline __m256i LoadHalves(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Eight groups per step from the 16 bytes at in and the 16 at in + 12, so the steps
// run while 28 bytes of the input remain; a last step takes its second half from the
// 16 bytes that end with its eight groups. The rest goes four groups at a time.
QV27_WIDE void EncodeGroupsAvx2(const uint8_t* in, size_t groups, char* out) {
  if (groups >= 10) {
    for (; groups >= 10; groups -= 8, in += 24, out += 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                          EncodeTwentyFour<0, 0>(LoadHalves(in, in + 12)));
    }
    if (groups >= 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                          EncodeTwentyFour<0, 4>(LoadHalves(in, in + 8)));
      groups -= 8;
      in += 24;
      out += 32;
    }
  }
  EncodeGroupsSsse3(in, groups, out);
}

#endif

bool DecodeBlockTextReference(const uint8_t* text, size_t* pos, size_t end, uint32_t chars,
                              uint8_t* out, size_t* out_len) {
  size_t p = *pos;
  size_t written = 0;
  uint32_t taken = 0;
  bool complete = false;
  char group[4];
  int in_group = 0;
  size_t group_start = p;
  while (!complete && p < end) {
    const char c = static_cast<char>(text[p++]);
    if (!IsXxChar(static_cast<uint8_t>(c))) continue;
    if (in_group == 0) group_start = p - 1;
    group[in_group++] = c;
    if (in_group < 4) continue;
    in_group = 0;
    Triplet t = DecodeGroup(group[0], group[1], group[2], group[3]);
    out[written] = t.b[0];
    out[written + 1] = t.b[1];
    out[written + 2] = t.b[2];
    written += 3;
    taken += 4;
    complete = taken >= chars;
  }
  *pos = in_group == 0 ? p : group_start;
  *out_len = written;
  return complete;
}

bool DecodeBlockTextPortable(const uint8_t* text, size_t* pos, size_t end, uint32_t chars,
                             uint8_t* out, size_t* out_len) {
  return DecodeBlockTextWith<DecodeFourPortable>(text, pos, end, chars, out, out_len);
}

#if defined(__x86_64__) && defined(__GNUC__)

QV27_SHUFFLE bool DecodeBlockTextSsse3(const uint8_t* text, size_t* pos, size_t end, uint32_t chars,
                                       uint8_t* out, size_t* out_len) {
  return DecodeBlockTextWith<DecodeFourShuffled>(text, pos, end, chars, out, out_len);
}

QV27_WIDE bool DecodeBlockTextAvx2(const uint8_t* text, size_t* pos, size_t end, uint32_t chars,
                                   uint8_t* out, size_t* out_len) {
  return DecodeBlockTextWith<DecodeEightWide, 8>(text, pos, end, chars, out, out_len);
}

#endif

}  // namespace qv27
