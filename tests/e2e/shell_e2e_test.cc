// The real binary in a scratch directory: the usage screen, the input that is
// missing or empty, names looked up ignoring case, and the dates on real files.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/encode_check.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

const char* const kHelloXx =
    "\r\n\r\n*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n"
    "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n";

// The usage screen with the credits line, which is ours to word, left out.
std::string UsageWithoutCredits(const std::string& out, std::string* credits) {
  size_t start = out.find("\r\n", 2) + 2;
  size_t end = out.find("\r\n", start);
  *credits = out.substr(start, end - start);
  return out.substr(0, start) + out.substr(end + 2);
}

TEST(ShellE2e, BadCommandLinesShowTheUsageScreen) {
  const std::string expected =
      "\r\n"
      "    QV27  (Binary/XX-format Converter)  Version 0.1\r\n"
      "\r\n"
      "      (Syntax)\r\n"
      "          QV27 [E,D] <filename> <columns> <rows> [AD1..AD9]\r\n"
      "\r\n"
      "               [E,D] - Encode = E   Decode = D\r\n"
      "          <filename> - Any valid filename\r\n"
      "\r\n"
      "      (Encode options)\r\n"
      "           <columns> - Min 60  Max 100  (Default 68)\r\n"
      "              <rows> - Min 10  Max 200  (Default 85)\r\n"
      "          [AD1..AD9] - Alternative XxBlock Delimiter\r\n"
      "\r\n"
      "      (Sample Useage)\r\n"
      "           QV27 E MYFILE.ZIP        ( Xx-Encode MYFILE.ZIP       )\r\n"
      "           QV27 D MYFILE.XX         ( Xx-Decode MYFILE.XX        )\r\n"
      "\r\n"
      "           QV27 E MYFILE.ZIP 72 90 AD1\r\n"
      "              ( Xx-Encode MYFILE.ZIP into XxBlocks 72 chars wide )\r\n"
      "              ( by 90 Rows long, using alternative delimiter 1.  )\r\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> command_lines = {
      {{}, ""},
      {{"E"}, "qv27: E needs a file word after it\n"},
      {{"ENCODE", "MYFILE.ZIP"}, "qv27: ENCODE is not E or D\n"},
      {{"E", "MYFILE.ZIP", "72", "90", "XYZ"}, "qv27: XYZ is no delimiter word (AD1 to AD9)\n"},
      {{"E", "MYFILE.ZIP", "72", "90", "A", "X"}, "qv27: X is a word too many\n"},
  };
  for (const auto& [words, err] : command_lines) {
    SCOPED_TRACE(::testing::PrintToString(words));
    ScratchDir dir;
    WriteFile(dir / "MYFILE.ZIP", "data");
    RunResult r = RunQv27(dir.path(), words);
    // Only a bare qv27 asks for the screen; any other of these is misuse, which
    // standard error explains.
    EXPECT_EQ(r.exit_code, words.empty() ? 0 : 64);
    EXPECT_EQ(r.err, err);
    std::string credits;
    EXPECT_EQ(UsageWithoutCredits(r.out, &credits), expected);
    // One line of text with the release date: a four-digit year.
    EXPECT_NE(credits.find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(credits.find_first_of("\r\n"), std::string::npos);
    bool has_year = false;
    for (size_t i = 0; i + 4 <= credits.size(); ++i) {
      has_year = has_year || (credits.substr(i, 2) == "20" && isdigit(credits[i + 2]) &&
                              isdigit(credits[i + 3]));
    }
    EXPECT_TRUE(has_year) << credits;
    EXPECT_EQ(ListDir(dir.path()), Names{"MYFILE.ZIP"});
  }
}

TEST(ShellE2e, MissingInput) {
  ScratchDir dir;
  RunResult r = RunQv27(dir.path(), {"E", "MYFILE.ZIP"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\r\n\r\n  FILE NOT FOUND ---> MYFILE.ZIP\r\n\r\n");
  // Standard output is no terminal: the message is on standard error too.
  EXPECT_EQ(r.err, "qv27: FILE NOT FOUND ---> MYFILE.ZIP\n");
  EXPECT_EQ(ListDir(dir.path()), Names{});

  // A path that names no file is named as typed; its leaf in the current directory
  // is not read.
  WriteFile(dir / "Y.XX", "");
  r = RunQv27(dir.path(), {"d", "/nowhere/sub\\c:y.xx"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\r\n\r\n  FILE NOT FOUND ---> /nowhere/sub\\c:y.xx\r\n\r\n");
}

// A decode lists a folder instead: one without messages is an empty text.
TEST(ShellE2e, AnInputThatIsNoFileCannotBeRead) {
  ScratchDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(PathOf(dir / "SUB.BIN")));
  RunResult r = RunQv27(dir.path(), {"E", "sub.bin"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "\r\n\r\n  ERROR READING FILE\r\n\r\n");
  EXPECT_EQ(ListDir(dir.path()), Names{"SUB.BIN"});
  r = RunQv27(dir.path(), {"D", "SUB.BIN"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "\r\n\r\n  ZERO BYTE FILE (CONTAINS NO DATA)\r\n\r\n");
  EXPECT_EQ(ListDir(dir.path()), Names{"SUB.BIN"});
}

TEST(ShellE2e, EmptyInputEndsWithTwoInBothModes) {
  for (const char* mode : {"E", "D"}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    WriteFile(dir / "EMPTY.XX", "");
    RunResult r = RunQv27(dir.path(), {mode, "empty.xx"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "\r\n\r\n  ZERO BYTE FILE (CONTAINS NO DATA)\r\n\r\n");
    EXPECT_EQ(r.err, "qv27: ZERO BYTE FILE (CONTAINS NO DATA)\n");
    EXPECT_EQ(ListDir(dir.path()), Names{"EMPTY.XX"});
  }
}

TEST(ShellE2e, NamesAreLookedUpIgnoringCase) {
  ScratchDir dir;
  WriteFile(dir / "myfile.zip", "hello");
  RunResult r = RunQv27(dir.path(), {"E", "myfile.zip"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ListDir(dir.path()), (Names{"MYFILE.XX", "myfile.zip"}));
  // The name on disk is not the header's: the record carries it.
  const std::string xx = ReadFile(dir / "MYFILE.XX");
  EXPECT_EQ(xx.substr(4, 7), "*QV27F1");
  EXPECT_EQ(WithoutRecordBlocks(xx).substr(34, 32), "08423------MYFILE.ZIP--1-OF--1\r\n");
}

#ifndef _WIN32
// Needs names that differ only in case, which Windows takes for one file.
TEST(ShellE2e, ExactNameFirstElseTheFirstInByteOrder) {
  ScratchDir dir;
  // Made smallest name first, so that a directory listing in creation order or its
  // reverse does not put the byte-order first at the front.
  WriteFile(dir / "MyFile.zip", "1");
  WriteFile(dir / "myfile.zip", "22");
  WriteFile(dir / "myFile.zip", "333");
  RunResult r = RunQv27(dir.path(), {"E", "MYFILE.ZIP"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(WithoutRecordBlocks(ReadFile(dir / "MYFILE.XX")).substr(4, 15), "*QV2701-000001-");

  ScratchDir exact;
  WriteFile(exact / "MyFile.zip", "1");
  WriteFile(exact / "MYFILE.ZIP", "4444");
  WriteFile(exact / "myfile.zip", "22");
  r = RunQv27(exact.path(), {"E", "myfile.zip"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(WithoutRecordBlocks(ReadFile(exact / "MYFILE.XX")).substr(4, 15), "*QV2701-000002-");
}
#endif  // _WIN32

// A name beyond ASCII arrives as its UTF-8 bytes (the command line's words are UTF-8
// on every system), each of which the alias carries as "_", and the file is found
// under it whatever the case.
TEST(ShellE2e, NamesBeyondAsciiArriveAsUtf8) {
  const std::string a_umlaut = "\xc3\xa4";  // UTF-8 of a small a with diaeresis
  ScratchDir dir;
  WriteFile(dir / (a_umlaut + "b.txt"), "hello");
  RunResult r = RunQv27(dir.path(), {"E", a_umlaut + "B.TXT"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.err, "qv27: " + a_umlaut + "b.txt is carried as __B~1.TXT\n");
  EXPECT_EQ(ListDir(dir.path()), (Names{"__B~1.XX", a_umlaut + "b.txt"}));
  const std::string xx = ReadFile(dir / "__B~1.XX");
  const size_t data_header = xx.find("*QV2701");
  ASSERT_NE(data_header, std::string::npos);
  EXPECT_EQ(xx.substr(data_header + 30, 32), "08423-------__B~1.TXT--1-OF--1\r\n");
  ScratchDir decoded;
  WriteFile(decoded / "IN.XX", xx);
  r = RunQv27(decoded.path(), {"D", "in.xx"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ListDir(decoded.path()), (Names{"IN.XX", a_umlaut + "b.txt"}));
  EXPECT_EQ(ReadFile(decoded / (a_umlaut + "b.txt")), "hello");
}

TEST(ShellE2e, DecodeReplacesTheExistingEntryWhateverItsCase) {
  ScratchDir dir;
  WriteFile(dir / "HELLO.XX", kHelloXx);
  WriteFile(dir / "hello.txt", "old");
  RunResult r = RunQv27(dir.path(), {"D", "HELLO.XX"}, "xqy");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(" Overwrite HELLO.TXT file ??? (Y/N) \r\n"), std::string::npos) << r.out;
  EXPECT_EQ(ListDir(dir.path()), (Names{"HELLO.XX", "hello.txt"}));
  EXPECT_EQ(ReadFile(dir / "hello.txt"), "hello");
}

TEST(ShellE2e, PipedAnswersAreReadInOrderAndTheEndMeansNo) {
  struct Case {
    std::string input;
    bool overwritten;
  };
  const Case cases[] = {{"y\n", true}, {"xY", true}, {"", false}, {"n", false}, {"abc", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.input + "]");
    ScratchDir dir;
    WriteFile(dir / "HELLO.TXT", "hello");
    SetLocalMtime(dir / "HELLO.TXT", 1993, 12, 21);
    WriteFile(dir / "HELLO.XX", "old");
    SetLocalMtime(dir / "HELLO.XX", 2001, 2, 3);
    RunResult r = RunQv27(dir.path(), {"E", "HELLO.TXT"}, c.input);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(ReadFile(dir / "HELLO.XX"), c.overwritten ? kHelloXx : "old");
    if (!c.overwritten) {
      EXPECT_EQ(r.out, "\r\n Overwrite HELLO.XX file ??? (Y/N) \r\n\r\n Encoding Aborted\r\n\r\n");
      EXPECT_EQ(Mtime(dir / "HELLO.XX"), LocalTime(2001, 2, 3, 12));
    }
    EXPECT_EQ(ListDir(dir.path()), (Names{"HELLO.TXT", "HELLO.XX"}));
  }
}

// Read-only files on either side of either mode, with the answer from a pipe: the
// attribute is the real one on each system (no write bit, or the read-only attribute).
TEST(ShellE2e, ReadOnlyFilesAreReadOnlyAgainAfterEitherAnswer) {
  const std::string hello_txt = "hello";
  struct Case {
    const char* mode;
    std::string input, input_data, output, old_data, new_data;
  };
  const Case cases[] = {
      {"E", "HELLO.TXT", hello_txt, "HELLO.XX", "old", kHelloXx},
      {"D", "HELLO.XX", kHelloXx, "HELLO.TXT", "old", hello_txt},
  };
  const auto read_only = [](const std::string& path) {
    std::filesystem::permissions(PathOf(path), std::filesystem::perms::all,
                                 std::filesystem::perm_options::remove);
    std::filesystem::permissions(PathOf(path), std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::add);
  };
  for (const Case& c : cases) {
    for (const char* answer : {"y", "n"}) {
      SCOPED_TRACE(std::string(c.mode) + answer);
      ScratchDir dir;
      WriteFile(dir / c.input, c.input_data);
      SetLocalMtime(dir / c.input, 1993, 12, 21);
      WriteFile(dir / c.output, c.old_data);
      read_only(dir / c.input);
      read_only(dir / c.output);
      RunResult r = RunQv27(dir.path(), {c.mode, c.input}, answer);
      EXPECT_EQ(r.exit_code, 0) << r.out;
      EXPECT_EQ(ReadFile(dir / c.output), answer[0] == 'y' ? c.new_data : c.old_data);
      EXPECT_EQ(ReadFile(dir / c.input), c.input_data);
      for (const std::string& name : {c.input, c.output}) {
        EXPECT_EQ(Mode(dir / name) & 0222u, 0u) << name;
      }
      EXPECT_EQ(ListDir(dir.path()), (Names{"HELLO.TXT", "HELLO.XX"}));
    }
  }
}

TEST(ShellE2e, DatesBefore1980AreCarriedAsTheFirstOfJanuary1980) {
  ScratchDir dir;
  WriteFile(dir / "OLD.BIN", "abc");
  SetLocalMtime(dir / "OLD.BIN", 1975, 6, 15);
  RunResult r = RunQv27(dir.path(), {"E", "OLD.BIN"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "OLD.XX").substr(4, 22), "*QV2701-000003-010180-");
}

TEST(ShellE2e, TheDecodedFileIsStampedAtLocalMidnight) {
  ScratchDir dir;
  WriteFile(dir / "HELLO.XX", kHelloXx);
  RunResult r = RunQv27(dir.path(), {"D", "HELLO.XX"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "HELLO.TXT"), "hello");
  EXPECT_EQ(Mtime(dir / "HELLO.TXT"), LocalTime(1993, 12, 21));
}

}  // namespace
}  // namespace qv27::test_support
