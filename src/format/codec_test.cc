// The XX codec's own rules: the alphabet, the decode table and a group's round trip (its
// kernels, with the forms the kernel table picks, are tested in src/core/).
#include "format/codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qv27 {
namespace {

TEST(Codec, AlphabetAndDecodeTableAgree) {
  int members = 0;
  for (int c = 0; c < 256; ++c) members += IsXxChar(static_cast<uint8_t>(c));
  EXPECT_EQ(members, 64);
  for (size_t v = 0; v < XxAlphabet.size(); ++v) {
    const char c = XxAlphabet[v];
    EXPECT_EQ(DecodeTable[static_cast<size_t>(c - '+')], v) << c;
    EXPECT_EQ(static_cast<size_t>(DecodeGroup('+', '+', '+', c).b[2]), v) << c;
  }
  for (char c : std::string(",./:;<=>?@[\\]^_`")) {
    EXPECT_FALSE(IsXxChar(static_cast<uint8_t>(c)));
    EXPECT_EQ(DecodeTable[static_cast<size_t>(c - '+')], 0) << c;
  }
}

TEST(Codec, RoundTripsRandomTriplets) {
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t v = rng();
    const uint8_t b[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16)};
    Group g = EncodeTriplet(b[0], b[1], b[2]);
    Triplet t = DecodeGroup(g.c[0], g.c[1], g.c[2], g.c[3]);
    ASSERT_EQ(std::string(t.b, t.b + 3), std::string(b, b + 3));
  }
}

}  // namespace
}  // namespace qv27
