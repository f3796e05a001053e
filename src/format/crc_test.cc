// The block checksum's table (its forms, as the kernel table picks them, are tested in
// src/core/).
#include "format/crc.h"

#include <gtest/gtest.h>

namespace qv27 {
namespace {

TEST(CrcTable, HoldsTheRemaindersOfTheCcittPolynomial) {
  EXPECT_EQ(CrcTable[0], 0x0000);
  EXPECT_EQ(CrcTable[1], 0x1021);
  EXPECT_EQ(CrcTable[2], 0x2042);
  EXPECT_EQ(CrcTable[3], 0x3063);
  EXPECT_EQ(CrcTable[128], 0x9188);
  EXPECT_EQ(CrcTable[255], 0x1EF0);
}

}  // namespace
}  // namespace qv27
