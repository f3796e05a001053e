// The block checksum and the file's CRC-32 as the kernel table picks their forms, and
// each form alone, against the reference.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "format/crc.h"
#include "format/record.h"
#include "platform/cpu.h"
#include "support/bitwise_crc32.h"

namespace qv27 {
namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(CrcUpdate, GivesTheWorkedChecksums) {
  struct Case {
    std::string bytes;
    uint16_t checksum;
    uint16_t xmodem;  // the same bytes' CRC-16/XMODEM value
  };
  const Case cases[] = {
      {"abc", 7908, 0x9DD6},
      {"123456789", 48879, 0x31C3},
      {"a", 97, 0x7C87},
      {std::string(3, '\0'), 0, 0x0000},
      {"\xFF\xFF\xFF", 57615, 0xD26C},
      {std::string("hello\0", 6), 8423, 0x8B2F},
      {std::string("A\0\0", 3), 22757, 0x2A9D},
      {std::string("AB\0", 3), 6885, 0x4133},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(CrcUpdate(0, Bytes(c.bytes), c.bytes.size()), c.checksum);
    EXPECT_EQ(CrcUpdateReference(0, Bytes(c.bytes), c.bytes.size()), c.checksum);
    // The plain remainder of the run followed by two zero bytes is its XMODEM value.
    const std::string padded = c.bytes + std::string(2, '\0');
    EXPECT_EQ(CrcUpdate(0, Bytes(padded), padded.size()), c.xmodem);
  }
  EXPECT_EQ(CrcUpdate(0x1234, nullptr, 0), 0x1234);
}

TEST(CrcUpdate, FastFormAgreesWithTheReferenceOnEveryLength) {
  std::mt19937 rng(1);
  // One byte of slack in front so that the runs start at every alignment.
  std::vector<uint8_t> data(3001 + 16);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t length = 0; length <= 3000; ++length) {
    const uint8_t* run = data.data() + length % 16;
    const auto start = static_cast<uint16_t>(rng());
    ASSERT_EQ(CrcUpdate(start, run, length), CrcUpdateReference(start, run, length))
        << "length " << length;
  }
}

// CrcUpdate takes the carry-less form where the processor has it; the table form
// must agree too, on short runs and on runs as long as a block's payload.
TEST(CrcUpdate, BothFastFormsAgreeWithTheReference) {
  std::mt19937 rng(3);
  std::vector<uint8_t> data(15000 + 16);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 200u, 1000u, 4284u,
                        14925u, 15000u}) {
    for (size_t skew : {0u, 5u}) {
      const uint8_t* run = data.data() + skew;
      const auto start = static_cast<uint16_t>(rng());
      const uint16_t expected = CrcUpdateReference(start, run, length);
      EXPECT_EQ(CrcUpdateSliced(start, run, length), expected) << "length " << length;
      EXPECT_EQ(CrcUpdate(start, run, length), expected) << "length " << length;
    }
  }
}

TEST(CrcUpdate, FeedingInPiecesGivesTheSameAsAtOnce) {
  std::mt19937 rng(2);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<uint8_t> data(rng() % 3000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const uint16_t whole = CrcUpdate(0, data.data(), data.size());
    uint16_t crc = 0;
    size_t done = 0;
    while (done < data.size()) {
      const size_t piece = std::min<size_t>(data.size() - done, rng() % 40);
      crc = CrcUpdate(crc, data.data() + done, piece);
      done += piece;
    }
    ASSERT_EQ(crc, whole);
    const size_t split = data.empty() ? 0 : rng() % data.size();
    ASSERT_EQ(CrcUpdateReference(CrcUpdateReference(0, data.data(), split), data.data() + split,
                                 data.size() - split),
              whole);
  }
}

TEST(BlockCrc, IsTheChecksumOfThePayloadItIsGiven) {
  // The hello block: five bytes and the zero that completes the last group.
  const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o', 0};
  EXPECT_EQ(BlockCrc(hello), 8423);
  std::mt19937 rng(7);
  std::vector<uint8_t> data(4284);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (size_t length : {size_t{0}, size_t{3}, size_t{63}, size_t{64}, size_t{4284}}) {
    EXPECT_EQ(BlockCrc({data.data(), length}), CrcUpdateReference(0, data.data(), length))
        << length;
  }
}

// The folding form, where the processor has it, and the one every level's kernel
// table gives agree with the bitwise definition: lengths around its 16- and 64-byte
// steps, at every alignment, from any state, and as long as a whole part.
TEST(Record, Crc32FastFormsAgreeWithTheBitwiseDefinition) {
  std::vector<uint8_t> data(1000016);
  uint32_t seed = 777;
  for (uint8_t& b : data) {
    seed = seed * 1103515245U + 12345U;
    b = static_cast<uint8_t>(seed >> 23);
  }
  std::vector<size_t> lengths = {0,   1,   15,  16,  17,  63,  64,  65,  79,   80,   127,
                                 128, 129, 191, 192, 193, 255, 256, 257, 4284, 14925};
  for (const size_t length : lengths) {
    for (size_t start = 0; start < 16; ++start) {
      const uint8_t* p = data.data() + start;
      const uint32_t state = seed ^ static_cast<uint32_t>(length * 31 + start);
      const uint32_t want = BitwiseCrc32(state, p, length);
      for (const CpuLevel level :
           {CpuLevel::kPortable, CpuLevel::kSse2, CpuLevel::kSsse3, CpuLevel::kAvx2}) {
        ASSERT_EQ(KernelsFor(level).crc32_update(state, p, length), want)
            << LevelName(level) << " " << length << " " << start;
      }
#if defined(__x86_64__) && defined(__GNUC__)
      if (Cpu().pclmul) {
        ASSERT_EQ(Crc32UpdateCarryless(state, p, length), want) << length;
      }
#endif
    }
  }
  EXPECT_EQ(FileCrcUpdate(0, data.data() + 3, 999999), BitwiseCrc32(0, data.data() + 3, 999999));
}

}  // namespace
}  // namespace qv27
