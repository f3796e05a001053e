#include "base/search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/quoted_printable.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace qv27 {

uint16_t ScanByte(const void* run, uint16_t count, uint8_t value) {
  const auto* bytes = static_cast<const uint8_t*>(run);
  for (uint16_t i = 0; i < count; ++i) {
    if (bytes[i] == value) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

uint16_t FindText(const void* run, uint16_t length, std::string_view pattern) {
  size_t m = pattern.size();
  if (m == 0 || m > length) return 0;
  const auto* bytes = static_cast<const char*>(run);
  for (size_t p = 0; p + m <= length; ++p) {
    if (std::memcmp(bytes + p, pattern.data(), m) == 0) return static_cast<uint16_t>(p + 1);
  }
  return 0;
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// The 16 starts from i on whose first and last bytes match: bit k for start i + k.
inline uint64_t PairMask(const char* text, size_t i, size_t last, __m128i first_byte,
                         __m128i last_byte) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + last));
  return static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpeq_epi8(a, first_byte), _mm_cmpeq_epi8(b, last_byte))));
}
#endif

// Where a pattern's first byte is common, it is still seldom followed by the
// pattern's last byte at the right distance: the starts from i on whose first and last
// bytes match are looked for, and only those are compared in full. This form looks at
// one start at a time.
size_t FindByPairsPortable(const char* text, size_t length, std::string_view pattern, size_t i) {
  const size_t m = pattern.size();
  const size_t starts = length - m + 1;
  for (; i < starts; ++i) {
    if (text[i] == pattern[0] && std::memcmp(text + i + 1, pattern.data() + 1, m - 1) == 0) {
      return i + 1;
    }
  }
  return 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
// FindByPairsPortable with 128-bit vectors, 64 starts at a time.
size_t FindByPairsSse2(const char* text, size_t length, std::string_view pattern, size_t i) {
  const size_t m = pattern.size();
  const size_t starts = length - m + 1;
  const __m128i first_byte = _mm_set1_epi8(pattern[0]);
  const __m128i last_byte = _mm_set1_epi8(pattern[m - 1]);
  for (; i + 64 <= starts; i += 64) {
    uint64_t mask = PairMask(text, i, m - 1, first_byte, last_byte) |
                    PairMask(text, i + 16, m - 1, first_byte, last_byte) << 16 |
                    PairMask(text, i + 32, m - 1, first_byte, last_byte) << 32 |
                    PairMask(text, i + 48, m - 1, first_byte, last_byte) << 48;
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
      if (m == 2 || std::memcmp(text + at + 1, pattern.data() + 1, m - 2) == 0) return at + 1;
    }
  }
  return FindByPairsPortable(text, length, pattern, i);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define QV27_WIDE __attribute__((target("avx2")))

// The 32 starts from i on whose first and last bytes match: bit k for start i + k.
QV27_WIDE inline uint64_t PairMaskWide(const char* text, size_t i, size_t last, __m256i first_byte,
                                       __m256i last_byte) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + last));
  return static_cast<uint32_t>(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(a, first_byte), _mm256_cmpeq_epi8(b, last_byte))));
}

// FindByPairsPortable with 256-bit vectors.
QV27_WIDE size_t FindByPairsAvx2(const char* text, size_t length, std::string_view pattern,
                                 size_t i) {
  const size_t m = pattern.size();
  const size_t starts = length - m + 1;
  const __m256i first_byte = _mm256_set1_epi8(pattern[0]);
  const __m256i last_byte = _mm256_set1_epi8(pattern[m - 1]);
  for (; i + 64 <= starts; i += 64) {
    uint64_t mask = PairMaskWide(text, i, m - 1, first_byte, last_byte) |
                    PairMaskWide(text, i + 32, m - 1, first_byte, last_byte) << 32;
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
      if (m == 2 || std::memcmp(text + at + 1, pattern.data() + 1, m - 2) == 0) return at + 1;
    }
  }
  return FindByPairsPortable(text, length, pattern, i);
}
#endif

#if defined(__wasm_simd128__)
// The 16 starts from i on whose first and last bytes match: bit k for start i + k.
inline uint64_t PairMaskSimd(const char* text, size_t i, size_t last, v128_t first_byte,
                             v128_t last_byte) {
  const v128_t a = wasm_v128_load(text + i);
  const v128_t b = wasm_v128_load(text + i + last);
  return wasm_i8x16_bitmask(
      wasm_v128_and(wasm_i8x16_eq(a, first_byte), wasm_i8x16_eq(b, last_byte)));
}

// FindByPairsPortable with WebAssembly's 128-bit vectors, 64 starts at a time.
size_t FindByPairsSimd128(const char* text, size_t length, std::string_view pattern, size_t i) {
  const size_t m = pattern.size();
  const size_t starts = length - m + 1;
  const v128_t first_byte = wasm_i8x16_splat(pattern[0]);
  const v128_t last_byte = wasm_i8x16_splat(pattern[m - 1]);
  for (; i + 64 <= starts; i += 64) {
    uint64_t mask = PairMaskSimd(text, i, m - 1, first_byte, last_byte) |
                    PairMaskSimd(text, i + 16, m - 1, first_byte, last_byte) << 16 |
                    PairMaskSimd(text, i + 32, m - 1, first_byte, last_byte) << 32 |
                    PairMaskSimd(text, i + 48, m - 1, first_byte, last_byte) << 48;
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
      if (m == 2 || std::memcmp(text + at + 1, pattern.data() + 1, m - 2) == 0) return at + 1;
    }
  }
  return FindByPairsPortable(text, length, pattern, i);
}
#endif

using PairSearch = size_t (*)(const char*, size_t, std::string_view, size_t);
using ByteScan = const void* (*)(const void*, int, size_t);

// The C library's memchr: on x86-64 its own vector loops.
const void* ScanBySystem(const void* from, int c, size_t count) {
  return std::memchr(from, c, count);
}

#if defined(__wasm_simd128__)
// memchr in WebAssembly's 128-bit vectors: its C library scans a word at a time.
const void* ScanBySimd128(const void* from, int c, size_t count) {
  const auto* p = static_cast<const char*>(from);
  const v128_t wanted = wasm_i8x16_splat(static_cast<int8_t>(c));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint32_t mask = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(p + i), wanted));
    if (mask != 0) return p + i + static_cast<size_t>(__builtin_ctz(mask));
  }
  return std::memchr(p + i, c, count - i);
}
#endif

template <PairSearch kPairs, ByteScan kScan = ScanBySystem>
size_t FindTextFastWith(const void* run, size_t length, std::string_view pattern) {
  const size_t m = pattern.size();
  if (m == 0 || m > length) return 0;
  const auto* text = static_cast<const char*>(run);
  const char* const end = text + length - m + 1;  // one past the last possible start
  // The first byte by kScan (memchr, or its vector form where the C library has none),
  // while that byte stays rare; once it has turned up more than about once a KiB, each
  // call finds little, and the pair filter takes the rest.
  size_t misses = 0;
  for (const char* p = text; p < end;) {
    p = static_cast<const char*>(kScan(p, pattern[0], static_cast<size_t>(end - p)));
    if (p == nullptr) return 0;
    // The last byte first: most near misses differ there, and the test costs no call.
    if (p[m - 1] == pattern[m - 1] && std::memcmp(p + 1, pattern.data() + 1, m - 1) == 0) {
      return static_cast<size_t>(p - text) + 1;
    }
    ++p;
    if (m >= 2 && ++misses > 4 + static_cast<size_t>(p - text) / 4096) {
      return kPairs(text, length, pattern, static_cast<size_t>(p - text));
    }
  }
  return 0;
}

template <PairSearch kPairs, ByteScan kScan = ScanBySystem>
size_t FindPairedTextWith(const void* run, size_t length, std::string_view pattern) {
  const size_t m = pattern.size();
  if (m == 0 || m > length) return 0;
  if (m == 1) return FindTextFastWith<kPairs, kScan>(run, length, pattern);
  return kPairs(static_cast<const char*>(run), length, pattern, 0);
}

// The LF at text[i], which a byte of "F\n\r" follows, comes before a line that plain
// text may stop at: where the line after an empty line starts (0 for 'F' or a cut CR,
// which stop at once; `length` where the text ends there), or kNoStop. Only the first
// letter of that line is looked at here, with no call, so that the vectors stay in
// their registers; the caller looks at the rest.
constexpr size_t kNoStop = ~size_t{0};

struct LineEndAt {
  size_t at;  // the LF's place in the text
};

inline size_t PlainLineMayStop(const char* text, size_t length, LineEndAt lf) {
  const size_t i = lf.at;
  const char next = text[i + 1];
  if (next == 'F') return 0;
  size_t after = i + 2;  // the line after the empty one
  if (next == '\r') {
    if (after == length) return 0;  // cut: CR LF or not, the rest tells
    if (text[after] != '\n') return kNoStop;
    ++after;
  }
  return after == length || MayOpenHeaderBlock(static_cast<uint8_t>(text[after])) ? after : kNoStop;
}

// The plain search from i on, one LF at a time.
size_t FindPlainLineStartFrom(const char* text, size_t length, size_t i) {
  for (; i + 1 < length; ++i) {
    if (text[i] != '\n') continue;
    const char next = text[i + 1];
    if ((next == 'F' || next == '\n' || next == '\r') &&
        PlainLineMayStop(text, length, LineEndAt{i}) != kNoStop) {
      return i + 1;
    }
  }
  return 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The 16 LFs from i on that a byte of "F\n\r" follows: bit k for byte i + k.
inline uint64_t LineStartMask(const char* text, size_t i, __m128i line_end, __m128i f, __m128i cr) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
  const __m128i wanted =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, f), _mm_cmpeq_epi8(next, line_end)),
                   _mm_cmpeq_epi8(next, cr));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, line_end), wanted)));
}

QV27_WIDE inline uint64_t LineStartMaskWide(const char* text, size_t i, __m256i line_end, __m256i f,
                                            __m256i cr) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 1));
  const __m256i wanted = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(next, f), _mm256_cmpeq_epi8(next, line_end)),
      _mm256_cmpeq_epi8(next, cr));
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(here, line_end), wanted)));
}
#endif

#if defined(__wasm_simd128__)
// The 16 LFs from i on that a byte of "F\n\r" follows: bit k for byte i + k.
inline uint64_t LineStartMaskSimd(const char* text, size_t i, v128_t line_end, v128_t f,
                                  v128_t cr) {
  const v128_t here = wasm_v128_load(text + i);
  const v128_t next = wasm_v128_load(text + i + 1);
  const v128_t wanted = wasm_v128_or(
      wasm_v128_or(wasm_i8x16_eq(next, f), wasm_i8x16_eq(next, line_end)), wasm_i8x16_eq(next, cr));
  return wasm_i8x16_bitmask(wasm_v128_and(wasm_i8x16_eq(here, line_end), wanted));
}
#endif

}  // namespace

size_t FindPlainLineStart(const void* run, size_t length) {
  const auto* text = static_cast<const char*>(run);
  for (size_t i = 0; i + 1 < length; ++i) {
    if (text[i] != '\n') continue;
    if (text[i + 1] == 'F') return i + 1;
    // An empty line, of LF or CR LF, and what follows it.
    size_t after = i + 1;
    if (text[after] == '\r' && after + 1 < length && text[after + 1] == '\n') ++after;
    if (text[after] == '\r' && after + 1 == length) return i + 1;
    if (text[after] != '\n') continue;
    ++after;
    if (LineMayOpenHeaderBlock(reinterpret_cast<const uint8_t*>(text + after), length - after)) {
      return i + 1;
    }
  }
  return 0;
}

namespace {

// The candidates of one instruction set, confirmed one by one: an empty line stops
// only before a line that may open a header block.
template <size_t (*kCandidate)(const char*, size_t, size_t)>
size_t FindPlainLineStartWith(const void* run, size_t length) {
  const auto* text = static_cast<const char*>(run);
  for (size_t i = 0;;) {
    const size_t hit = kCandidate(text, length, i);
    if (hit == 0) return 0;
    const size_t after = PlainLineMayStop(text, length, LineEndAt{hit - 1});
    if (after == 0 || after == length ||
        LineMayOpenHeaderBlock(reinterpret_cast<const uint8_t*>(text + after), length - after)) {
      return hit;
    }
    i = hit;
  }
}

}  // namespace

size_t FindPlainLineStartPortable(const void* run, size_t length) {
  return FindPlainLineStartWith<FindPlainLineStartFrom>(run, length);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// The next candidate from i on, 64 bytes at a time.
size_t PlainCandidateSse2(const char* text, size_t length, size_t i) {
  const __m128i line_end = _mm_set1_epi8('\n'), f = _mm_set1_epi8('F'), cr = _mm_set1_epi8('\r');
  for (; i + 65 <= length; i += 64) {
    uint64_t mask = LineStartMask(text, i, line_end, f, cr) |
                    LineStartMask(text, i + 16, line_end, f, cr) << 16 |
                    LineStartMask(text, i + 32, line_end, f, cr) << 32 |
                    LineStartMask(text, i + 48, line_end, f, cr) << 48;
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
      if (PlainLineMayStop(text, length, LineEndAt{at}) != kNoStop) return at + 1;
    }
  }
  return FindPlainLineStartFrom(text, length, i);
}

QV27_WIDE size_t PlainCandidateAvx2(const char* text, size_t length, size_t i) {
  const __m256i line_end = _mm256_set1_epi8('\n'), f = _mm256_set1_epi8('F');
  const __m256i cr = _mm256_set1_epi8('\r');
  for (; i + 65 <= length; i += 64) {
    uint64_t mask = LineStartMaskWide(text, i, line_end, f, cr) |
                    LineStartMaskWide(text, i + 32, line_end, f, cr) << 32;
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
      if (PlainLineMayStop(text, length, LineEndAt{at}) != kNoStop) return at + 1;
    }
  }
  return FindPlainLineStartFrom(text, length, i);
}

}  // namespace

size_t FindPlainLineStartSse2(const void* run, size_t length) {
  return FindPlainLineStartWith<PlainCandidateSse2>(run, length);
}

size_t FindPlainLineStartAvx2(const void* run, size_t length) {
  return FindPlainLineStartWith<PlainCandidateAvx2>(run, length);
}
#endif

#if defined(__wasm_simd128__)
namespace {

// The next candidate from i on, 64 bytes at a time.
size_t PlainCandidateSimd128(const char* text, size_t length, size_t i) {
  const v128_t line_end = wasm_i8x16_splat('\n'), f = wasm_i8x16_splat('F');
  const v128_t cr = wasm_i8x16_splat('\r');
  for (; i + 65 <= length; i += 64) {
    uint64_t mask = LineStartMaskSimd(text, i, line_end, f, cr) |
                    LineStartMaskSimd(text, i + 16, line_end, f, cr) << 16 |
                    LineStartMaskSimd(text, i + 32, line_end, f, cr) << 32 |
                    LineStartMaskSimd(text, i + 48, line_end, f, cr) << 48;
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
      if (PlainLineMayStop(text, length, LineEndAt{at}) != kNoStop) return at + 1;
    }
  }
  return FindPlainLineStartFrom(text, length, i);
}

}  // namespace

size_t FindPlainLineStartSimd128(const void* run, size_t length) {
  return FindPlainLineStartWith<PlainCandidateSimd128>(run, length);
}

size_t FindTextFastSimd128(const void* run, size_t length, std::string_view pattern) {
  return FindTextFastWith<FindByPairsSimd128, ScanBySimd128>(run, length, pattern);
}

size_t FindPairedTextSimd128(const void* run, size_t length, std::string_view pattern) {
  return FindPairedTextWith<FindByPairsSimd128, ScanBySimd128>(run, length, pattern);
}
#endif

size_t FindTextFastPortable(const void* run, size_t length, std::string_view pattern) {
  return FindTextFastWith<FindByPairsPortable>(run, length, pattern);
}

size_t FindPairedTextPortable(const void* run, size_t length, std::string_view pattern) {
  return FindPairedTextWith<FindByPairsPortable>(run, length, pattern);
}

#if defined(__x86_64__) && defined(__GNUC__)
size_t FindTextFastSse2(const void* run, size_t length, std::string_view pattern) {
  return FindTextFastWith<FindByPairsSse2>(run, length, pattern);
}

size_t FindPairedTextSse2(const void* run, size_t length, std::string_view pattern) {
  return FindPairedTextWith<FindByPairsSse2>(run, length, pattern);
}

size_t FindTextFastAvx2(const void* run, size_t length, std::string_view pattern) {
  return FindTextFastWith<FindByPairsAvx2>(run, length, pattern);
}

size_t FindPairedTextAvx2(const void* run, size_t length, std::string_view pattern) {
  return FindPairedTextWith<FindByPairsAvx2>(run, length, pattern);
}
#endif

}  // namespace qv27
