// The real binary with every delimiter and with layouts and sizes drawn at random;
// each file re-read byte by byte. (Every layout is run in memory by the encoder's
// own tests; these confirm the command line and the real files agree.)
#include <gtest/gtest.h>

#include <random>

#include "support/encode_check.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

void ExpectEncodes(const std::string& data, int columns, int rows, const std::string& ad,
                   char delimiter) {
  SCOPED_TRACE(::testing::Message()
               << data.size() << " bytes at " << columns << " x " << rows << " " << ad);
  ScratchDir dir;
  WriteFile(dir / "LAYOUT.DAT", data);
  SetLocalMtime(dir / "LAYOUT.DAT", 2004, 3, 5);
  std::vector<std::string> args = {"E", "LAYOUT.DAT", std::to_string(columns),
                                   std::to_string(rows)};
  if (!ad.empty()) args.push_back(ad);
  RunResult r = RunQv27(dir.path(), args);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, EncodeProgress(BlocksFor(data.size(), columns, rows)));
  ExpectedBlockFile want{data, "LAYOUT.DAT", "050304", columns, rows, delimiter};
  EXPECT_EQ(RereadBlockFile(ReadFile(dir / "LAYOUT.XX"), want), "");
  EXPECT_EQ(ListDir(dir.path()), (Names{"LAYOUT.DAT", "LAYOUT.XX"}));
}

TEST(EncodeDelimiters, EachAlternativeMarksEveryHeaderAndEndMarker) {
  const std::string delimiters = ":#@=$?%&!";
  for (int n = 1; n <= 9; ++n) {
    // Three blocks, the last one short.
    ExpectEncodes(RandomBytes(2 * 405 + 100 + n, static_cast<uint32_t>(n)), 60, 10,
                  "AD" + std::to_string(n), delimiters[static_cast<size_t>(n - 1)]);
  }
}

TEST(EncodeDelimiters, TheOptionWordIgnoresCase) {
  ExpectEncodes(RandomBytes(1000, 9), 72, 90, "ad9", '!');
}

TEST(EncodeLayouts, RandomLayoutsAndSizes) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> column_step(0, 10), rows(10, 200);
  for (int i = 0; i < 24; ++i) {
    int c = 60 + 4 * column_step(random);
    int r = rows(random);
    size_t largest = std::min<size_t>(99 * static_cast<size_t>(PayloadOf(c, r)), 999999);
    // Mostly a few blocks, now and then many.
    size_t cap = i % 6 == 0 ? largest : std::min<size_t>(largest, 40000);
    std::uniform_int_distribution<size_t> size(1, cap);
    ExpectEncodes(RandomBytes(size(random), static_cast<uint32_t>(i)), c, r, "", '*');
  }
}

}  // namespace
}  // namespace qv27::test_support
