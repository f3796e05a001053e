// Error messages, the clean-up and its own exit codes, on the fake platform.
#include "core/finish.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.h"
#include "core/state.h"
#include "platform/dos_date.h"
#include "platform/fake_platform.h"
#include "support/in_process.h"

namespace qv27 {
namespace {

// Noon on the day that the header text below writes as 211293. The header has no time field, so a
// decoded file comes back stamped at midnight of that day, not with this value.
const uint32_t kStamp = PackStamp({1993, 12, 21, 12, 0, 0});
// Differs from the header's date in day and time, so a file that still carries it has not been
// restamped by a decode.
const uint32_t kOldStamp = PackStamp({2001, 2, 3, 4, 5, 6});
// The complete encoding of the five bytes "hello": the size field reads 000005, and the one block
// is numbered 1 of 1. The encode test compares against it byte for byte and the decode tests feed
// it back, so both directions depend on its exact layout.
const char* const kHelloXx =
    "\r\n\r\n*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n"
    "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n";

// Turns the end of a run into a value: on the fake platform the exit arrives as an ExitCalled
// exception carrying the code. The number is a plain uint8_t so that values with no enumerator,
// such as 20 or 255, can be passed too; the cast is well defined because ErrorCode has a fixed
// underlying type.
int Report(uint8_t n, const std::string& value) {
  try {
    ReportError(static_cast<ErrorCode>(n), value);
  } catch (const ExitCalled& exit) {
    return exit.code;
  }
  // Reached only if ReportError comes back normally. The -1 lies outside the range of uint8_t, so
  // it can't match an expected code.
  ADD_FAILURE() << "ReportError returned";
  return -1;
}

// The value after a message (a name, a block number) is the caller's: the state holds
// other values, which no message shows.
TEST(ReportError, EveryNumberWritesItsTextAndTheCallersValueAndExitsWithIt) {
  struct Case {
    uint8_t n;
    std::string line;   // written after CR LF CR LF; the clean-up adds one CR LF
    std::string value;  // what the caller hands over
  };
  const Case cases[] = {
      {1, "  FILE NOT FOUND ---> MYFILE.ZIP\r\n", "MYFILE.ZIP"},
      {2, "  ZERO BYTE FILE (CONTAINS NO DATA)\r\n", ""},
      {3, "  ERROR SETTING FILE-ATTRIBUTE\r\n", ""},
      {4, "  ERROR READING FILE\r\n", ""},
      {5, "  XX BLOCK-SIZE IS TOO SMALL TO ENCODE ---> MYFILE.ZIP\r\n", "MYFILE.ZIP"},
      {6, "  INSUFFICIENT DISK SPACE TO CREATE NEW XX ENCODED FILE\r\n", ""},
      {7, "  FILE CREATION ERROR\r\n", ""},
      {8, "   CANNOT OVERWRITE FILE TO ENCODE\r\n", ""},
      {9, "  QV27 HEADER NOT FOUND\r\n", ""},
      {10, " INVALID QV27 HEADER FORMAT ---> BLOCK 7\r\n", "7"},
      {11, "  XX HEADER FILE SIZES DO NOT MATCH ---> BLOCK 11\r\n", "11"},
      {12, "  XX HEADER FILE DATES DO NOT MATCH ---> BLOCK 12\r\n", "12"},
      {13, "  XX HEADER COLUMN/ROW SIZES DO NOT MATCH ---> BLOCK 13\r\n", "13"},
      {14, "  XX HEADER FILE NAMES DO NOT MATCH ---> BLOCK 14\r\n", "14"},
      {15, "  INSUFFICIENT DISK SPACE TO DECODE XX-FILE\r\n", ""},
      {16, "   CANNOT OVERWRITE FILE TO DECODE\r\n", ""},
      {17, "  ERROR CONVERTING DATE-STRING ---> DATE-RECORD\r\n", ""},
      {18, "  CRC FAILURE ---> BLOCK 6\r\n", "6"},
      {19, "  BLOCK NUMBER GREATER THAN BLOCK TOTAL ---> PHYSICAL POSITION 42\r\n", "42"},
      {24, "  FILE IS TOO LARGE TO ENCODE ---> MYFILE.ZIP\r\n", "MYFILE.ZIP"},
      // Numbers without a message write the two line ends only.
      {0, "", ""},
      {20, "", ""},
      {21, "", ""},
      {22, "", ""},
      {23, "", ""},
      {25, "", ""},
      {255, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.n));
    FakePlatform fake;
    UsePlatform(&fake);
    ResetState();
    State.SourceName = "STATE.ZIP";
    State.OutputName = "OTHER.XX";
    State.BlockNumber = 96;
    EXPECT_EQ(Report(c.n, c.value), c.n);
    EXPECT_EQ(fake.console, "\r\n\r\n" + c.line + "\r\n");
    // Standard output is no terminal: the message line is also on standard error, as
    // one line without its leading blanks; 22 and 23 say what their report says.
    std::string mirrored;
    if (!c.line.empty()) {
      mirrored = "qv27: " + c.line.substr(c.line.find_first_not_of(' '));
      mirrored.replace(mirrored.size() - 2, 2, "\n");
    }
    if (c.n == 22) mirrored = "qv27: error 22: the block totals disagree\n";
    if (c.n == 23) mirrored = "qv27: error 23: blocks are duplicated or missing\n";
    EXPECT_EQ(fake.errors, mirrored);

    // On a terminal the console alone carries it.
    FakePlatform terminal;
    terminal.output_terminal = true;
    UsePlatform(&terminal);
    EXPECT_EQ(Report(c.n, c.value), c.n);
    EXPECT_EQ(terminal.errors, "");
  }
}

// Whole runs on the fake platform.
class FinishRunTest : public ::testing::Test {
 protected:
  // Runs the program with these command words against fake_ and returns its exit code. Files,
  // console text and call counts stay in fake_ afterwards, where the checks read them, so files,
  // keys and failures must be set up before this call.
  int Run(const std::vector<std::string>& words) {
    fake_.words = words;
    return RunInProcess(fake_);
  }
  // The files left, without the fixtures' contents.
  std::vector<std::string> Names() const {
    // Comparing the full list of names also catches a temporary file left behind, which would
    // appear as an extra entry.
    std::vector<std::string> names;
    for (const auto& [name, file] : fake_.files) names.push_back(name);
    return names;
  }
  // The input is writable and has the old stamp, which lets a test see that decoding leaves the
  // input's own date alone.
  void AddXx(const std::string& text = kHelloXx) { fake_.AddFile("HELLO.XX", text, kOldStamp); }
  ::testing::AssertionResult ConsoleEndsWith(const std::string& end) const {
    const std::string& text = fake_.console;
    // The size test must come first: the subtraction is unsigned and would wrap when the console
    // text is shorter than the expected end.
    if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "console: " << ::testing::PrintToString(text);
  }

  // Tests that loop over cases assign a new FakePlatform here, which clears files, keys, injected
  // failures and counts together.
  FakePlatform fake_;
};

// Error 10 for a bad size field names the block after the previous header's: block 1
// before the first header. (The scan hands that number over; the report reads no
// state.)
TEST_F(FinishRunTest, ErrorTenBeforeTheFirstHeaderNamesBlockOne) {
  std::string text = kHelloXx;
  // The replacement is also six characters long, so the later header fields keep their positions
  // and only the size field is bad.
  text.replace(text.find("000005"), 6, "0000X5");
  AddXx(text);
  EXPECT_EQ(Run({"D", "HELLO.XX"}), 10);
  EXPECT_TRUE(ConsoleEndsWith("\r\n\r\n INVALID QV27 HEADER FORMAT ---> BLOCK 1\r\n\r\n"));
}

TEST_F(FinishRunTest, EncodeMakesTheFixtureAndNeverChangesAReadOnlyInput) {
  fake_.AddFile("HELLO.TXT", "hello", kStamp, /*read_only=*/true);
  EXPECT_EQ(Run({"E", "HELLO.TXT"}), 0);
  EXPECT_EQ(fake_.console, "\r\n ENCODING BLOCK :\r\n   1\r\n");
  EXPECT_EQ(fake_.files["HELLO.XX"].data, kHelloXx);
  // Adds up as 4 for the leading line ends, 62 for the header line, 10 for the data line, 27 for
  // the end line and 6 for the closing line ends.
  EXPECT_EQ(fake_.files["HELLO.XX"].data.size(), 109u);
  EXPECT_TRUE(fake_.files["HELLO.TXT"].read_only);
  // No HELLO.XX exists beforehand, so there is no output whose attribute would have to be asked
  // about, and the read-only input must not cause the question either.
  EXPECT_EQ(fake_.CallCount(FakeCall::kMayChangeAttr), 0);
  EXPECT_EQ(fake_.open_handles(), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"HELLO.TXT", "HELLO.XX"}));
}

TEST_F(FinishRunTest, DecodeSetsTheDateBeforeClosingAndKeepsTheOutputReadOnly) {
  AddXx();
  fake_.AddFile("HELLO.TXT", "old", kOldStamp, /*read_only=*/true);
  // Answers the overwrite question, which comes up because HELLO.TXT already exists.
  fake_.keys = {'y'};
  EXPECT_EQ(Run({"D", "HELLO.XX"}), 0);
  // A date set after the close would fail on the closed handle.
  EXPECT_EQ(fake_.files["HELLO.TXT"].stamp, PackStamp({1993, 12, 21, 0, 0, 0}));
  EXPECT_EQ(fake_.files["HELLO.TXT"].data, "hello");
  // The decoded file is a new one moved over the old name, so the flag has to be carried across on
  // purpose.
  EXPECT_TRUE(fake_.files["HELLO.TXT"].read_only);
  EXPECT_EQ(fake_.files["HELLO.XX"].stamp, kOldStamp);
  EXPECT_EQ(fake_.open_handles(), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"HELLO.TXT", "HELLO.XX"}));
  EXPECT_TRUE(ConsoleEndsWith("\r\n DECODING BLOCK :\r\n   1\r\n"));
}

TEST_F(FinishRunTest, DateThatCannotBeSetEndsWithTwenty) {
  AddXx();
  // The second argument says which call of that kind fails, counted from 1; here it is the first
  // attempt to set a date.
  fake_.FailCall(FakeCall::kSetStamp, 1);
  EXPECT_EQ(Run({"D", "HELLO.XX"}), kExitDateFailed);
  EXPECT_TRUE(ConsoleEndsWith("   1\r\n\r\n  ERROR SETTING FILE-DATE/TIME\r\n"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"HELLO.XX"})) << "no output, no temporary file";
  EXPECT_EQ(fake_.open_handles(), 0);
}

TEST_F(FinishRunTest, DateFailureLeavesAnExistingOutputAsItWas) {
  AddXx();
  fake_.AddFile("HELLO.TXT", "old", kOldStamp, /*read_only=*/true);
  fake_.keys = {'Y'};
  // The date is set on the temporary output before it takes over the name. A failure at that point
  // drops only the temporary file, so the old data, stamp and flag all survive.
  fake_.FailCall(FakeCall::kSetStamp, 1);
  EXPECT_EQ(Run({"D", "HELLO.XX"}), kExitDateFailed);
  EXPECT_EQ(fake_.files["HELLO.TXT"].data, "old");
  EXPECT_EQ(fake_.files["HELLO.TXT"].stamp, kOldStamp);
  EXPECT_TRUE(fake_.files["HELLO.TXT"].read_only);
  EXPECT_EQ(Names(), (std::vector<std::string>{"HELLO.TXT", "HELLO.XX"}));
}

// The existing output's attribute is never changed: the new file takes its name
// and its read-only flag, whatever the answer.
TEST_F(FinishRunTest, ReadOnlyOutputIsReplacedWithoutChangingItsAttribute) {
  for (bool encode : {true, false}) {
    SCOPED_TRACE(encode ? "encode" : "decode");
    fake_ = FakePlatform();
    // HELLO.TXT is the writable input when encoding and the read-only existing output when
    // decoding, hence the flag !encode.
    fake_.AddFile("HELLO.TXT", encode ? "hello" : "old", kStamp, /*read_only=*/!encode);
    if (encode) {
      fake_.AddFile("HELLO.XX", "old", kOldStamp, /*read_only=*/true);
    } else {
      AddXx();
    }
    fake_.keys = {'y'};
    EXPECT_EQ(Run({encode ? "E" : "D", encode ? "HELLO.TXT" : "HELLO.XX"}), 0);
    const std::string output = encode ? "HELLO.XX" : "HELLO.TXT";
    EXPECT_EQ(fake_.files[output].data, encode ? kHelloXx : "hello");
    EXPECT_TRUE(fake_.files[output].read_only);
    // The platform is asked once whether the attribute could be changed, even though the run never
    // changes it.
    EXPECT_EQ(fake_.CallCount(FakeCall::kMayChangeAttr), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"HELLO.TXT", "HELLO.XX"}));
    EXPECT_EQ(fake_.open_handles(), 0);
  }
}

// Where clearing the read-only attribute would have failed, error 3 comes before
// the question and nothing changes; a writable file of another user is asked about.
TEST_F(FinishRunTest, ReadOnlyOutputThatCouldNotBeChangedGivesThree) {
  struct Case {
    const char* what;
    // foreign marks the existing output as another user's file; injected makes the platform's
    // permission query itself fail.
    bool read_only, foreign, injected;
    int code;
    std::string console;
  };
  const std::string error3 = "\r\n\r\n  ERROR SETTING FILE-ATTRIBUTE\r\n\r\n";
  const Case cases[] = {
      {"another user's read-only file", true, true, false, 3, error3},
      {"the test fails", true, false, true, 3, error3},
      {"another user's writable file", false, true, false, 0,
       "\r\n Overwrite HELLO.XX file ??? (Y/N) \r\n\r\n Encoding Aborted\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_ = FakePlatform();
    fake_.AddFile("HELLO.TXT", "hello", kStamp);
    fake_.AddFile("HELLO.XX", "old", kOldStamp, c.read_only);
    fake_.files["HELLO.XX"].foreign = c.foreign;
    if (c.injected) fake_.FailCall(FakeCall::kMayChangeAttr, 1);
    // Only the writable file gets as far as the question and uses this key. In the other two rows
    // error 3 ends the run first, and the console text shows no prompt.
    fake_.keys = {'n'};
    EXPECT_EQ(Run({"E", "HELLO.TXT"}), c.code);
    EXPECT_EQ(fake_.console, c.console);
    EXPECT_EQ(fake_.files["HELLO.XX"].data, "old");
    EXPECT_EQ(fake_.files["HELLO.XX"].read_only, c.read_only);
    // Checks creation itself, not just what is left over: a temporary file that was made and then
    // removed would escape the list of names.
    EXPECT_TRUE(fake_.created.empty()) << "no temporary file";
    EXPECT_EQ(Names(), (std::vector<std::string>{"HELLO.TXT", "HELLO.XX"}));
    EXPECT_EQ(fake_.open_handles(), 0);
  }
}

TEST_F(FinishRunTest, DamagedDataEndsWithTwentyOneAndKeepsTheFileThatWasThere) {
  std::string damaged = kHelloXx;
  damaged[damaged.find("O4Jg")] = 'P';
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing output" : "new output");
    fake_ = FakePlatform();
    AddXx(damaged);
    if (existing) {
      fake_.AddFile("HELLO.TXT", "old", kOldStamp, /*read_only=*/true);
      fake_.keys = {'y'};
    }
    EXPECT_EQ(Run({"D", "HELLO.XX"}), kExitFileErased);
    // The file that was there stays as it was, and the last line says so.
    EXPECT_TRUE(ConsoleEndsWith(std::string("   1\r\n\r\n  CRC FAILURE ---> BLOCK 1\r\n  FILE ") +
                                (existing ? "UNCHANGED" : "ERASED") + " ---> HELLO.TXT\r\n"));
    if (existing) {
      EXPECT_EQ(fake_.files["HELLO.TXT"].data, "old");
      EXPECT_EQ(fake_.files["HELLO.TXT"].stamp, kOldStamp);
      EXPECT_TRUE(fake_.files["HELLO.TXT"].read_only);
      EXPECT_EQ(Names(), (std::vector<std::string>{"HELLO.TXT", "HELLO.XX"}));
    } else {
      EXPECT_EQ(Names(), (std::vector<std::string>{"HELLO.XX"}));
    }
    EXPECT_EQ(fake_.CallCount(FakeCall::kSetStamp), 0);
    EXPECT_EQ(fake_.open_handles(), 0);
  }
}

TEST_F(FinishRunTest, RefusedOverwriteEndsWithZeroAndChangesNothing) {
  for (bool encode : {true, false}) {
    SCOPED_TRACE(encode ? "encode" : "decode");
    fake_ = FakePlatform();
    fake_.AddFile("HELLO.TXT", encode ? "hello" : "old", kStamp, /*read_only=*/true);
    if (encode) {
      fake_.AddFile("HELLO.XX", "old", kOldStamp, /*read_only=*/true);
    } else {
      AddXx();
    }
    // The first key is neither yes nor no and must not count as an answer; the second one refuses.
    fake_.keys = {'x', 'n'};
    EXPECT_EQ(Run({encode ? "E" : "D", encode ? "HELLO.TXT" : "HELLO.XX"}), 0);
    const std::string prompt = std::string(" Overwrite ") + (encode ? "HELLO.XX" : "HELLO.TXT") +
                               " file ??? (Y/N) \r\n\r\n " + (encode ? "Encoding" : "Decoding") +
                               " Aborted\r\n";
    // Decode ends through error 0: its two line ends, then the clean-up's.
    EXPECT_TRUE(ConsoleEndsWith(prompt + (encode ? "\r\n" : "\r\n\r\n\r\n")));
    EXPECT_EQ(fake_.files[encode ? "HELLO.XX" : "HELLO.TXT"].data, "old");
    EXPECT_TRUE(fake_.files["HELLO.TXT"].read_only);
    // HELLO.XX is read-only only when encoding, where it is the existing output. When decoding it
    // is the writable input, so the flag is not checked.
    EXPECT_TRUE(fake_.files["HELLO.XX"].read_only || !encode);
    EXPECT_EQ(Names(), (std::vector<std::string>{"HELLO.TXT", "HELLO.XX"}));
    EXPECT_EQ(fake_.open_handles(), 0);
  }
}

TEST_F(FinishRunTest, FailedUncheckedStepsStopWithTheirOwnCodes) {
  struct Case {
    FakeCall call;
    int n;
    int code;
    const char* error_start;
  };
  // A failed flush counts as a failed write and gives 101. The row for the first close names
  // HELLO.TXT, which shows that the input is closed before the output.
  const Case cases[] = {
      {FakeCall::kRead, 1, kExitReadFailed, "qv27: error reading HELLO.TXT: "},
      {FakeCall::kWrite, 1, kExitWriteFailed, "qv27: error writing HELLO.XX: "},
      {FakeCall::kFlush, 1, kExitWriteFailed, "qv27: error writing HELLO.XX: "},
      {FakeCall::kClose, 1, kExitOtherIoFailed, "qv27: error closing HELLO.TXT: "},
      {FakeCall::kReplace, 1, kExitOtherIoFailed, "qv27: error moving the finished output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error_start);
    fake_ = FakePlatform();
    fake_.AddFile("HELLO.TXT", "hello", kStamp);
    fake_.AddFile("HELLO.XX", "old", kOldStamp, /*read_only=*/true);
    fake_.keys = {'y'};
    fake_.FailCall(c.call, c.n);
    EXPECT_EQ(Run({"E", "HELLO.TXT"}), c.code);
    // Searching backwards from position 0 makes this a test for the start of the text. The rest of
    // the line is the platform's reason and is left open.
    EXPECT_EQ(fake_.errors.rfind(c.error_start, 0), 0u) << fake_.errors;
    // The first line feed must be the last character. With empty text both sides would be npos and
    // agree, so the check above is the one that notices a missing message.
    EXPECT_EQ(fake_.errors.find('\n'), fake_.errors.size() - 1) << "one line";
    // Moving the output into place is the last step that can fail here, so the old file is intact
    // in each row, even when the move itself fails.
    EXPECT_EQ(fake_.files["HELLO.XX"].data, "old");
    EXPECT_TRUE(fake_.files["HELLO.XX"].read_only);
    EXPECT_EQ(Names(), (std::vector<std::string>{"HELLO.TXT", "HELLO.XX"}));
    EXPECT_EQ(fake_.open_handles(), 0);
  }
}

// Standard output is only the job's report: a failed write is named once, nothing more
// is written there, and the job ends with its own code and its complete output.
TEST_F(FinishRunTest, AFailedConsoleWriteIsNamedOnceAndTheJobGoesOn) {
  // Breaks the console at its first, second and fifth write, so the failure falls at different
  // points of the job.
  for (int n : {1, 2, 5}) {
    SCOPED_TRACE(n);
    fake_ = FakePlatform();
    fake_.AddFile("HELLO.TXT", "hello", kStamp);
    fake_.AddFile("HELLO.XX", "old", kOldStamp, /*read_only=*/true);
    fake_.keys = {'y'};
    fake_.FailCall(FakeCall::kConsole, n);
    EXPECT_EQ(Run({"E", "HELLO.TXT"}), 0);
    EXPECT_EQ(fake_.errors, "qv27: standard output: injected failure; going on without progress\n");
    // The count stops at the failing write itself, which proves that no later write was even
    // attempted.
    EXPECT_EQ(fake_.CallCount(FakeCall::kConsole), n);
    EXPECT_EQ(fake_.files["HELLO.XX"].data, kHelloXx);
    EXPECT_TRUE(fake_.files["HELLO.XX"].read_only);
    EXPECT_EQ(Names(), (std::vector<std::string>{"HELLO.TXT", "HELLO.XX"}));
    EXPECT_EQ(fake_.open_handles(), 0);
  }
}

// A stderr line that comes while the console's line is open starts with LF when both
// streams are one file, once; a closed line, two files or a terminal get nothing.
TEST(ErrorLines, StartOnTheirOwnLineOnlyInOneFileWithAnOpenLine) {
  struct Case {
    bool one_log;
    std::string console;
    std::string errors;
  };
  const Case cases[] = {
      {true, "   1   2", "\nqv27: a\nqv27: b\n"},
      {true, "   1\r\n", "qv27: a\nqv27: b\n"},
      {true, "", "qv27: a\nqv27: b\n"},
      {false, "   1   2", "qv27: a\nqv27: b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.console) + (c.one_log ? " one log" : " apart"));
    FakePlatform fake;
    fake.one_log = c.one_log;
    UsePlatform(&fake);
    ResetState();
    WriteText(c.console);
    WriteErrorLine("qv27: a");
    WriteErrorLine("qv27: b");
    EXPECT_EQ(fake.errors, c.errors);
    EXPECT_EQ(fake.console, c.console);
  }
}

}  // namespace
}  // namespace qv27
