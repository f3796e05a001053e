/*
 * Checks the row search at both ends of its range and one byte past a fit.
 */
#include "encoder/layout.h"

#include <gtest/gtest.h>

#include <optional>

namespace qv27 {
namespace {

TEST(Layout, TheFewestRowsAtTheColumns) {
  EXPECT_EQ(FewestRowsThatCarry(1, 100), 10);
  // Ten rows carry 99 x 9 x 45 = 40095 bytes.
  EXPECT_EQ(FewestRowsThatCarry(40095, 60), 10);
  EXPECT_EQ(FewestRowsThatCarry(40096, 60), 11);
  EXPECT_EQ(FewestRowsThatCarry(886545, 60), 200);
  EXPECT_EQ(FewestRowsThatCarry(886546, 60), std::nullopt);
}

}  // namespace
}  // namespace qv27
