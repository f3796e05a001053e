// Encode preparation in memory, where the free space of the drive can be set: the
// space test and its place among the other refusals.
#include "encoder/prepare.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "support/in_process.h"
#include "support/test_util.h"

namespace qv27 {
namespace {

using test_support::RandomBytes;

constexpr std::string_view kNoSpace =
    "\r\n\r\n  INSUFFICIENT DISK SPACE TO CREATE NEW XX ENCODED FILE\r\n\r\n";

struct SpaceCase {
  size_t size;
  int64_t space_needed;  // the estimate of the output's size
};

void PrintTo(const SpaceCase& c, std::ostream* os) {
  *os << c.size << " bytes, estimate " << c.space_needed;
}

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
                                           SpaceCase{40095, 58100}),
                         [](const ::testing::TestParamInfo<SpaceCase>& info) {
                           return std::to_string(info.param.size) + "Bytes";
                         });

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
    int64_t size;
    std::vector<std::string> layout;
    int code;
    const char* output;  // the existing output the question would be about
  };
  const Case cases[] = {
      // 999 parts of 40,095 bytes at 60 10, 999 of 999,999 at 100 and its rows.
      {40054906, {"60", "10"}, 24, "R001.XX"},
      {int64_t{999} * 999999 + 1, {"100"}, 24, "R001.XX"},
      {int64_t{1} << 40, {}, 24, "R001.XX"},
      // The parts' space is tested before any of their questions.
      {1000000, {"100", "200"}, 6, "R002.XX"},
      {40054905, {"60", "10"}, 6, "R001.XX"},
      {424117, {}, 6, "R.XX"},
      {424116, {}, 6, "R.XX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FakePlatform fake;
    fake.words = {"E", "R.BIN"};
    fake.words.insert(fake.words.end(), c.layout.begin(), c.layout.end());
    const bool stated = c.size > 1000000;
    fake.AddFile("R.BIN", std::string(stated ? 1 : static_cast<size_t>(c.size), 'a'));
    if (stated) fake.files["R.BIN"].stated_size = c.size;
    fake.AddFile(c.output, "old");
    fake.terminal = true;
    fake.keys = {'y'};
    fake.free_space = 0;
    EXPECT_EQ(RunInProcess(fake), c.code);
    EXPECT_EQ(fake.console.find("Overwrite"), std::string::npos) << fake.console;
    EXPECT_EQ(fake.keys.size(), 1u);
    EXPECT_EQ(fake.files[c.output].data, "old");
    EXPECT_EQ(fake.files.size(), 2u);
  }
}

// Without a row word a file that the rows in force cannot carry takes the fewest rows
// that do, which standard error names; one that 200 rows cannot carry, and one that the
// layout of a row word cannot, goes in parts of what 99 blocks carry.
TEST(Layout, TheFewestRowsThatCarryTheFileElseParts) {
  struct Case {
    int32_t size;
    std::vector<std::string> layout;
    std::vector<std::string> outputs;
    const char* layout_field;  // of the first data header
    const char* errors;
  };
  const Case cases[] = {
      {424116, {}, {"R.XX"}, "-68--85", ""},
      {424117, {}, {"R.XX"}, "-68--86", "qv27: 424117 bytes need 68 86; using it\n"},
      {429166, {}, {"R.XX"}, "-68--87", "qv27: 429166 bytes need 68 87; using it\n"},
      {600000, {}, {"R.XX"}, "-68-120", "qv27: 600000 bytes need 68 120; using it\n"},
      {999999, {}, {"R.XX"}, "-68-200", "qv27: 999999 bytes need 68 200; using it\n"},
      {40096, {"60"}, {"R.XX"}, "-60--85", ""},
      {886545, {"60"}, {"R.XX"}, "-60-200", "qv27: 886545 bytes need 60 200; using it\n"},
      {886546, {"60"}, {"R001.XX", "R002.XX"}, "-60-200", ""},
      {40096, {"60", "10"}, {"R001.XX", "R002.XX"}, "-60--10", ""},
      {999999, {"100", "85"}, {"R001.XX", "R002.XX"}, "100--85", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FakePlatform fake;
    fake.words = {"E", "R.BIN"};
    fake.words.insert(fake.words.end(), c.layout.begin(), c.layout.end());
    fake.AddFile("R.BIN", std::string(static_cast<size_t>(c.size), 'a'));
    EXPECT_EQ(RunInProcess(fake), 0) << fake.console;
    EXPECT_EQ(fake.errors, c.errors);
    std::vector<std::string> outputs;
    for (const auto& [name, file] : fake.files) {
      if (name != "R.BIN") outputs.push_back(name);
    }
    EXPECT_EQ(outputs, c.outputs);
    const std::string& xx = fake.files[c.outputs.front()].data;
    const size_t header = xx.find("*QV2701-");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(xx.substr(header + 21, 8), std::string("-") + c.layout_field);
  }
}

// A path is read where it leads: a file there that cannot be opened is error 4, and
// nothing there is error 1 naming the word, whatever the current directory holds.
TEST(InputLookUp, APathIsReadWhereItLeadsOrNotAtAll) {
  struct Case {
    const char* word;
    bool open_fails;
    int code;
    const char* console;
  };
  const Case cases[] = {
      {"sub/A.BIN", false, 0, "\r\n ENCODING BLOCK :\r\n   1\r\n"},
      {"sub/A.BIN", true, 4, "\r\n\r\n  ERROR READING FILE\r\n\r\n"},
      {"sub/D", false, 4, "\r\n\r\n  ERROR READING FILE\r\n\r\n"},
      {"sub/B.BIN", false, 1, "\r\n\r\n  FILE NOT FOUND ---> sub/B.BIN\r\n\r\n"},
      {"other/A.BIN", false, 1, "\r\n\r\n  FILE NOT FOUND ---> other/A.BIN\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    FakePlatform fake;
    fake.words = {"E", c.word};
    fake.AddFile("sub/A.BIN", "in sub");
    fake.AddFile("A.BIN", "here");
    fake.AddFile("B.BIN", "here");
    fake.files["sub/D"].directory = true;
    if (c.open_fails) fake.FailCall(FakeCall::kOpenRead, 1);
    EXPECT_EQ(RunInProcess(fake), c.code);
    EXPECT_EQ(fake.console, c.console);
    EXPECT_EQ(fake.files.count("A.XX"), c.code == 0 ? 1u : 0u);
  }
}

// The input found under its whole name is carried under its alias in both modes; the
// line on standard error is the encoder's alone.
TEST(InputLookUp, TheAliasIsTheSourceNameInBothModes) {
  const std::string hello =
      "\r\n\r\n*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n"
      "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n";
  struct Case {
    const char* what;
    bool list_fails;
    const char* mode;
    int code;
    const char* console_end;
    const char* errors;
    const char* product;
  };
  const Case cases[] = {
      {"encode", false, "E", 0, "   1\r\n", "qv27: saved.message.eml is carried as SAVEDM~2.EML\n",
       "SAVEDM~2.XX"},
      // Without the names of the directory no other entry is known, and the name typed is shown.
      {"encode, the directory unreadable", true, "E", 0, "   1\r\n",
       "qv27: Saved.Message.eml is carried as SAVEDM~1.EML\n", "SAVEDM~1.XX"},
      {"decode", false, "D", 0, "   1\r\n", "", "HELLO.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.words = {c.mode, "Saved.Message.eml"};
    fake.AddFile("saved.message.eml", "From: alice\r\n" + hello);
    fake.AddFile("SAVEDM~1.EML", "");
    if (c.list_fails) fake.FailCall(FakeCall::kListNames, 1);
    EXPECT_EQ(RunInProcess(fake), c.code);
    EXPECT_TRUE(fake.console.ends_with(c.console_end)) << fake.console;
    EXPECT_EQ(fake.errors, c.errors);
    EXPECT_EQ(fake.CallCount(FakeCall::kListNames), 1);
    EXPECT_EQ(fake.files.count(c.product), 1u);
  }
}

// Decode mode's "-": a text on a pipe is copied to a temporary file, which goes
// whatever the end; a regular file is read where it stands. A failed read or write of
// the copy ends as any failed step, with nothing left.
TEST(StandardInputText, CopiedReadOrRefusedWithNothingLeft) {
  const std::string hello =
      "\r\n\r\n*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n"
      "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n";
  struct Case {
    const char* what;
    std::string text;
    bool is_file;
    std::optional<FakeCall> failing;  // its first call fails
    int code;
    std::vector<std::string> left;
    size_t temps;
  };
  const Case cases[] = {
      {"a pipe", hello, false, std::nullopt, 0, {"HELLO.TXT"}, 2},
      {"a regular file", hello, true, std::nullopt, 0, {"HELLO.TXT"}, 1},
      {"a pipe without blocks", "text", false, std::nullopt, 9, {}, 1},
      {"a failed read", hello, false, FakeCall::kReadStandardInput, 100, {}, 1},
      {"a full disk", hello, false, FakeCall::kWrite, 101, {}, 1},
      {"no room for the copy", hello, false, FakeCall::kCreateTemp, 7, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.words = {"D", "-"};
    fake.standard_input = c.text;
    fake.input_is_file = c.is_file;
    if (c.failing) fake.FailCall(*c.failing, 1);
    EXPECT_EQ(RunInProcess(fake), c.code) << fake.console << fake.errors;
    std::vector<std::string> names;
    for (const auto& [name, file] : fake.files) {
      if (name != "<standard input>") names.push_back(name);
    }
    EXPECT_EQ(names, c.left);
    EXPECT_EQ(fake.created.size(), c.temps);
    EXPECT_EQ(fake.open_handles(), 0);
  }
}

}  // namespace
}  // namespace qv27
