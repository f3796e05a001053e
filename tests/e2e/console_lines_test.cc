// What the console and standard error tell of a run, on the real binary: the two
// streams apart and in one log, the last line of a failed decode, the reason of each
// error, the file a several-files line names, the files and reasons of errors 4 and
// 7, and the answer given for the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/decode_cases.h"
#include "support/decode_wrap.h"
#include "support/test_util.h"
#ifdef QV27_HAVE_PTY
#include "support/pty_util.h"
#endif

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

#ifndef _WIN32
// Encodes data as name with the extra words in dir, which then holds the block files alone.
void Encode(const ScratchDir& dir, const std::string& name, const std::string& data,
            const std::vector<std::string>& words = {}) {
  WriteFile(dir / name, data);
  std::vector<std::string> args = {"E", name};
  args.insert(args.end(), words.begin(), words.end());
  const RunResult r = RunQv27(dir.path(), args);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::filesystem::remove(PathOf(dir / name));
}

// block with one data character changed, so that it fails its checksum.
std::string Damaged(std::string block) {
  const size_t at = block.find("\r\n") + 7;
  block[at] = block[at] == 'A' ? 'B' : 'A';
  return block;
}

// A run in a scratch directory of its own: its files, its words, what standard input
// holds, and what it writes, with stdout and stderr apart and on one file. A scene
// that is not exact gives pieces that must stand in stdout and in the one file.
// A file whose name ends in '/' is a directory. After the run the directory holds
// the files of `after` (all of them, with these bytes) when it is given.
using Files = std::vector<std::pair<std::string, std::string>>;
struct Scene {
  const char* what;
  Files files;
  std::vector<std::string> args;
  std::string input;
  int code;
  std::string out, err, together;
  bool exact = true;
  std::optional<Files> after = std::nullopt;
};

void Play(const Scene& s) {
  SCOPED_TRACE(s.what);
  for (bool one_log : {false, true}) {
    SCOPED_TRACE(one_log ? "one log" : "apart");
    ScratchDir dir;
    for (const auto& [name, data] : s.files) {
      if (name.ends_with("/")) {
        std::filesystem::create_directory(PathOf(dir / name));
      } else {
        WriteFile(dir / name, data);
      }
    }
    const RunResult r =
        one_log ? RunQv27OneLog(dir.path(), s.args, s.input) : RunQv27(dir.path(), s.args, s.input);
    EXPECT_EQ(r.exit_code, s.code);
    const std::string& out = one_log ? s.together : s.out;
    if (s.exact) {
      EXPECT_EQ(r.out, out);
    } else {
      EXPECT_NE(r.out.find(out), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.err, one_log ? "" : s.err);
    if (!s.after) continue;
    Names names;
    for (const auto& [name, data] : *s.after) {
      names.push_back(name);
      EXPECT_TRUE(FileExists(dir / name) && ReadFile(dir / name) == data) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListDir(dir.path()), names);
  }
}

// In one log a stderr line never continues the console's open line, and where no
// line is open nothing is added; apart, both streams are as they were.
TEST(ConsoleLines, OneLogOfBothStreamsKeepsEveryLineWhole) {
  ScratchDir big, dot;
  Encode(big, "big.bin", RandomBytes(1000001, 5));
  // A record name that may not be used: standard error says so while the line that
  // names the joined file is open.
  Encode(dot, ".big", RandomBytes(1000001, 6));
  const std::string hidden = ReadFile(dot / "~1001.XX") + ReadFile(dot / "~1002.XX");
  const std::string joining = kScanned + "\r\n\r\n JOINING 2 PARTS ---> big.bin\r\n\r\n";
  const std::string missing = "   MISSING PARTS 2 OF 2 ---> big.bin";
  const std::string unusable = "qv27: the name in the record cannot be used here; written as ~1\n";
  const Scene scenes[] = {
      {"an open line, then the mirror of an error",
       {{"BIG001.XX", ReadFile(big / "BIG001.XX")}},
       {"D", "BIG001.XX"},
       "",
       23,
       joining + missing + "\r\n\r\n\r\n",
       "qv27: MISSING PARTS 2 OF 2 ---> big.bin\nqv27: error 23: parts of a file are missing\n",
       joining + missing +
           "\nqv27: MISSING PARTS 2 OF 2 ---> big.bin\n\r\n\r\nqv27: error 23: parts of a file "
           "are missing\n\r\n"},
      {"an open line, then a note",
       {{"ALL.TXT", hidden}},
       {"D", "ALL.TXT"},
       "",
       0,
       " JOINING 2 PARTS ---> ~1\r\n\r\n PART   1 OF   2",
       unusable,
       " JOINING 2 PARTS ---> ~1\n" + unusable + "\r\n\r\n PART   1 OF   2",
       false},
      {"no open line",
       {},
       {"E", "NOTHERE"},
       "",
       1,
       "\r\n\r\n  FILE NOT FOUND ---> NOTHERE\r\n\r\n",
       "qv27: FILE NOT FOUND ---> NOTHERE\n",
       "\r\n\r\n  FILE NOT FOUND ---> NOTHERE\r\nqv27: FILE NOT FOUND ---> NOTHERE\n\r\n"},
  };
  for (const Scene& s : scenes) Play(s);
}

// The three-block fixture as the binary encodes it, R.BIN at 60 x 10.
ThreeBlocks Sample() {
  ScratchDir dir;
  Encode(dir, "R.BIN", ThreeBlockData(), {"60", "10"});
  return ThreeBlocks(ReadFile(dir / "R.XX"));
}

std::string Asked(const std::string& name) {
  return kChecked + "\r\n Overwrite " + name + " file ??? (Y/N) ";
}

// The last line of a failed decode tells whether the file of that name is still there.
TEST(ConsoleLines, AFailedDecodeSaysWhetherAFileWasThere) {
  const ThreeBlocks f = Sample();
  const std::string damaged = f.Of({f.Block(1), f.Block(2), Damaged(f.Block(3))});
  const std::string failed = DecodeProgress(3) + "\r\n\r\n  CRC FAILURE ---> BLOCK 3\r\n";
  const std::string mirror = "qv27: CRC FAILURE ---> BLOCK 3\n";
  const Scene scenes[] = {
      {"over an existing file",
       {{"R.XX", damaged}, {"R.BIN", "old"}},
       {"D", "R.XX"},
       "y",
       21,
       Asked("R.BIN") + "\r\n" + failed + "  FILE UNCHANGED ---> R.BIN\r\n",
       mirror + "qv27: FILE UNCHANGED ---> R.BIN\n",
       Asked("R.BIN") + "\r\n" + failed + mirror + "  FILE UNCHANGED ---> R.BIN\r\n" +
           "qv27: FILE UNCHANGED ---> R.BIN\n",
       true,
       Files{{"R.XX", damaged}, {"R.BIN", "old"}}},
      {"where no file was",
       {{"R.XX", damaged}},
       {"D", "R.XX"},
       "",
       21,
       kChecked + failed + "  FILE ERASED ---> R.BIN\r\n",
       mirror + "qv27: FILE ERASED ---> R.BIN\n",
       kChecked + failed + mirror + "  FILE ERASED ---> R.BIN\r\nqv27: FILE ERASED ---> R.BIN\n",
       true,
       Files{{"R.XX", damaged}}},
  };
  for (const Scene& s : scenes) Play(s);
}

// Standard error gives each error's own reason: the blocks missing, the totals that
// disagree, the block that failed.
TEST(ConsoleLines, EachErrorGivesItsReasonOnStandardError) {
  ScratchDir many;
  Encode(many, "M.BIN", RandomBytes(21000, 3), {"60", "10"});
  const BlockText m = SplitBlocks(ReadFile(many / "M.XX"));
  ASSERT_EQ(m.blocks.size(), 52u);
  std::string gaps = m.lead, ten_damaged = m.lead;
  for (size_t n = 1; n <= m.blocks.size(); ++n) {
    const std::string& block = m.blocks[n - 1];
    if ((n < 25 || n > 48) && n != 51) gaps += block;
    ten_damaged += n % 2 == 1 && n >= 3 && n <= 21 ? Damaged(block) : block;
  }
  const ThreeBlocks f = Sample();
  const std::string disagree = f.Of({f.Block(1), f.Numbered(2, 2, 2)});
  const std::string report = kChecking + "\r\n\r\n\r\n ERROR WITH XX-BLOCK TOTALS:\r\n\r\n";
  const std::string found = "               BLOCKS FOUND = ";
  const std::string total = " BLOCK TOTAL FROM XX-HEADER = ";
  const std::string gaps_report =
      report + found + "27\r\n" + total + "52\r\n  MISSING BLOCKS 25-48, 51\r\n\r\n\r\n";
  const std::string disagree_report =
      report + found + "2\r\n" + total + " 2\r\n" + total + " 3\r\n  MISSING BLOCKS 3\r\n\r\n\r\n";
  const std::string crc = kChecked + DecodeProgress(3) + "\r\n\r\n  CRC FAILURE ---> BLOCK 3\r\n";
  const Scene scenes[] = {
      {"blocks missing, one total",
       {{"M.XX", gaps}},
       {"D", "M.XX"},
       "",
       22,
       gaps_report + "\r\n",
       "qv27: MISSING BLOCKS 25-48, 51\n",
       gaps_report + "qv27: MISSING BLOCKS 25-48, 51\n\r\n"},
      {"totals that disagree",
       {{"R.XX", disagree}},
       {"D", "R.XX"},
       "",
       22,
       disagree_report + "\r\n",
       "qv27: error 22: the block totals disagree\n",
       disagree_report + "qv27: error 22: the block totals disagree\n\r\n"},
      {"ten damaged blocks: the first that fails, as the console names it",
       {{"M.XX", ten_damaged}},
       {"D", "M.XX"},
       "",
       21,
       crc + "  FILE ERASED ---> M.BIN\r\n",
       "qv27: CRC FAILURE ---> BLOCK 3\nqv27: FILE ERASED ---> M.BIN\n",
       crc + "qv27: CRC FAILURE ---> BLOCK 3\n  FILE ERASED ---> M.BIN\r\nqv27: FILE ERASED ---> "
             "M.BIN\n"},
  };
  for (const Scene& s : scenes) Play(s);
}

// Errors 4 and 7 name the file on standard error, with what is wrong with it.
TEST(ConsoleLines, ErrorsFourAndSevenNameTheFileAndTheReason) {
  const ThreeBlocks f = Sample();
  const std::string unreadable = "\r\n\r\n  ERROR READING FILE\r\n";
  const std::string uncreatable = kChecked + "\r\n\r\n  FILE CREATION ERROR\r\n";
  std::vector<Scene> scenes = {
      {"a directory to encode",
       {{"adir/", ""}},
       {"E", "adir"},
       "",
       4,
       unreadable + "\r\n",
       "qv27: ERROR READING FILE\nqv27: adir: is a directory\n",
       unreadable + "qv27: ERROR READING FILE\nqv27: adir: is a directory\n\r\n"},
      {"a folder to decode that holds no message",
       {{"adir/", ""}},
       {"D", "adir"},
       "",
       2,
       "\r\n\r\n  ZERO BYTE FILE (CONTAINS NO DATA)\r\n\r\n",
       "qv27: ZERO BYTE FILE (CONTAINS NO DATA)\n",
       "\r\n\r\n  ZERO BYTE FILE (CONTAINS NO DATA)\r\nqv27: ZERO BYTE FILE (CONTAINS NO "
       "DATA)\n\r\n"},
      {"a directory under the output's name",
       {{"R.XX", f.Of({f.Block(1), f.Block(2), f.Block(3)})}, {"R.BIN/", ""}},
       {"D", "R.XX"},
       "",
       7,
       uncreatable + "\r\n",
       "qv27: FILE CREATION ERROR\nqv27: R.BIN: is a directory\n",
       uncreatable + "qv27: FILE CREATION ERROR\nqv27: R.BIN: is a directory\n\r\n"},
  };
  const struct {
    std::string field, why;
  } names[] = {
      {"------------", "the name from the headers is empty"},
      {"-----.BASHRC", "the name .BASHRC from the headers starts with a dot (a hidden file)"},
      {"------ A.TXT", "the name \\x20A.TXT from the headers starts or ends with a blank"},
      {"-----A\x1b"
       "B.TXT",
       "the name A\\x1bB.TXT from the headers holds a control character"},
  };
  for (const auto& n : names) {
    scenes.push_back({"a name from the headers",
                      {{"R.XX", f.AllWith(kNameAt, n.field)}},
                      {"D", "R.XX"},
                      "",
                      7,
                      uncreatable + "\r\n",
                      "qv27: FILE CREATION ERROR\nqv27: " + n.why + "\n",
                      uncreatable + "qv27: FILE CREATION ERROR\nqv27: " + n.why + "\n\r\n"});
  }
  for (const Scene& s : scenes) Play(s);
}

// An answer of N that nobody typed is said on standard error; the exit code stays 0.
TEST(ConsoleLines, AnAnswerGivenForTheUserIsSaid) {
  const ThreeBlocks f = Sample();
  const std::string xx = f.Of({f.Block(1), f.Block(2), f.Block(3)});
  const std::string encode_asked =
      "\r\n Overwrite R.XX file ??? (Y/N) \r\n\r\n Encoding Aborted\r\n";
  const std::string decode_asked = Asked("R.BIN") + "\r\n\r\n Decoding Aborted\r\n";
  const std::string kept_xx = "qv27: R.XX exists; not overwritten (no terminal to ask)\n";
  const std::string kept_bin = "qv27: R.BIN exists; not overwritten (no terminal to ask)\n";
  const Scene scenes[] = {
      {"an encode, the input at its end",
       {{"R.BIN", "new"}, {"R.XX", "old"}},
       {"E", "R.BIN"},
       "",
       0,
       encode_asked + "\r\n",
       kept_xx,
       encode_asked + kept_xx + "\r\n",
       true,
       Files{{"R.BIN", "new"}, {"R.XX", "old"}}},
      {"a decode, the input at its end",
       {{"R.XX", xx}, {"R.BIN", "old"}},
       {"D", "R.XX"},
       "x",
       0,
       decode_asked + "\r\n\r\n\r\n",
       kept_bin,
       decode_asked + kept_bin + "\r\n\r\n\r\n",
       true,
       Files{{"R.XX", xx}, {"R.BIN", "old"}}},
      {"the text on standard input, which cannot answer",
       {{"R.BIN", "old"}},
       {"D", "-"},
       "y\r\n" + xx,
       0,
       decode_asked + "\r\n\r\n\r\n",
       kept_bin,
       decode_asked + kept_bin + "\r\n\r\n\r\n",
       true,
       Files{{"R.BIN", "old"}}},
      {"an N typed on standard input",
       {{"R.XX", xx}, {"R.BIN", "old"}},
       {"D", "R.XX"},
       "n",
       0,
       decode_asked + "\r\n\r\n\r\n",
       "",
       decode_asked + "\r\n\r\n\r\n",
       true,
       Files{{"R.XX", xx}, {"R.BIN", "old"}}},
  };
  for (const Scene& s : scenes) Play(s);
}

// Among several files, the line before each report names the file written: the
// record's name where the record gives one.
TEST(ConsoleLines, SeveralFilesNameTheFileWritten) {
  ScratchDir sent;
  const std::string photo = RandomBytes(3000, 4);
  Encode(sent, "Holiday photo 2026.jpg", photo);
  Encode(sent, "B.TXT", "plain");
  const std::string text = ReadFile(sent / "HOLIDA~1.XX") + ReadFile(sent / "B.XX");
  Play({"a long name and a DOS name",
        {{"IN.TXT", text}},
        {"D", "IN.TXT"},
        "",
        0,
        FileLine(1, 2, "Holiday photo 2026.jpg") + "\r\n CHECKING FOR BLOCK ERRORS",
        "",
        FileLine(2, 2, "B.TXT") + "\r\n CHECKING FOR BLOCK ERRORS",
        false,
        Files{{"IN.TXT", text}, {"Holiday photo 2026.jpg", photo}, {"B.TXT", "plain"}}});
}
#endif

#ifdef QV27_HAVE_PTY
// The text of `qv27 D -` typed at the terminal: standard error says once how to end it.
TEST(ConsoleLines, TypedTextIsToldHowToEnd) {
  ScratchDir dir;
  PtyOptions options;
  options.line_read = true;
  const std::string typed =
      "*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\rO4JgP4w+\r"
      "***** END OF XX-BLOCK *****\r\x04";
  const PtyResult r = RunQv27InPty(dir.path(), {"D", "-"}, {{"", typed}}, options);
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.err, "qv27: reading the text from the terminal until Ctrl-D\n");
  EXPECT_EQ(ReadFile(dir / "HELLO.TXT"), "hello");
  EXPECT_EQ(ListDir(dir.path()), Names{"HELLO.TXT"});
}
#endif

}  // namespace
}  // namespace qv27::test_support
