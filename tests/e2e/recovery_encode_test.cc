// Recovery blocks written by the real binary: the data blocks stay what an encode
// without them writes, and the recovery blocks behind them are, byte for byte, what
// the written construction gives (worked out by the test support's own arithmetic);
// the file's record, with the CRC-32 that checks what they rebuild, stands before the
// data blocks and after the recovery blocks.
#include <gtest/gtest.h>

#include "support/encode_check.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

std::string RecoveryProgress(int blocks, int k) {
  std::string out = EncodeProgress(blocks);
  out.resize(out.size() - 2);
  for (int j = 1; j <= k; ++j) out += "  R" + std::to_string(j);
  return out + "\r\n";
}

TEST(RecoveryEncode, DataBlocksUnchangedAndRecoveryBlocksAsConstructed) {
  const struct {
    size_t size;
    int columns, rows;
    std::string ad;
    char delimiter;
    std::string word;
  } cases[] = {
      {5, 68, 85, "", '*', "R2"},                 // one short block
      {2 * 405 + 100, 60, 10, "AD1", ':', "r3"},  // the last block short, lower case
      {3 * 405, 60, 10, "", '*', "R1"},           // the last block full
      {40000, 100, 12, "AD9", '!', "R9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " " << c.word);
    const std::string data = RandomBytes(c.size, static_cast<uint32_t>(c.size));
    ScratchDir plain, with;
    Names args = {"E", "REC.DAT", std::to_string(c.columns), std::to_string(c.rows)};
    if (!c.ad.empty()) args.push_back(c.ad);
    for (const ScratchDir* dir : {&plain, &with}) {
      WriteFile(*dir / "REC.DAT", data);
      SetLocalMtime(*dir / "REC.DAT", 2026, 12, 24);
    }
    ASSERT_EQ(RunQv27(plain.path(), args).exit_code, 0);
    args.push_back(c.word);
    const RunResult r = RunQv27(with.path(), args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const int k = c.word[1] - '0';
    const int blocks = BlocksFor(c.size, c.columns, c.rows);
    EXPECT_EQ(r.out, RecoveryProgress(blocks, k));
    EXPECT_EQ(r.err, "");
    const std::string before = ReadFile(plain / "REC.XX");
    ExpectedBlockFile want{data, "REC.DAT", "241226", c.columns, c.rows, c.delimiter};
    EXPECT_EQ(RereadBlockFile(before, want), "");
    const std::string record =
        RecordBlockText(want, RecordPayload({"REC.DAT", LocalTime(2026, 12, 24, 12), 0,
                                             Mode(with / "REC.DAT"), PlainCrc32(data)}));
    EXPECT_EQ(ReadFile(with / "REC.XX"),
              "\r\n\r\n" + record + before.substr(4) + ExpectedRecoveryBlocks(want, k) + record);
    EXPECT_EQ(ListDir(with.path()), (Names{"REC.DAT", "REC.XX"}));
  }
}

}  // namespace
}  // namespace qv27::test_support
