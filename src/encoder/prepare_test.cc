// Encode preparation in memory, where the free space of the drive can be set: the
// space test and its place among the other refusals.
#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "test_util.h"

namespace qv27 {
namespace {

using testing::RandomBytes;

constexpr std::string_view kNoSpace =
    "\r\n\r\n  INSUFFICIENT DISK SPACE TO CREATE NEW XX ENCODED FILE\r\n\r\n";

struct SpaceCase {
  size_t size;
  int64_t space_needed;  // the estimate of the output's size
};

class FreeSpace : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(FreeSpace, ExactlyTheEstimatePassesOneByteLessIsError6) {
  const SpaceCase c = GetParam();
  for (int64_t free_space : {c.space_needed, c.space_needed - 1}) {
    SCOPED_TRACE(free_space);
    FakePlatform fake;
    fake.words = {"E", "R.BIN"};
    fake.AddFile("R.BIN", RandomBytes(c.size, 6));
    fake.free_space = free_space;
    int code = RunInProcess(fake);
    if (free_space == c.space_needed) {
      EXPECT_EQ(code, 0);
      ASSERT_EQ(fake.files.count("R.XX"), 1u);
      EXPECT_LE(static_cast<int64_t>(fake.files["R.XX"].data.size()), c.space_needed);
    } else {
      EXPECT_EQ(code, 6);
      EXPECT_EQ(fake.console, kNoSpace);
      EXPECT_EQ(fake.files.size(), 1u);  // the input alone
      EXPECT_TRUE(fake.created.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FreeSpace,
                         ::testing::Values(SpaceCase{1, 2154}, SpaceCase{100000, 141753},
                                           // 13,365 groups: 53,460 + 1,572 + 10 x 102 + 2,048
                                           SpaceCase{40095, 58100}));

TEST(FreeSpace, EstimateCountsLineEndsAtTheChosenWidth) {
  // 40,095 bytes at 100 x 200: 53,460 + 1,069 + 3 x 102 + 2,048; at the default
  // width the line ends alone would need 503 bytes more.
  for (int64_t free_space : {56882, 56883}) {
    FakePlatform fake;
    fake.words = {"E", "R.BIN", "100", "200"};
    fake.AddFile("R.BIN", RandomBytes(40095, 7));
    fake.free_space = free_space;
    EXPECT_EQ(RunInProcess(fake), free_space == 56883 ? 0 : 6) << fake.console;
  }
}

TEST(FreeSpace, AnUnknownDriveIsError6) {
  FakePlatform fake;
  fake.words = {"E", "R.BIN"};
  fake.AddFile("R.BIN", "x");
  fake.FailCall(FakeCall::kFreeSpace, 1);
  EXPECT_EQ(RunInProcess(fake), 6);
  EXPECT_EQ(fake.console, kNoSpace);
}

TEST(FreeSpace, IsTestedAfterTheLimitsAndBeforeTheOverwritePrompt) {
  struct Case {
    size_t size;
    std::vector<std::string> layout;
    int code;
  };
  const Case cases[] = {
      {1000000, {"100", "200"}, 24},
      {1000000, {"60", "10"}, 24},
      {424117, {}, 5},
      {424116, {}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FakePlatform fake;
    fake.words = {"E", "R.BIN"};
    fake.words.insert(fake.words.end(), c.layout.begin(), c.layout.end());
    fake.AddFile("R.BIN", std::string(c.size, 'a'));
    fake.AddFile("R.XX", "old");
    fake.terminal = true;
    fake.keys = {'y'};
    fake.free_space = 0;
    EXPECT_EQ(RunInProcess(fake), c.code);
    EXPECT_EQ(fake.console.find("Overwrite"), std::string::npos) << fake.console;
    EXPECT_EQ(fake.keys.size(), 1u);
    EXPECT_EQ(fake.files["R.XX"].data, "old");
  }
}

}  // namespace
}  // namespace qv27
