// The real binary as a Unix tool: the usage screen asked for and misuse, the
// version, inputs given by path, the text on standard input, the input refused as
// output before any question, the exact name taken first, and the lines on
// standard error that say what was used instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/encode_check.h"
#include "support/test_util.h"
#ifdef QV27_HAVE_PTY
#include "support/pty_util.h"
#endif

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

const std::string kHelloXx =
    "\r\n\r\n*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n"
    "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n";
const std::string kChecked =
    "\r\n SCANNING FOR BLOCK IDENTIFIER   OK\r\n SCANNING FOR BLOCK HEADERS      OK"
    "\r\n CHECKING FOR BLOCK ERRORS       OK\r\n";
const std::string kDecodedOne = kChecked + "\r\n DECODING BLOCK :\r\n   1\r\n";
const std::string kHelp =
    "\r\n"
    "      (Beyond the syntax)\r\n"
    "          <filename> may be a path: the file it names is read, and the output\r\n"
    "                     is written in the current directory\r\n"
    "          qv27 D -   decodes the text on standard input; the overwrite\r\n"
    "                     question is asked on the terminal, else answered N\r\n"
    "          qv27 D <filename> <more>...  decodes them as one mailbox: each\r\n"
    "                     more word is a file or a folder (a Maildir, an MH folder,\r\n"
    "                     .eml files), read after the ones before; words that name\r\n"
    "                     nothing are passed over (on Windows qv27 expands * and ?)\r\n"
    "          R1..R9     that many recovery blocks, which rebuild as many lost\r\n"
    "                     or damaged blocks\r\n"
    "          AD1..AD9 and R1..R9 may stand anywhere after <filename>; the other\r\n"
    "                     words are <columns>, <rows> and a delimiter, in order\r\n"
    "          <rows>     not given: the fewest that carry the file, else parts\r\n"
    "          qv27 --version  shows the version\r\n"
    "          Exit codes: 0 done, 64 unusable command line, others as in the\r\n"
    "                     manual (man qv27)\r\n";

TEST(Conventions, UsageHelpVersionAndMisuse) {
  ScratchDir dir;
  WriteFile(dir / "MYFILE.ZIP", "data");
  const RunResult bare = RunQv27(dir.path(), {});
  ASSERT_EQ(bare.exit_code, 0);
  ASSERT_EQ(bare.out.substr(0, 55), "\r\n    QV27  (Binary/XX-format Converter)  Version 0.1\r\n");
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string out, err;
  };
  // Misuse: the usage screen, exit 64, and one line naming the word and why.
  const Case cases[] = {
      {{"--help"}, 0, bare.out + kHelp, ""},
      {{"-h"}, 0, bare.out + kHelp, ""},
      {{"--version"}, 0, std::string("qv27 ") + QV27_VERSION + "\r\n", ""},
      {{"X", "MYFILE.ZIP"}, 64, bare.out, "qv27: X is not E or D\n"},
      {{"ENCODE", "MYFILE.ZIP"}, 64, bare.out, "qv27: ENCODE is not E or D\n"},
      {{"--help", "MYFILE.ZIP"}, 64, bare.out, "qv27: --help is not E or D\n"},
      {{"E"}, 64, bare.out, "qv27: E needs a file word after it\n"},
      {{"d"}, 64, bare.out, "qv27: d needs a file word after it\n"},
      {{"-H"}, 64, bare.out, "qv27: -H is not E or D\n"},
      {{"", "MYFILE.ZIP"}, 64, bare.out, "qv27: \"\" is not E or D\n"},
      // One recovery word and one delimiter, wherever they stand.
      {{"E", "MYFILE.ZIP", "72", "R2", "R3"}, 64, bare.out, "qv27: R3 is a second recovery word\n"},
      {{"E", "MYFILE.ZIP", "r1", "72", "R1"}, 64, bare.out, "qv27: R1 is a second recovery word\n"},
      {{"E", "MYFILE.ZIP", "72", "90", "AD1", "AD2"},
       64,
       bare.out,
       "qv27: AD2 is a second delimiter word\n"},
      {{"E", "MYFILE.ZIP", "AD3", "72", "90", "A"},
       64,
       bare.out,
       "qv27: AD3 is a second delimiter word\n"},
      {{"E", "MYFILE.ZIP", "72", "90", "AD1", "R2", "R3"},
       64,
       bare.out,
       "qv27: R3 is a second recovery word\n"},
      // The usage screen's fifth word keeps its rule; past it a word is one too many.
      {{"E", "MYFILE.ZIP", "72", "90", "XYZ"},
       64,
       bare.out,
       "qv27: XYZ is no delimiter word (AD1 to AD9)\n"},
      {{"E", "MYFILE.ZIP", "R2", "72", "90", "AD10"},
       64,
       bare.out,
       "qv27: AD10 is no delimiter word (AD1 to AD9)\n"},
      {{"E", "MYFILE.ZIP", "72", "90", "A", "B"}, 64, bare.out, "qv27: B is a word too many\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    RunResult r = RunQv27(dir.path(), c.words);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ListDir(dir.path()), Names{"MYFILE.ZIP"});
  }
  EXPECT_STREQ(QV27_VERSION, "0.1.0");
}

// The file a path names is read; the output goes to the current directory under the
// names of the leaf, and a short alias is chosen among the input's own neighbours.
TEST(Conventions, InputsByRelativeAndAbsolutePathInBothModes) {
  ScratchDir top;
  const std::string sub = top / "sub";
  ASSERT_TRUE(std::filesystem::create_directory(PathOf(sub)));
  const std::string data = RandomBytes(5000, 3);
  WriteFile(sub + "/data.bin", data);
  SetLocalMtime(sub + "/data.bin", 2004, 3, 5);
  WriteFile(sub + "/my-holiday.tar.gz", "photos");
  WriteFile(sub + "/MY-HOL~1.GZ", "taken");

  ScratchDir here;  // the reference: the same file encoded where it lies
  WriteFile(here / "data.bin", data);
  SetLocalMtime(here / "data.bin", 2004, 3, 5);
  ASSERT_EQ(RunQv27(here.path(), {"E", "data.bin"}).exit_code, 0);
  const std::string xx = ReadFile(here / "DATA.XX");

  for (const std::string& path : {std::string("sub/data.bin"), sub + "/data.bin"}) {
    SCOPED_TRACE(path);
    RunResult e = RunQv27(top.path(), {"E", path});
    EXPECT_EQ(e.exit_code, 0) << e.out << e.err;
    EXPECT_EQ(e.err, "");
    EXPECT_TRUE(ReadFile(top / "DATA.XX") == xx);
    EXPECT_EQ(ListDir(top.path()), (Names{"DATA.XX", "sub"}));
    std::filesystem::remove(PathOf(top / "DATA.XX"));
  }

  // Decoding by path: the rebuilt file lands in the current directory.
  WriteFile(sub + "/DATA.XX", xx);
  for (const std::string& path : {std::string("sub/DATA.XX"), sub + "/DATA.XX"}) {
    SCOPED_TRACE(path);
    RunResult d = RunQv27(top.path(), {"D", path});
    EXPECT_EQ(d.exit_code, 0) << d.out << d.err;
    EXPECT_TRUE(ReadFile(top / "data.bin") == data);
    EXPECT_EQ(ListDir(top.path()), (Names{"data.bin", "sub"}));
    std::filesystem::remove(PathOf(top / "data.bin"));
  }

  RunResult alias = RunQv27(top.path(), {"E", "sub/my-holiday.tar.gz"});
  EXPECT_EQ(alias.exit_code, 0);
  EXPECT_EQ(alias.err, "qv27: my-holiday.tar.gz is carried as MY-HOL~2.GZ\n");
  EXPECT_EQ(ListDir(top.path()), (Names{"MY-HOL~2.XX", "sub"}));
}

// The text on standard input: a pipe is copied to a temporary file that goes again.
TEST(Conventions, DecodeFromStandardInput) {
  ScratchDir dir;
  RunResult r = RunQv27(dir.path(), {"D", "-"}, "From: alice\r\n\r\n" + kHelloXx);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kDecodedOne);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ListDir(dir.path()), Names{"HELLO.TXT"});
  EXPECT_EQ(ReadFile(dir / "HELLO.TXT"), "hello");

  // Nothing to decode: error 9, and the copy is gone too.
  ScratchDir empty;
  r = RunQv27(empty.path(), {"D", "-"}, "no blocks here\n");
  EXPECT_EQ(r.exit_code, 9);
  EXPECT_EQ(r.err, "qv27: QV27 HEADER NOT FOUND\n");
  EXPECT_EQ(ListDir(empty.path()), Names{});

  // An encode reads a file named "-".
  r = RunQv27(empty.path(), {"E", "-"});
  EXPECT_EQ(r.exit_code, 1);
}

#ifndef _WIN32
// Without a terminal no one can answer: the question is answered N, whatever the
// text holds. On a terminal the key typed there answers it.
TEST(Conventions, StandardInputTextAndTheOverwriteQuestion) {
  const std::string question = "\r\n Overwrite HELLO.TXT file ??? (Y/N) ";
  ScratchDir dir;
  WriteFile(dir / "HELLO.TXT", "old");
  RunResult r = RunQv27(dir.path(), {"D", "-"}, "y\r\n" + kHelloXx + "yyy\r\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kChecked + question + "\r\n\r\n Decoding Aborted\r\n\r\n\r\n\r\n");
  EXPECT_EQ(r.err, "qv27: HELLO.TXT exists; not overwritten (no terminal to ask)\n");
  EXPECT_EQ(ReadFile(dir / "HELLO.TXT"), "old");
  EXPECT_EQ(ListDir(dir.path()), Names{"HELLO.TXT"});

#ifdef QV27_HAVE_PTY
  for (const char* key : {"y", "n"}) {
    SCOPED_TRACE(key);
    PtyOptions options;
    options.stdin_text = kHelloXx;
    PtyResult p = RunQv27InPty(dir.path(), {"D", "-"}, {{question, key}}, options);
    ASSERT_FALSE(p.timed_out) << p.out;
    EXPECT_EQ(p.exit_code, 0);
    if (key[0] == 'y') {
      EXPECT_EQ(p.out, kChecked + question + "\r\n\r\n DECODING BLOCK :\r\n   1\r\n");
      EXPECT_EQ(ReadFile(dir / "HELLO.TXT"), "hello");
    } else {
      EXPECT_EQ(p.out, kChecked + question + "\r\n\r\n Decoding Aborted\r\n\r\n\r\n\r\n");
    }
    EXPECT_EQ(ListDir(dir.path()), Names{"HELLO.TXT"});
    WriteFile(dir / "HELLO.TXT", "old");
  }
#endif
}
#endif  // _WIN32

// The output that is the input itself is refused before anything is asked; an
// output of the same name that is another file is asked about as any other.
TEST(Conventions, TheInputAsOutputIsRefusedBeforeTheQuestion) {
  ScratchDir dir;
  WriteFile(dir / "X.XX", "some bytes");
  RunResult r = RunQv27(dir.path(), {"E", "X.XX"});
  EXPECT_EQ(r.exit_code, 8);
  EXPECT_EQ(r.out, "\r\n\r\n   CANNOT OVERWRITE FILE TO ENCODE\r\n\r\n");
  EXPECT_EQ(r.err, "qv27: CANNOT OVERWRITE FILE TO ENCODE\n");
  EXPECT_EQ(ReadFile(dir / "X.XX"), "some bytes");

  const std::string sub = dir / "sub";
  ASSERT_TRUE(std::filesystem::create_directory(PathOf(sub)));
  WriteFile(sub + "/X.XX", "other bytes");
  r = RunQv27(dir.path(), {"E", "sub/X.XX"}, "y");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.rfind("\r\n Overwrite X.XX file ??? (Y/N) \r\n\r\n ENCODING BLOCK :", 0), 0u)
      << r.out;
  EXPECT_EQ(ReadFile(sub + "/X.XX"), "other bytes");
  EXPECT_NE(ReadFile(dir / "X.XX").find("--------X.XX--1-OF--1"), std::string::npos);

  // The decoder's: a block file that names itself.
  ScratchDir named;
  const std::string self =
      "\r\n\r\n*QV2701-000005-211293--68--85-08423---------SELF.XX--1-OF--1\r\n"
      "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n";
  WriteFile(named / "SELF.XX", self);
  r = RunQv27(named.path(), {"D", "SELF.XX"}, "y");
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_EQ(r.out, kChecked + "\r\n\r\n   CANNOT OVERWRITE FILE TO DECODE\r\n\r\n");
  EXPECT_EQ(ReadFile(named / "SELF.XX"), self);
}

#ifndef _WIN32  // Windows keeps one file for names that differ only in case
// Of two entries that differ only in case the one typed is read, in both modes; a
// word that matches neither exactly takes the first in byte order.
TEST(Conventions, TheExactNameIsTakenFirstInBothModes) {
  ScratchDir dir;
  WriteFile(dir / "Report.PDF", "1");
  WriteFile(dir / "report.pdf", "22");
  struct Case {
    const char* word;
    const char* size;
  };
  for (const Case& c :
       {Case{"report.pdf", "000002"}, Case{"Report.PDF", "000001"}, Case{"REPORT.PDF", "000001"}}) {
    SCOPED_TRACE(c.word);
    RunResult r = RunQv27(dir.path(), {"E", c.word}, "y");
    EXPECT_EQ(r.exit_code, 0);
    // Either name differs from the header's, so a record comes first.
    EXPECT_EQ(WithoutRecordBlocks(ReadFile(dir / "REPORT.XX")).substr(4, 15),
              std::string("*QV2701-") + c.size + "-");
  }

  ScratchDir decode;
  WriteFile(decode / "parts.txt", kHelloXx);
  WriteFile(decode / "PARTS.TXT", "no blocks here\r\n");
  RunResult r = RunQv27(decode.path(), {"D", "parts.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(decode / "HELLO.TXT"), "hello");
  r = RunQv27(decode.path(), {"D", "PARTS.TXT"});
  EXPECT_EQ(r.exit_code, 9);
}
#endif  // _WIN32

// A long word that names nothing falls back to its first 12 characters, and says so.
TEST(Conventions, TheTwelveCharacterFallbackIsNamed) {
  ScratchDir dir;
  WriteFile(dir / "annual-repor", "the short one");
  RunResult r = RunQv27(dir.path(), {"E", "annual-report-2026.pdf"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "qv27: annual-report-2026.pdf not found; using annual-repor\n"
            "qv27: annual-repor is carried as ANNUAL~1\n");
  EXPECT_EQ(ListDir(dir.path()), (Names{"ANNUAL~1.XX", "annual-repor"}));

  ScratchDir exact;
  WriteFile(exact / "annual-repor", "the short one");
  WriteFile(exact / "annual-report-2026.pdf", "the long one");
  r = RunQv27(exact.path(), {"E", "annual-report-2026.pdf"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "qv27: annual-report-2026.pdf is carried as ANNUAL~1.PDF\n");
}

// A file that even 999 parts cannot carry: the hint says what can, at the layout
// that carries the most and beyond it.
TEST(Conventions, Error24SaysHowToSendTheFileInParts) {
  struct Case {
    uint64_t size;
    std::vector<std::string> layout;
    std::string hint;
  };
  const Case cases[] = {
      {40054906,
       {"60", "10"},
       "qv27: a file goes in at most 999 parts: qv27 E FILE 100 sends it in 41 parts of 999999 "
       "bytes"},
      {uint64_t{999} * 999999 + 1,
       {"100"},
       "qv27: a file goes in at most 999 parts of 999999 bytes: split -b 998999001 -d -a 1 FILE "
       "P, then qv27 E Pn 100 for each piece"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ScratchDir dir;
    WriteSizedFile(dir / "BIG.BIN", c.size);
    std::vector<std::string> args = {"E", "BIG.BIN"};
    args.insert(args.end(), c.layout.begin(), c.layout.end());
    RunResult r = RunQv27(dir.path(), args);
    EXPECT_EQ(r.exit_code, 24);
    EXPECT_EQ(r.out, "\r\n\r\n  FILE IS TOO LARGE TO ENCODE ---> BIG.BIN\r\n\r\n");
    EXPECT_EQ(r.err, "qv27: FILE IS TOO LARGE TO ENCODE ---> BIG.BIN\n" + c.hint + "\n");
    EXPECT_EQ(ListDir(dir.path()), Names{"BIG.BIN"});
  }
}

}  // namespace
}  // namespace qv27::test_support
