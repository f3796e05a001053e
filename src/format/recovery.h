// Recovery blocks: a systematic Reed-Solomon code over GF(2^8) with a Cauchy matrix.
// Recovery block j (1 to 9) is, byte by byte, the sum over the data blocks i (1 to
// 99) of RecoveryCoefficient(j, i) times byte p of data block i, the last data block
// completed with zero bytes to a whole block's payload. Any m data blocks are rebuilt
// from any m recovery blocks.
#ifndef QV27_FORMAT_RECOVERY_H_
#define QV27_FORMAT_RECOVERY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv27 {

// The identifier's tail of a recovery block's header, in place of "QV2701".
inline constexpr std::string_view kRecoveryTail = "QV27R1";
// R1 to R9: the most recovery blocks of a file.
inline constexpr int kMaxRecoveryBlocks = 9;

// The field: bytes are polynomials over GF(2), bit 7 the coefficient of x^7, reduced
// by x^8 + x^4 + x^3 + x^2 + 1 (0x11D).
inline constexpr unsigned kFieldPolynomial = 0x11D;
uint8_t GfMultiply(uint8_t a, uint8_t b);
// The inverse of a non-zero element; 0 for 0.
uint8_t GfInverse(uint8_t a);

// The Cauchy entry of data block `data` (1 to 99) in recovery block `recovery` (1 to
// 9): the inverse of (127 + recovery) XOR data. The two sets {128..136} and {1..99}
// are disjoint, so every square part of the matrix can be inverted.
uint8_t RecoveryCoefficient(int recovery, int data);

// dst[p] ^= c * src[p] for p below count: the one kernel of the code, in three forms
// (the kernel table chooses one). The table-per-byte form is the reference; the
// split-nibble shuffle forms use SSSE3 and AVX2 on x86-64 and are the portable form
// elsewhere.
void MultiplyAddPortable(uint8_t c, const uint8_t* src, uint8_t* dst, size_t count);
void MultiplyAddSsse3(uint8_t c, const uint8_t* src, uint8_t* dst, size_t count);
void MultiplyAddAvx2(uint8_t c, const uint8_t* src, uint8_t* dst, size_t count);

// dst[k][p] ^= c[k] * src[p] for every row k below n (at most kMaxRecoveryBlocks) and p
// below count: one data block added into the sums of several recovery blocks, the
// shuffle forms splitting each piece of it into nibbles once for up to four rows. The
// portable form is MultiplyAddPortable row by row.
void MultiplyAddRowsPortable(const uint8_t* c, uint8_t* const* dst, int n, const uint8_t* src,
                             size_t count);
void MultiplyAddRowsSsse3(const uint8_t* c, uint8_t* const* dst, int n, const uint8_t* src,
                          size_t count);
void MultiplyAddRowsAvx2(const uint8_t* c, uint8_t* const* dst, int n, const uint8_t* src,
                         size_t count);

// The factors that rebuild m lost data blocks from m recovery blocks: with S_t the
// recovery block used[t] plus the sum of RecoveryCoefficient(used[t], i) times data
// block i over every data block i that is present, data block lost[s] is the sum over
// t of factors[s * m + t] times S_t. False when the numbers cannot rebuild them (a
// number repeated or out of range).
bool RebuildFactors(const int* lost, const int* used, int m, uint8_t* factors);

// Inverts the n x n matrix m (row by row) in place; false when it is singular.
bool InvertMatrix(uint8_t* m, int n);

}  // namespace qv27

#endif  // QV27_FORMAT_RECOVERY_H_
