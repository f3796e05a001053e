/*
 * Does arithmetic in GF(2^8) for the recovery code and works out how lost data blocks are rebuilt.
 * Logarithm and power tables filled at compile time carry GfMultiply and GfInverse, and the
 * coefficients, the kernels' lookup tables and the matrix inversion rest on those two. The kernels
 * XOR multiples of a source into one or several running sums, so the caller decides what the sums
 * start from and may add sources in any order. To rebuild, RebuildFactors fills a matrix of
 * coefficients and InvertMatrix turns it into factors, which the same kernels can then apply.
 */
#include "format/recovery.h"

#include <algorithm>
#include <array>
#include <utility>

#include "format/tables.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qv27 {
namespace {

struct FieldTables {
  std::array<uint8_t, 512> exp{};  // exp[i] = 2^i, twice over so that sums need no mod
  // log[0] stays 0, the same as log[1], because 0 is no power of 2. GfMultiply and GfInverse must
  // therefore turn 0 away before they look here.
  std::array<uint8_t, 256> log{};
};

// Walks x through the powers of 2. Under kFieldPolynomial they meet each non-zero byte once in 255
// steps, so log gets an entry for each of them.
constexpr FieldTables MakeTables() {
  FieldTables t;
  unsigned x = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<uint8_t>(x);
    t.exp[i + 255] = static_cast<uint8_t>(x);
    t.log[x] = static_cast<uint8_t>(i);
    x <<= 1;
    // Doubling past bit 7 leaves the field, and the XOR brings x back into a byte: exp[7] is 0x80,
    // doubled it is 0x100, reduced 0x1D, which becomes exp[8].
    if ((x & 0x100) != 0) x ^= kFieldPolynomial;
  }
  // The loop ends at index 254 + 255 = 509, and these two fill the rest. GfMultiply reaches 254 +
  // 254 = 508 at most.
  t.exp[510] = t.exp[0];
  t.exp[511] = t.exp[1];
  return t;
}

constexpr FieldTables kTables = MakeTables();

}  // namespace

uint8_t GfMultiply(uint8_t a, uint8_t b) {
  if (a == 0 || b == 0) return 0;
  // Multiplying adds the exponents: 2 times 0x80 looks up exp[1 + 7], which is 0x1D.
  return kTables.exp[kTables.log[a] + kTables.log[b]];
}

uint8_t GfInverse(uint8_t a) {
  if (a == 0) return 0;
  // 2^i has the inverse 2^(255 - i), as 2^255 is 1. For a = 1 the index is 255, which the doubled
  // table still holds as 1.
  return kTables.exp[255 - kTables.log[a]];
}

uint8_t RecoveryCoefficient(int recovery, int data) {
  // 127 + recovery has bit 7 set for 1 to 9 and a data number up to 99 has not, so the XOR is not
  // 0 and has a real inverse. Recovery 1 and data 1 give 128 XOR 1 = 129, whose inverse is 0x54.
  return GfInverse(static_cast<uint8_t>((127 + recovery) ^ data));
}

void MultiplyAddPortable(uint8_t c, const uint8_t* src, uint8_t* dst, size_t count) {
  if (c == 0) return;
  std::array<uint8_t, 256> row;
  // The array starts uninitialised, so all 256 products are filled in first. After that a source
  // byte costs one lookup, with no test for 0.
  for (unsigned b = 0; b < 256; ++b) row[b] = GfMultiply(c, static_cast<uint8_t>(b));
  for (size_t p = 0; p < count; ++p) dst[p] ^= row[src[p]];
}

void MultiplyAddRowsPortable(const uint8_t* c, uint8_t* const* dst, int n, const uint8_t* src,
                             size_t count) {
  for (int k = 0; k < n; ++k) MultiplyAddPortable(c[k], src, dst[k], count);
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// c times each low nibble value, and c times each high nibble value (x << 4): the
// product of c and a byte is the XOR of the two looked up by its nibbles.
struct NibbleTables {
  // The kernels read both tables with aligned loads, which need addresses that are multiples of
  // 16.
  alignas(16) uint8_t low[16];
  alignas(16) uint8_t high[16];
};

NibbleTables TablesOf(uint8_t c) {
  NibbleTables t{};
  for (int x = 0; x < 16; ++x) {
    t.low[x] = GfMultiply(c, static_cast<uint8_t>(x));
    t.high[x] = GfMultiply(c, static_cast<uint8_t>(x << 4));
  }
  return t;
}

// The last bytes, fewer than a vector, by the same tables (the portable form would
// make a table of 256 products first, for a handful of bytes).
void MultiplyAddTail(const NibbleTables& t, const uint8_t* src, uint8_t* dst, size_t count) {
  // For the byte 0xA7 this is low[7] XOR high[10], that is c times 0x07 plus c times 0xA0.
  for (size_t p = 0; p < count; ++p) dst[p] ^= t.low[src[p] & 0x0F] ^ t.high[src[p] >> 4];
}

}  // namespace

// Compiled for SSSE3 whatever the build's own target is, so the caller must know that the
// processor has it before calling.
__attribute__((target("ssse3"))) void MultiplyAddSsse3(uint8_t c, const uint8_t* src, uint8_t* dst,
                                                       size_t count) {
  if (c == 0) return;
  const NibbleTables t = TablesOf(c);
  const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(t.low));
  const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(t.high));
  const __m128i mask = _mm_set1_epi8(0x0F);
  size_t p = 0;
  // Whole vectors only: with count 33, p takes 0 and 16 and ends at 32, and the last byte is left
  // to MultiplyAddTail.
  for (; p + 16 <= count; p += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + p));
    // SSE has no shift of single bytes, so the 16-bit shift lets bits of the neighbouring byte
    // into the upper nibble. The mask clears them; an index with bit 7 set would make the shuffle
    // give 0.
    const __m128i product =
        _mm_xor_si128(_mm_shuffle_epi8(low, _mm_and_si128(s, mask)),
                      _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(s, 4), mask)));
    __m128i* d = reinterpret_cast<__m128i*>(dst + p);
    _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), product));
  }
  MultiplyAddTail(t, src + p, dst + p, count - p);
}

__attribute__((target("avx2"))) void MultiplyAddAvx2(uint8_t c, const uint8_t* src, uint8_t* dst,
                                                     size_t count) {
  if (c == 0) return;
  const NibbleTables t = TablesOf(c);
  // The AVX2 shuffle looks up within each 128-bit half separately, so both halves need a copy of
  // the 16 entries.
  const __m256i low =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.low)));
  const __m256i high =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.high)));
  const __m256i mask = _mm256_set1_epi8(0x0F);
  size_t p = 0;
  for (; p + 32 <= count; p += 32) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + p));
    const __m256i product = _mm256_xor_si256(
        _mm256_shuffle_epi8(low, _mm256_and_si256(s, mask)),
        _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(s, 4), mask)));
    __m256i* d = reinterpret_cast<__m256i*>(dst + p);
    _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), product));
  }
  MultiplyAddTail(t, src + p, dst + p, count - p);
}
namespace {

// The rows of a MultiplyAddRows whose factor is not 0, with their tables, at most four
// at a time: their tables then stay in registers while a piece of the source is split
// once for all of them.
constexpr int kRowsAtOnce = 4;
// Only the first count entries mean anything: behind them the tables are uninitialised and dst is
// null.
struct Rows {
  int count = 0;
  std::array<NibbleTables, kMaxRecoveryBlocks> tables;
  std::array<uint8_t*, kMaxRecoveryBlocks> dst{};
};

// Packs the rows that have work to do, keeping each table beside its own destination: factors 5,
// 0, 7 become two rows, for dst[0] and dst[2]. n must not exceed kMaxRecoveryBlocks, the size of
// both arrays.
Rows RowsOf(const uint8_t* c, uint8_t* const* dst, int n) {
  Rows rows;
  for (int k = 0; k < n; ++k) {
    if (c[k] == 0) continue;
    rows.tables[rows.count] = TablesOf(c[k]);
    rows.dst[rows.count++] = dst[k];
  }
  return rows;
}

// Adds whole vectors of the source into kRows rows from first on and returns the number of bytes
// done, a multiple of 16. The caller must finish the rest.
template <int kRows>
__attribute__((target("ssse3"))) size_t AddRowsSsse3(const Rows& rows, int first,
                                                     const uint8_t* src, size_t count) {
  __m128i low[kRows], high[kRows];
  for (int r = 0; r < kRows; ++r) {
    low[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(rows.tables[first + r].low));
    high[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(rows.tables[first + r].high));
  }
  const __m128i mask = _mm_set1_epi8(0x0F);
  size_t p = 0;
  for (; p + 16 <= count; p += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + p));
    const __m128i lo = _mm_and_si128(s, mask);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(s, 4), mask);
    for (int r = 0; r < kRows; ++r) {
      const __m128i product =
          _mm_xor_si128(_mm_shuffle_epi8(low[r], lo), _mm_shuffle_epi8(high[r], hi));
      auto* d = reinterpret_cast<__m128i*>(rows.dst[first + r] + p);
      _mm_storeu_si128(d, _mm_xor_si128(_mm_loadu_si128(d), product));
    }
  }
  return p;
}

template <int kRows>
__attribute__((target("avx2"))) size_t AddRowsAvx2(const Rows& rows, int first, const uint8_t* src,
                                                   size_t count) {
  __m256i low[kRows], high[kRows];
  for (int r = 0; r < kRows; ++r) {
    low[r] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(rows.tables[first + r].low)));
    high[r] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(rows.tables[first + r].high)));
  }
  const __m256i mask = _mm256_set1_epi8(0x0F);
  size_t p = 0;
  // With pieces of 32 bytes, a count of 48 returns 32 and leaves 16 bytes to the tail, where the
  // SSSE3 form returns 48.
  for (; p + 32 <= count; p += 32) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + p));
    const __m256i lo = _mm256_and_si256(s, mask);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(s, 4), mask);
    for (int r = 0; r < kRows; ++r) {
      const __m256i product =
          _mm256_xor_si256(_mm256_shuffle_epi8(low[r], lo), _mm256_shuffle_epi8(high[r], hi));
      auto* d = reinterpret_cast<__m256i*>(rows.dst[first + r] + p);
      _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), product));
    }
  }
  return p;
}

// The rows from first on, kRowsAtOnce at a time, by add (one of the forms above for 1
// to 4 rows); the bytes behind the last whole vector by the tables one at a time.
template <typename Add>
void AddRows(const Rows& rows, const uint8_t* src, size_t count, Add add) {
  for (int first = 0; first < rows.count; first += kRowsAtOnce) {
    // Nine rows go as groups of 4, 4 and 1.
    const int group = std::min(kRowsAtOnce, rows.count - first);
    const size_t done = add(group, first);
    for (int r = first; r < first + group; ++r) {
      MultiplyAddTail(rows.tables[r], src + done, rows.dst[r] + done, count - done);
    }
  }
}

}  // namespace

void MultiplyAddRowsSsse3(const uint8_t* c, uint8_t* const* dst, int n, const uint8_t* src,
                          size_t count) {
  const Rows rows = RowsOf(c, dst, n);
  // The group's size is known only at run time and the template needs a constant, hence the
  // switch. AddRows passes 1 to 4, so the default is 4.
  AddRows(rows, src, count, [&](int group, int first) {
    switch (group) {
      case 1:
        return AddRowsSsse3<1>(rows, first, src, count);
      case 2:
        return AddRowsSsse3<2>(rows, first, src, count);
      case 3:
        return AddRowsSsse3<3>(rows, first, src, count);
      default:
        return AddRowsSsse3<4>(rows, first, src, count);
    }
  });
}

void MultiplyAddRowsAvx2(const uint8_t* c, uint8_t* const* dst, int n, const uint8_t* src,
                         size_t count) {
  const Rows rows = RowsOf(c, dst, n);
  AddRows(rows, src, count, [&](int group, int first) {
    switch (group) {
      case 1:
        return AddRowsAvx2<1>(rows, first, src, count);
      case 2:
        return AddRowsAvx2<2>(rows, first, src, count);
      case 3:
        return AddRowsAvx2<3>(rows, first, src, count);
      default:
        return AddRowsAvx2<4>(rows, first, src, count);
    }
  });
}
#else
void MultiplyAddRowsSsse3(const uint8_t* c, uint8_t* const* dst, int n, const uint8_t* src,
                          size_t count) {
  MultiplyAddRowsPortable(c, dst, n, src, count);
}
void MultiplyAddRowsAvx2(const uint8_t* c, uint8_t* const* dst, int n, const uint8_t* src,
                         size_t count) {
  MultiplyAddRowsPortable(c, dst, n, src, count);
}
void MultiplyAddSsse3(uint8_t c, const uint8_t* src, uint8_t* dst, size_t count) {
  MultiplyAddPortable(c, src, dst, count);
}
void MultiplyAddAvx2(uint8_t c, const uint8_t* src, uint8_t* dst, size_t count) {
  MultiplyAddPortable(c, src, dst, count);
}
#endif

// Gauss-Jordan elimination: the row steps that turn m into the identity turn the identity into the
// inverse. n may be at most kMaxRecoveryBlocks, the room that inverse has. On false, m may be left
// partly reduced.
bool InvertMatrix(uint8_t* m, int n) {
  constexpr auto kMost = static_cast<size_t>(kMaxRecoveryBlocks);
  std::array<uint8_t, kMost * kMost> inverse{};
  for (int i = 0; i < n; ++i) inverse[i * n + i] = 1;
  for (int col = 0; col < n; ++col) {
    // A 0 on the diagonal cannot be scaled to 1, so the first row from here down with a non-zero
    // entry in this column is swapped in. If there is none, the matrix is singular.
    int pivot = col;
    while (pivot < n && m[pivot * n + col] == 0) ++pivot;
    if (pivot == n) return false;
    for (int k = 0; k < n; ++k) {
      std::swap(m[pivot * n + k], m[col * n + k]);
      std::swap(inverse[pivot * n + k], inverse[col * n + k]);
    }
    const uint8_t scale = GfInverse(m[col * n + col]);
    for (int k = 0; k < n; ++k) {
      m[col * n + k] = GfMultiply(m[col * n + k], scale);
      inverse[col * n + k] = GfMultiply(inverse[col * n + k], scale);
    }
    // Rows above the pivot are cleared as well as those below, so no back substitution remains.
    // Subtraction is XOR in this field. The factor is copied first because the loop sets that very
    // entry to 0.
    for (int row = 0; row < n; ++row) {
      const uint8_t factor = m[row * n + col];
      if (row == col || factor == 0) continue;
      for (int k = 0; k < n; ++k) {
        m[row * n + k] ^= GfMultiply(factor, m[col * n + k]);
        inverse[row * n + k] ^= GfMultiply(factor, inverse[col * n + k]);
      }
    }
  }
  for (int i = 0; i < n * n; ++i) m[i] = inverse[i];
  return true;
}

bool RebuildFactors(const int* lost, const int* used, int m, uint8_t* factors) {
  if (m < 1 || m > kMaxRecoveryBlocks) return false;
  for (int a = 0; a < m; ++a) {
    if (lost[a] < 1 || lost[a] > kMaxBlocks || used[a] < 1 || used[a] > kMaxRecoveryBlocks)
      return false;
    // A repeated number would give two equal columns or rows, a matrix without an inverse.
    for (int b = 0; b < a; ++b) {
      if (lost[a] == lost[b] || used[a] == used[b]) return false;
    }
  }
  // S_t = sum over s of RecoveryCoefficient(used[t], lost[s]) x block lost[s].
  for (int t = 0; t < m; ++t) {
    for (int s = 0; s < m; ++s) factors[t * m + s] = RecoveryCoefficient(used[t], lost[s]);
  }
  // Rows stand for recovery blocks and columns for lost blocks until the inversion swaps the
  // roles. For lost 1 and used 1 alone, 0x54 becomes 0x81, so the block is 0x81 times S_0.
  return InvertMatrix(factors, m);
}

}  // namespace qv27
