// The plan of a file in parts, the parts' names, and the questions about existing
// outputs, which are all asked before any part is written.
#include "encoder/parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "support/in_process.h"
#include "support/test_util.h"

namespace qv27 {
namespace {

TEST(PartPlan, PartsCarryWhat99BlocksDoUpTo999999Bytes) {
  struct Case {
    int64_t size;
    uint16_t columns, rows;
    bool rows_given;
    PartPlan plan;
  };
  const Case cases[] = {
      // Without a row word: the fewest rows whose blocks carry the most a part may.
      {1000000, 68, 85, false, {200, 999999, 2}},
      {1000000, 100, 85, false, {136, 999999, 2}},
      {1000000, 60, 85, false, {200, 886545, 2}},  // 99 x 199 x 45
      {50000000, 68, 85, false, {200, 999999, 51}},
      // A row word is kept: its 99 blocks are the part.
      {1000000, 68, 85, true, {85, 424116, 3}},
      {1000000, 100, 200, true, {200, 999999, 2}},
      // Exactly 999 parts, and one byte more.
      {int64_t{999} * 40095, 60, 10, true, {10, 40095, 999}},
      {int64_t{999} * 40095 + 1, 60, 10, true, {10, 40095, 0}},
      {int64_t{999} * 999999 + 1, 100, 85, false, {136, 999999, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " at " << c.columns << " " << c.rows);
    const PartPlan plan = PlanParts(c.size, Layout{c.columns, c.rows}, c.rows_given);
    EXPECT_EQ(plan.rows, c.plan.rows);
    EXPECT_EQ(plan.part_size, c.plan.part_size);
    EXPECT_EQ(plan.count, c.plan.count);
  }
}

TEST(PartNames, TheBaseWithTheNumberAndFiveCharactersOfItForTheBlockFile) {
  struct Case {
    const char* dos_name;
    int number;
    const char* part;
    const char* block_file;
  };
  const Case cases[] = {
      {"BACKUP.TGZ", 1, "BACKUP.001", "BACKU001.XX"},
      {"BACKUP.TGZ", 999, "BACKUP.999", "BACKU999.XX"},
      {"ABCDEFGH.XYZ", 42, "ABCDEFGH.042", "ABCDE042.XX"},
      {"A.B", 7, "A.007", "A007.XX"},
      {"NOEXT", 10, "NOEXT.010", "NOEXT010.XX"},
      {"MY-HOL~1.GZ", 3, "MY-HOL~1.003", "MY-HO003.XX"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PartFileName(c.dos_name, c.number), c.part);
    EXPECT_EQ(PartBlockFileName(c.dos_name, c.number), c.block_file);
  }
}

// An existing part's block file is asked about before anything is written: N keeps
// every file as it was, Y to all writes every part; a read-only output of another
// user or the input under a part's name is refused before any question.
TEST(PartOutputs, EveryQuestionComesBeforeTheFirstPart) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    int code;
    bool written;
  };
  const Case cases[] = {
      {"yes to both", {'y', 'y'}, 0, true},
      {"no to the second", {'y', 'n'}, 0, false},
      {"no to the first", {'n'}, 0, false},
      {"another user's read-only part", {}, 3, false},
  };
  const std::string data = test_support::RandomBytes(2100000, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.words = {"E", "BIG.BIN"};
    fake.AddFile("BIG.BIN", data);
    fake.AddFile("BIG002.XX", "old two");
    fake.AddFile("BIG003.XX", "old three");
    if (c.code == 3) {
      fake.files["BIG003.XX"].read_only = true;
      fake.files["BIG003.XX"].foreign = true;
    }
    fake.terminal = true;
    fake.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(RunInProcess(fake), c.code) << fake.console;
    EXPECT_TRUE(fake.keys.empty());
    if (c.written) {
      ASSERT_EQ(fake.files.size(), 4u);
      EXPECT_EQ(fake.files["BIG.BIN"].data, data);
      for (const char* name : {"BIG001.XX", "BIG002.XX", "BIG003.XX"}) {
        EXPECT_GT(fake.files[name].data.size(), 100000u) << name;
      }
    } else {
      EXPECT_EQ(fake.files.size(), 3u);
      EXPECT_EQ(fake.files["BIG002.XX"].data, "old two");
      EXPECT_EQ(fake.files["BIG003.XX"].data, "old three");
    }
  }
}

// Refusals that come before anything is written: the input itself under a part's
// block file name (error 8), too little free space for every part's text (error 6),
// and, decoding, too little for the joined file (error 15).
TEST(PartOutputs, ARefusalBeforeTheFirstWriteLeavesEveryFileAsItWas) {
  const std::string data = test_support::RandomBytes(2100000, 6);
  FakePlatform sender;
  sender.words = {"E", "BIG.BIN"};
  sender.AddFile("BIG.BIN", data);
  ASSERT_EQ(RunInProcess(sender), 0);
  const std::string text = sender.files["BIG001.XX"].data + sender.files["BIG002.XX"].data +
                           sender.files["BIG003.XX"].data;
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::string input;  // its name; its bytes are data, or text for a decode
    int64_t free_space;
    int code;
    std::string line;
  };
  const Case cases[] = {
      {"the input under part 1's name",
       {"E", "BIG00001.XX"},
       "BIG00001.XX",
       int64_t{1} << 40,
       8,
       "   CANNOT OVERWRITE FILE TO ENCODE"},
      {"no space for the parts",
       {"E", "BIG.BIN"},
       "BIG.BIN",
       2100000,
       6,
       "  INSUFFICIENT DISK SPACE TO CREATE NEW XX ENCODED FILE"},
      {"no space for the joined file",
       {"D", "IN.TXT"},
       "IN.TXT",
       2100000 - 1024,
       15,
       "  INSUFFICIENT DISK SPACE TO DECODE XX-FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.words = c.words;
    fake.AddFile(c.input, c.words[0] == "D" ? text : data);
    fake.free_space = c.free_space;
    EXPECT_EQ(RunInProcess(fake), c.code) << fake.console;
    EXPECT_EQ(fake.files.size(), 1u);
    EXPECT_NE(fake.console.find("\r\n\r\n" + c.line + "\r\n"), std::string::npos) << fake.console;
  }
}

// A write that fails in the last part ends the run with 101: the parts written before
// it stay whole under their names, and no temporary file is left.
TEST(PartOutputs, AFailedWriteKeepsTheWholePartsBeforeIt) {
  const std::string data = test_support::RandomBytes(2100000, 5);
  FakePlatform whole;
  whole.words = {"E", "BIG.BIN"};
  whole.AddFile("BIG.BIN", data);
  ASSERT_EQ(RunInProcess(whole), 0);
  const int writes = whole.CallCount(FakeCall::kWrite);
  FakePlatform fake;
  fake.words = {"E", "BIG.BIN"};
  fake.AddFile("BIG.BIN", data);
  fake.FailCall(FakeCall::kWrite, writes - 1);
  EXPECT_EQ(RunInProcess(fake), 101);
  std::vector<std::string> names;
  for (const auto& [name, file] : fake.files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"BIG.BIN", "BIG001.XX", "BIG002.XX"}));
  EXPECT_EQ(fake.files["BIG001.XX"].data, whole.files["BIG001.XX"].data);
  EXPECT_EQ(fake.files["BIG002.XX"].data, whole.files["BIG002.XX"].data);
}

}  // namespace
}  // namespace qv27
