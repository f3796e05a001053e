/*
 * Checks the recovery code from the field arithmetic up to the rebuilding of lost blocks.
 * SlowMultiply, which uses none of the lookup tables, is the root: the field functions and the
 * one-row kernels are compared with it, and the rows kernels with the portable one-row kernel. The
 * later tests work as a caller would: RecoveryOf makes recovery blocks, and ExpectRebuilt leaves
 * out the lost data blocks and restores them through RebuildFactors. The random generators have
 * fixed seeds, so a failure can be repeated.
 */
#include "format/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "platform/cpu.h"

namespace qv27 {
namespace {

using Bytes = std::vector<uint8_t>;

// Multiplication the long way: shift and add, reducing by the field polynomial.
uint8_t SlowMultiply(uint8_t a, uint8_t b) {
  unsigned product = 0;
  // Takes b from its top bit down, doubling before each addition. For 2 times 0x80, product is 2
  // after bit 7 and is then doubled seven times to 0x100, which reduces to 0x1D. Since a fits in a
  // byte, adding it cannot set bit 8 again.
  for (int bit = 7; bit >= 0; --bit) {
    product <<= 1;
    if ((product & 0x100) != 0) product ^= kFieldPolynomial;
    if (((b >> bit) & 1) != 0) product ^= a;
  }
  return static_cast<uint8_t>(product);
}

TEST(Recovery, FieldMultiplicationAndInverseAgreeWithTheLongWay) {
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      ASSERT_EQ(GfMultiply(static_cast<uint8_t>(a), static_cast<uint8_t>(b)),
                SlowMultiply(static_cast<uint8_t>(a), static_cast<uint8_t>(b)))
          << a << " * " << b;
    }
    // 0 is left out because GfInverse gives 0 for it, and the product would be 0 instead of 1.
    if (a != 0) {
      EXPECT_EQ(GfMultiply(static_cast<uint8_t>(a), GfInverse(static_cast<uint8_t>(a))), 1);
    }
  }
  // Entries of the matrix, 1 / ((127 + j) XOR i), and the check values the manual gives.
  EXPECT_EQ(GfMultiply(RecoveryCoefficient(1, 1), 129), 1);
  EXPECT_EQ(GfMultiply(RecoveryCoefficient(9, 99), 136 ^ 99), 1);
  EXPECT_EQ(RecoveryCoefficient(1, 1), 0x54);
  EXPECT_EQ(RecoveryCoefficient(1, 2), 0xA1);
  EXPECT_EQ(RecoveryCoefficient(2, 1), 0x1B);
  EXPECT_EQ(RecoveryCoefficient(9, 99), 0xB4);
  // What a byte 'h' of data block 1 adds to the same byte of recovery block 1.
  EXPECT_EQ(GfMultiply(RecoveryCoefficient(1, 1), 'h'), 0x6C);
}

TEST(Recovery, EveryFormOfTheKernelGivesTheReference) {
  std::mt19937 random(7);
  using Kernel = void (*)(uint8_t, const uint8_t*, uint8_t*, size_t);
  // The fast forms only where the processor has their instructions.
  std::vector<Kernel> kernels;
  if (Cpu().ssse3) kernels.push_back(MultiplyAddSsse3);
  if (Cpu().avx2) kernels.push_back(MultiplyAddAvx2);
  // Lengths just below, at and above one vector of 16 and of 32 bytes reach the loops and the
  // tails both alone and together; 14925 is 932 x 16 + 13, so it ends in a tail too.
  for (size_t count : {0, 1, 15, 16, 17, 31, 32, 33, 100, 14925}) {
    // dst is filled with random bytes as well, so a kernel that stored the product instead of
    // adding it would fail.
    Bytes src(count), dst(count);
    for (auto& b : src) b = static_cast<uint8_t>(random());
    for (auto& b : dst) b = static_cast<uint8_t>(random());
    // 0 takes the early return and must leave dst as it was; 1 makes the kernel a plain XOR of
    // src.
    for (unsigned c : {0U, 1U, 2U, 0x53U, 0xFFU, static_cast<unsigned>(random() & 0xFF)}) {
      Bytes want = dst;
      for (size_t p = 0; p < count; ++p) want[p] ^= SlowMultiply(static_cast<uint8_t>(c), src[p]);
      Bytes portable = dst;
      MultiplyAddPortable(static_cast<uint8_t>(c), src.data(), portable.data(), count);
      ASSERT_EQ(portable, want) << count << " " << c;
      for (Kernel kernel : kernels) {
        Bytes got = dst;
        kernel(static_cast<uint8_t>(c), src.data(), got.data(), count);
        ASSERT_EQ(got, want) << count << " " << c;
      }
    }
  }
}

// Several rows at once give, row by row, what the one-row kernel gives: every count of
// rows (factors 0 among them), lengths around the vectors' and a block's payload.
TEST(Recovery, EveryFormOfTheRowsKernelGivesTheReference) {
  std::mt19937 random(11);
  using Kernel = void (*)(const uint8_t*, uint8_t* const*, int, const uint8_t*, size_t);
  std::vector<Kernel> kernels = {MultiplyAddRowsPortable};
  if (Cpu().ssse3) kernels.push_back(MultiplyAddRowsSsse3);
  if (Cpu().avx2) kernels.push_back(MultiplyAddRowsAvx2);
  // Row 2 is dropped for its factor 0, so n = 6 normally leaves five rows, a group of 4 and one of
  // 1, and n = 8 leaves seven, 4 and 3. n = 0 must do nothing.
  for (int n = 0; n <= kMaxRecoveryBlocks; ++n) {
    for (size_t count : {0, 1, 15, 16, 31, 33, 64, 100, 14925}) {
      Bytes src(count);
      for (auto& b : src) b = static_cast<uint8_t>(random());
      uint8_t c[kMaxRecoveryBlocks];
      std::vector<Bytes> dst(static_cast<size_t>(n), Bytes(count));
      for (int k = 0; k < n; ++k) {
        // The zero sits in the middle so that the rows behind it move up in the packed list; each
        // must still reach its own destination, and row 2 must stay unchanged.
        c[k] = k == 2 ? 0 : static_cast<uint8_t>(random());
        for (auto& b : dst[k]) b = static_cast<uint8_t>(random());
      }
      std::vector<Bytes> want = dst;
      for (int k = 0; k < n; ++k) MultiplyAddPortable(c[k], src.data(), want[k].data(), count);
      for (Kernel kernel : kernels) {
        std::vector<Bytes> got = dst;
        // Pointers into got, taken after the copy, so that each kernel starts from the same bytes
        // and leaves dst alone.
        uint8_t* rows[kMaxRecoveryBlocks];
        for (int k = 0; k < n; ++k) rows[k] = got[k].data();
        kernel(c, rows, n, src.data(), count);
        ASSERT_EQ(got, want) << n << " rows, " << count << " bytes";
      }
    }
  }
}

// The recovery blocks of data blocks of payload size bytes each.
std::vector<Bytes> RecoveryOf(const std::vector<Bytes>& data, int k) {
  // The sums start as zero bytes. data must not be empty, and its blocks must be of one size,
  // since data[0] sets the length of them all.
  std::vector<Bytes> recovery(static_cast<size_t>(k), Bytes(data[0].size()));
  for (int j = 1; j <= k; ++j) {
    for (size_t i = 0; i < data.size(); ++i) {
      MultiplyAddPortable(RecoveryCoefficient(j, static_cast<int>(i + 1)), data[i].data(),
                          recovery[j - 1].data(), data[i].size());
    }
  }
  return recovery;
}

// Rebuilds the lost blocks from the recovery blocks used and checks them.
void ExpectRebuilt(const std::vector<Bytes>& data, const std::vector<Bytes>& recovery,
                   const std::vector<int>& lost, const std::vector<int>& used) {
  // lost and used must be equally long, as RebuildFactors reads m numbers from both.
  const int m = static_cast<int>(lost.size());
  const size_t size = data[0].size();
  std::vector<Bytes> sums;
  for (int r : used) {
    // Adding is its own inverse here, so adding the shares of the present blocks once more cancels
    // them, and s is left with the shares of the lost blocks alone.
    Bytes s = recovery[r - 1];
    for (size_t i = 0; i < data.size(); ++i) {
      const int number = static_cast<int>(i + 1);
      if (std::find(lost.begin(), lost.end(), number) != lost.end()) continue;
      MultiplyAddPortable(RecoveryCoefficient(r, number), data[i].data(), s.data(), size);
    }
    sums.push_back(s);
  }
  uint8_t factors[kMaxRecoveryBlocks * kMaxRecoveryBlocks];
  ASSERT_TRUE(RebuildFactors(lost.data(), used.data(), m, factors));
  for (int s = 0; s < m; ++s) {
    Bytes block(size);
    for (int t = 0; t < m; ++t)
      MultiplyAddPortable(factors[s * m + t], sums[t].data(), block.data(), size);
    ASSERT_EQ(block, data[lost[s] - 1]) << "block " << lost[s];
  }
}

TEST(Recovery, AnyLostBlocksUpToTheRecoveryCountAreRebuilt) {
  std::mt19937 random(26);
  for (int round = 0; round < 40; ++round) {
    // The first 20 rounds go through 1 to 6 blocks in turn, few enough to try all patterns; the
    // later ones draw 1 to 99.
    const int n = round < 20 ? 1 + round % 6 : 1 + static_cast<int>(random() % 99);
    const int k = 1 + static_cast<int>(random() % kMaxRecoveryBlocks);
    const size_t size = 1 + random() % 300;
    std::vector<Bytes> data(static_cast<size_t>(n), Bytes(size));
    for (auto& block : data) {
      for (auto& b : block) b = static_cast<uint8_t>(random());
    }
    const std::vector<Bytes> recovery = RecoveryOf(data, k);
    SCOPED_TRACE(testing::Message() << "n " << n << " k " << k);
    if (n <= 6) {
      // Every pattern of lost blocks, with the first recovery blocks and the last.
      for (unsigned mask = 1; mask < (1U << n); ++mask) {
        std::vector<int> lost;
        for (int i = 0; i < n; ++i) {
          // Bit i stands for block i + 1: mask 5 loses blocks 1 and 3.
          if ((mask >> i & 1) != 0) lost.push_back(i + 1);
        }
        // More lost blocks than recovery blocks cannot be rebuilt.
        if (static_cast<int>(lost.size()) > k) continue;
        std::vector<int> first(lost.size()), last(lost.size());
        std::iota(first.begin(), first.end(), 1);
        // With k = 5 and two lost blocks, last is 4 and 5, while first is 1 and 2.
        std::iota(last.begin(), last.end(), k - static_cast<int>(lost.size()) + 1);
        ExpectRebuilt(data, recovery, lost, first);
        ExpectRebuilt(data, recovery, lost, last);
      }
    } else {
      for (int pattern = 0; pattern < 10; ++pattern) {
        std::vector<int> numbers(static_cast<size_t>(n)), recovery_numbers(static_cast<size_t>(k));
        std::iota(numbers.begin(), numbers.end(), 1);
        std::iota(recovery_numbers.begin(), recovery_numbers.end(), 1);
        std::shuffle(numbers.begin(), numbers.end(), random);
        std::shuffle(recovery_numbers.begin(), recovery_numbers.end(), random);
        // At least one block is lost, and no more than either list holds, so both ranges below
        // stay inside their vectors.
        const size_t m = 1 + random() % std::min<size_t>(static_cast<size_t>(k), numbers.size());
        // The shuffled numbers come in no particular order, so this also shows that neither list
        // has to be sorted.
        ExpectRebuilt(data, recovery, std::vector<int>(numbers.begin(), numbers.begin() + m),
                      std::vector<int>(recovery_numbers.begin(), recovery_numbers.begin() + m));
      }
    }
  }
}

// A coefficient depends on the two block numbers and not on how many recovery blocks are made, so
// asking for more must not change the earlier ones.
TEST(Recovery, BlockJIsTheSameForEveryCountFromJOn) {
  std::mt19937 random(3);
  std::vector<Bytes> data(17, Bytes(64));
  for (auto& block : data) {
    for (auto& b : block) b = static_cast<uint8_t>(random());
  }
  const std::vector<Bytes> nine = RecoveryOf(data, kMaxRecoveryBlocks);
  for (int k = 1; k <= kMaxRecoveryBlocks; ++k) {
    const std::vector<Bytes> fewer = RecoveryOf(data, k);
    for (int j = 0; j < k; ++j) EXPECT_EQ(fewer[j], nine[j]) << "k " << k << " j " << j + 1;
  }
}

TEST(Recovery, NumbersThatCannotRebuildAreRefused) {
  uint8_t factors[kMaxRecoveryBlocks * kMaxRecoveryBlocks];
  // In order: no blocks at all, a lost number twice, a recovery number twice, data block 0, data
  // block 100, recovery block 10 and recovery block 0. They are refused before factors is written.
  const struct {
    std::vector<int> lost, used;
  } cases[] = {
      {{}, {}},     {{3, 3}, {1, 2}}, {{1, 2}, {4, 4}}, {{0}, {1}},
      {{100}, {1}}, {{5}, {10}},      {{5}, {0}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(
        RebuildFactors(c.lost.data(), c.used.data(), static_cast<int>(c.lost.size()), factors));
  }
}

}  // namespace
}  // namespace qv27
