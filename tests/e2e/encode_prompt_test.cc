// The overwrite prompt of the real binary: keys typed on a pseudo-terminal, and
// answers read from a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "support/encode_check.h"
#include "support/pty_util.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

// The program writes CR LF itself, and the tests compare the whole of what it wrote, so the
// leading line break and the trailing blank are part of the expected question.
constexpr std::string_view kPrompt = "\r\n Overwrite MYFILE.XX file ??? (Y/N) ";
// The first CR LF ends the question's line and the second leaves a blank line. After a Yes a
// single CR LF follows the question instead, and then the progress output.
constexpr std::string_view kAborted = "\r\n\r\n Encoding Aborted\r\n\r\n";
// Unlike anything an encode writes, so the content of MYFILE.XX tells whether the old file or a
// new one is in place.
const std::string kOld = "an older MYFILE.XX\r\n";

// MYFILE.ZIP holding "hello" and an existing MYFILE.XX.
void MakeInputAndOldOutput(const ScratchDir& dir, unsigned output_mode = 0644) {
  WriteFile(dir / "MYFILE.ZIP", "hello");
  // This date is what NewOutput() expects in the header: 21 December 1993 becomes 211293.
  SetLocalMtime(dir / "MYFILE.ZIP", 1993, 12, 21);
  WriteFile(dir / "MYFILE.XX", kOld);
  // A fixed date in the past, so that a rewrite of the file would show as a newer one even if the
  // bytes were the same.
  SetLocalMtime(dir / "MYFILE.XX", 2001, 2, 3);
  // The mode comes last, since a mode such as 0440 would stop an ordinary user's WriteFile from
  // opening the file.
  chmod((dir / "MYFILE.XX").c_str(), output_mode);
}

// The complete block file for "hello", dated by MakeInputAndOldOutput: 5 bytes, the default 68
// columns and 85 rows, block 1 of 1. Data goes out as 4 characters for each 3 bytes or part of
// them, so 5 bytes make two groups, 8 characters. A change of input content, name or date means a
// change here too.
std::string NewOutput() {
  return "\r\n\r\n*QV2701-000005-211293--68--85-08423------MYFILE.ZIP--1-OF--1\r\n"
         "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n";
}

// Content, mode and directory listing together: the listing also fails if a run leaves a temporary
// file behind. The modification time is not compared here, so a test that cares about it checks it
// itself.
void ExpectOldOutputKept(const ScratchDir& dir, unsigned mode) {
  EXPECT_EQ(ReadFile(dir / "MYFILE.XX"), kOld);
  EXPECT_EQ(Mode(dir / "MYFILE.XX"), mode);
  EXPECT_EQ(ListDir(dir.path()), (Names{"MYFILE.XX", "MYFILE.ZIP"}));
}

// The exact output shows that x and q are neither echoed nor answered by a second question.
// Declining is not an error, so the exit code is 0.
TEST(EncodePromptOnTerminal, OtherKeysAreIgnoredAndNKeepsTheOldFile) {
  ScratchDir dir;
  MakeInputAndOldOutput(dir);
  const time_t old_date = Mtime(dir / "MYFILE.XX");
  PtyResult r = RunQv27InPty(dir.path(), {"E", "MYFILE.ZIP"},
                             {{std::string(kPrompt), "x"}, {"", "q"}, {"", "n"}});
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kPrompt) + std::string(kAborted));
  EXPECT_EQ(r.err, "");
  ExpectOldOutputKept(dir, 0644);
  EXPECT_EQ(Mtime(dir / "MYFILE.XX"), old_date);
}

// A file in parts: every existing block file of its parts is asked about before the
// first part is written, so that N to any question leaves every file as it was.
TEST(EncodePromptOnTerminal, EveryPartIsAskedAboutBeforeAnyIsWritten) {
  const std::string q2 = "\r\n Overwrite BIG002.XX file ??? (Y/N) ";
  const std::string q3 = "\r\n Overwrite BIG003.XX file ??? (Y/N) ";
  // A part holds at most 999,999 bytes, so 2,100,000 bytes make three parts: two full ones
  // (1,999,998 bytes) and one of 100,002. BIG001.XX does not exist beforehand, so the questions
  // are about parts 2 and 3.
  const std::string data = RandomBytes(2100000, 12);
  for (const char* second : {"y", "n"}) {
    SCOPED_TRACE(second);
    ScratchDir dir;
    WriteFile(dir / "BIG.BIN", data);
    WriteFile(dir / "BIG002.XX", "old two\r\n");
    WriteFile(dir / "BIG003.XX", "old three\r\n");
    PtyResult r = RunQv27InPty(dir.path(), {"E", "BIG.BIN"}, {{q2, "y"}, {q3, second}});
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // The Yes already given for BIG002.XX must have no effect once the second question gets a No:
    // its old content stays, and BIG001.XX, which needed no question, is not created either.
    if (*second == 'n') {
      EXPECT_EQ(r.out, q2 + "\r\n" + q3 + std::string(kAborted));
      EXPECT_EQ(ReadFile(dir / "BIG002.XX"), "old two\r\n");
      EXPECT_EQ(ReadFile(dir / "BIG003.XX"), "old three\r\n");
      EXPECT_EQ(ListDir(dir.path()), (Names{"BIG.BIN", "BIG002.XX", "BIG003.XX"}));
    } else {
      // Just the start is compared, because the messages for the parts follow. The 4 added to the
      // length stands for the two CR LF pairs that end the question lines.
      EXPECT_EQ(r.out.substr(0, q2.size() + q3.size() + 4), q2 + "\r\n" + q3 + "\r\n");
      EXPECT_NE(r.out.find("  PART   3 OF   3 ---> BIG003.XX  (BIG.003, 100002 BYTES)"),
                std::string::npos);
      EXPECT_EQ(ListDir(dir.path()), (Names{"BIG.BIN", "BIG001.XX", "BIG002.XX", "BIG003.XX"}));
      // The third part begins after two full parts, at offset 2 * 999,999 = 1,999,998.
      EXPECT_EQ(ReadDataBlocksOnly(ReadFile(dir / "BIG003.XX")), data.substr(1999998));
    }
  }
}

TEST(EncodePromptOnTerminal, YReplacesTheOldFile) {
  ScratchDir dir;
  MakeInputAndOldOutput(dir, 0640);
  PtyResult r = RunQv27InPty(dir.path(), {"E", "MYFILE.ZIP"}, {{std::string(kPrompt), "y"}});
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kPrompt) + "\r\n" + EncodeProgress(1));
  EXPECT_EQ(ReadFile(dir / "MYFILE.XX"), NewOutput());
  // The replacement takes over the mode of the file it replaces; 0640 differs from the 0644 the
  // helper sets by default, so a mode picked without regard to the old file would show.
  EXPECT_EQ(Mode(dir / "MYFILE.XX"), 0640u);
  EXPECT_EQ(ListDir(dir.path()), (Names{"MYFILE.XX", "MYFILE.ZIP"}));
}

TEST(EncodePromptOnTerminal, AReadOnlyOldFileIsReadOnlyAgainWhateverTheAnswer) {
  // Capital letters here, small ones in the tests above, so both cases of each answer are covered.
  for (char key : {'Y', 'N'}) {
    SCOPED_TRACE(key);
    ScratchDir dir;
    MakeInputAndOldOutput(dir, 0440);
    PtyResult r = RunQv27InPty(dir.path(), {"E", "MYFILE.ZIP"},
                               {{std::string(kPrompt), std::string(1, key)}});
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 0);
    if (key == 'Y') {
      EXPECT_EQ(r.out, std::string(kPrompt) + "\r\n" + EncodeProgress(1));
      EXPECT_EQ(ReadFile(dir / "MYFILE.XX"), NewOutput());
      EXPECT_EQ(Mode(dir / "MYFILE.XX"), 0440u);
      EXPECT_EQ(ListDir(dir.path()), (Names{"MYFILE.XX", "MYFILE.ZIP"}));
    } else {
      EXPECT_EQ(r.out, std::string(kPrompt) + std::string(kAborted));
      ExpectOldOutputKept(dir, 0440);
    }
  }
}

// The output's name is the input's with the extension XX, so for MYFILE.XX the two are the same
// file. The expected output holds the error alone, which shows that the check runs before the
// overwrite question.
TEST(EncodePromptOnTerminal, EncodingTheOutputItselfIsError8BeforeAnyQuestion) {
  ScratchDir dir;
  WriteFile(dir / "MYFILE.XX", kOld);
  SetLocalMtime(dir / "MYFILE.XX", 2001, 2, 3);
  const time_t old_date = Mtime(dir / "MYFILE.XX");
  PtyResult r = RunQv27InPty(dir.path(), {"E", "MYFILE.XX"}, {});
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 8);
  EXPECT_EQ(r.out, "\r\n\r\n   CANNOT OVERWRITE FILE TO ENCODE\r\n\r\n");
  EXPECT_EQ(ReadFile(dir / "MYFILE.XX"), kOld);
  EXPECT_EQ(Mtime(dir / "MYFILE.XX"), old_date);
  EXPECT_EQ(Mode(dir / "MYFILE.XX"), 0644u);
  EXPECT_EQ(ListDir(dir.path()), (Names{"MYFILE.XX"}));
}

TEST(EncodePromptOnTerminal, CtrlCAtThePromptLeavesEverythingAsItWas) {
  ScratchDir dir;
  MakeInputAndOldOutput(dir, 0440);
  PtyResult r = RunQv27InPty(dir.path(), {"E", "MYFILE.ZIP"}, {{std::string(kPrompt), "\x03"}});
  ASSERT_FALSE(r.timed_out) << r.out;
  // With SIGINT being 2 this is 130, the status a shell reports for a program ended by Ctrl-C. It
  // tells an interrupted run from a declined one, which exits with 0 and prints the abort message.
  EXPECT_EQ(r.exit_code, 128 + SIGINT);
  // The question's line is ended, so that the shell's prompt starts on a line of its own.
  EXPECT_EQ(r.out, std::string(kPrompt) + "\r\n");
  // Terminal settings outlive the process that changed them, so a run that ends at the prompt has
  // to restore line mode too, or the shell would inherit single-key input.
  EXPECT_TRUE(r.line_mode_at_end);
  ExpectOldOutputKept(dir, 0440);
}

TEST(EncodePromptOnTerminal, TheTerminalIsBackInLineModeAfterAnAnswer) {
  // Yes goes on to encode and No aborts; the terminal must be restored on both paths.
  for (const char* key : {"y", "n"}) {
    ScratchDir dir;
    MakeInputAndOldOutput(dir);
    PtyResult r = RunQv27InPty(dir.path(), {"E", "MYFILE.ZIP"}, {{std::string(kPrompt), key}});
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_TRUE(r.line_mode_at_end) << key;
  }
}

TEST(EncodePromptOnTerminal, ADirectoryInTheOutputsPlaceIsError7) {
  ScratchDir dir;
  WriteFile(dir / "MYFILE.ZIP", "hello");
  // A directory cannot be replaced by a file, so the run fails with 7 and asks nothing.
  ASSERT_EQ(mkdir((dir / "MYFILE.XX").c_str(), 0755), 0);
  PtyResult r = RunQv27InPty(dir.path(), {"E", "MYFILE.ZIP"}, {});
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, "\r\n\r\n  FILE CREATION ERROR\r\n\r\n");
  EXPECT_EQ(ListDir(dir.path()), (Names{"MYFILE.XX", "MYFILE.ZIP"}));
  // The directory must also still be empty: nothing was written into it in place of the output.
  EXPECT_EQ(ListDir(dir / "MYFILE.XX"), Names{});
}

TEST(EncodePromptOnTerminal, NoPromptWithoutAnOldFile) {
  ScratchDir dir;
  WriteFile(dir / "MYFILE.ZIP", "hello");
  SetLocalMtime(dir / "MYFILE.ZIP", 1993, 12, 21);
  PtyResult r = RunQv27InPty(dir.path(), {"E", "MYFILE.ZIP"}, {});
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, EncodeProgress(1));
  EXPECT_EQ(ReadFile(dir / "MYFILE.XX"), NewOutput());
}

// Standard output to a file, standard input and standard error on the terminal: the
// question is also shown there, its line ended after the answer or at a Ctrl-C.
TEST(EncodePromptOnTerminal, WithOutputToAFileTheQuestionIsShownOnStandardError) {
  struct Case {
    const char* key;
    int exit_code;
    std::string log;  // what standard output wrote to the file
  };
  // The log gets the same bytes the terminal would get for y and n. At a Ctrl-C it stops right
  // after the question, as the line break that ends the line goes to the terminal alone.
  const Case cases[] = {
      {"y", 0, std::string(kPrompt) + "\r\n" + EncodeProgress(1)},
      {"n", 0, std::string(kPrompt) + std::string(kAborted)},
      {"\x03", 128 + SIGINT, std::string(kPrompt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit_code == 0 ? c.key : "Ctrl-C");
    ScratchDir dir;
    MakeInputAndOldOutput(dir);
    // The log has a directory of its own, so that the listings of dir show nothing but the input
    // and the output.
    ScratchDir logs;
    PtyResult r = RunQv27InPty(dir.path(), {"E", "MYFILE.ZIP"}, {{" file ??? (Y/N) ", c.key}},
                               {.stdout_path = logs / "run.log"});
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code);
    // The copy on the terminal lacks the leading CR LF of kPrompt and ends in a bare line feed,
    // the same for all three keys.
    EXPECT_EQ(r.out, " Overwrite MYFILE.XX file ??? (Y/N) \n");
    EXPECT_TRUE(r.line_mode_at_end);
    EXPECT_EQ(ReadFile(logs / "run.log"), c.log);
    if (c.key[0] == 'y') {
      EXPECT_EQ(ReadFile(dir / "MYFILE.XX"), NewOutput());
      EXPECT_EQ(ListDir(dir.path()), (Names{"MYFILE.XX", "MYFILE.ZIP"}));
    } else {
      ExpectOldOutputKept(dir, 0644);
    }
  }
}

// Standard input a pipe that gives no answer, standard output the terminal: a Ctrl-C
// ends the question's line before the run ends.
TEST(EncodePromptOnPipe, CtrlCWhileThePipeGivesNoAnswerEndsTheLine) {
  ScratchDir dir;
  MakeInputAndOldOutput(dir);
  PtyOptions options;
  // The keys still go to the terminal, but the program reads its answer from the pipe, so the
  // terminal stays in line mode and turns Ctrl-C into a signal.
  options.stdin_pipe = true;
  PtyResult r =
      RunQv27InPty(dir.path(), {"E", "MYFILE.ZIP"}, {{std::string(kPrompt), "\x03"}}, options);
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 128 + SIGINT);
  // The terminal, in line mode, echoes the key itself.
  EXPECT_EQ(r.out, std::string(kPrompt) + "\x03\r\n");
  EXPECT_EQ(r.err, "");
  ExpectOldOutputKept(dir, 0644);
}

TEST(EncodePromptOnPipe, AnswersAreReadFromStandardInput) {
  struct Case {
    std::string input;
    bool yes;
  };
  // Where the input ends before a Y or an N, standard error says that the answer N
  // was given for the user.
  const Case cases[] = {
      {"y", true}, {"", false}, {"abc\nN", false}, {"zz Y\n", true}, {"q", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    MakeInputAndOldOutput(dir);
    RunResult r = RunQv27(dir.path(), {"E", "MYFILE.ZIP"}, c.input);
    EXPECT_EQ(r.exit_code, 0);
    const bool ended = c.input.find_first_of("yYnN") == std::string::npos;
    EXPECT_EQ(r.err, ended ? "qv27: MYFILE.XX exists; not overwritten (no terminal to ask)\n" : "")
        << "no terminal to show the question on";
    if (c.yes) {
      EXPECT_EQ(r.out, std::string(kPrompt) + "\r\n" + EncodeProgress(1));
      EXPECT_EQ(ReadFile(dir / "MYFILE.XX"), NewOutput());
      EXPECT_EQ(ListDir(dir.path()), (Names{"MYFILE.XX", "MYFILE.ZIP"}));
    } else {
      EXPECT_EQ(r.out, std::string(kPrompt) + std::string(kAborted));
      ExpectOldOutputKept(dir, 0644);
    }
  }
}

}  // namespace
}  // namespace qv27::test_support
