#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "support/base64_sweep.h"

namespace qv27 {
namespace {

// The portable form's own rules, on short texts whose answer is known.
TEST(Base64Sweep, PortableFormDecodesGroupsAndStopsWhereTheRulesSay) {
  const struct {
    std::string text;
    Base64Group group;
    std::string decoded;
    size_t taken;
    bool line_start;
    uint32_t chars_left;
  } cases[] = {
      {"aGVsbG8=\n", {}, "hello", 9, true, 0},
      {"aGVs\r\nbG8 gd2\n", {}, "hello ", 14, true, 2},
      {"Zm9v\nYmFy", {}, "foobar", 9, false, 0},
      {"YQ==Yg==\n", {}, "ab", 9, true, 0},
      {"Y\x01Q\xFF=x\n", {}, "a", 7, true, 1},       // bytes outside the alphabet pass
      {"Vsbw==\n", {0x686, 2}, "helo", 7, true, 0},  // a group begun before ("aG")
      {"Zm9v\nFrom x", {}, "foo", 5, true, 0},
      {"Zm9v\nFrog\n", {}, "foo\x16\xba\x20", 10, true, 0},
      {"Zm9v\nFro", {}, "foo", 5, true, 0},  // too little of the line at hand to tell
      {"Zm9v\n--b\n", {}, "foo", 5, true, 0},
      {"Zm9v\n#! rnews 5\n", {}, "foo", 5, true, 0},
      {"Zm9v\n\nYmFy\n", {}, "foo", 5, true, 0},
      {"Zm9v\n\r\n", {}, "foo", 5, true, 0},
  };
  for (const auto& c : cases) {
    const Base64Swept got = Base64SweepWith(Base64SweepPortable, c.text, c.group, 0);
    EXPECT_EQ(got.text, c.decoded) << c.text;
    EXPECT_EQ(got.taken, c.taken) << c.text;
    EXPECT_EQ(got.line_start, c.line_start) << c.text;
    EXPECT_EQ(got.chars, c.chars_left) << c.text;
  }
}

}  // namespace
}  // namespace qv27
