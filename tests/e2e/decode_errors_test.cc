// The real binary's refusals when decoding: exact console bytes, exit codes, and
// what is left in the directory (nothing new, an existing output untouched).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/decode_wrap.h"
#if QV27_HAVE_PTY
#include "support/pty_util.h"
#endif
#include "support/test_util.h"

namespace qv27::testing {
namespace {

using Names = std::vector<std::string>;

const std::string kIdentifying = "\r\n SCANNING FOR BLOCK IDENTIFIER";
const std::string kScanning = kIdentifying + "   OK\r\n SCANNING FOR BLOCK HEADERS";
const std::string kChecking = kScanning + "      OK\r\n CHECKING FOR BLOCK ERRORS";
const std::string kChecked = kChecking + "       OK\r\n";

std::string Failed(const std::string& before, const std::string& message) {
  return before + "\r\n\r\n" + (message.empty() ? "" : message + "\r\n") + "\r\n";
}

// 1,000 bytes at 60 x 10, dated 5 March 2004: blocks of 405, 405 and 190 bytes.
struct Sample {
  std::string data = RandomBytes(1000, 77);
  BlockText b;

  Sample() {
    ScratchDir dir;
    WriteFile(dir / "R.BIN", data);
    SetLocalMtime(dir / "R.BIN", 2004, 3, 5);
    RunResult r = RunQv27(dir.path(), {"E", "R.BIN", "60", "10"});
    EXPECT_EQ(r.exit_code, 0);
    b = SplitBlocks(ReadFile(dir / "R.XX"));
    EXPECT_EQ(b.blocks.size(), 3u);
  }
  const std::string& Block(int n) const { return b.blocks[n - 1]; }
  std::string Of(const std::vector<std::string>& blocks) const {
    std::string out = b.lead;
    for (const std::string& block : blocks) out += block;
    return out;
  }
  std::string Numbered(int n, int number, int total) const {
    return WithField(WithField(Block(n), kNumberAt, CountField(number)), kTotalAt,
                     CountField(total));
  }
  std::string AllWith(size_t offset, const std::string& text) const {
    return Of({WithField(Block(1), offset, text), WithField(Block(2), offset, text),
               WithField(Block(3), offset, text)});
  }
};

TEST(DecodeBinaryErrors, ConsoleExitCodeAndNothingLeft) {
  const Sample f;
  std::string damaged = f.Block(2);
  char& c = damaged[62 + 62 * 3 + 10];  // a data character of the fourth line
  c = c == 'A' ? 'B' : 'A';
  const std::string totals = "\r\n\r\n\r\n ERROR WITH XX-BLOCK TOTALS:\r\n\r\n"
                             "               BLOCKS FOUND = ";
  const std::string total = " BLOCK TOTAL FROM XX-HEADER = ";
  const std::string bad_header = " INVALID QV27 HEADER FORMAT ---> BLOCK ";
  const std::string erased = "  FILE ERASED ---> R.BIN\r\n";
  const std::string not_created = Failed(kChecked, "  FILE CREATION ERROR");
  const std::string no_date = Failed(kChecked, "  ERROR CONVERTING DATE-STRING ---> DATE-RECORD");
  struct Case {
    const char* what;
    std::string text;
    int code;
    std::string out;
  } cases[] = {
      {"no identifier", ForeignText(30000, 1), 9, Failed(kIdentifying, "  QV27 HEADER NOT FOUND")},
      {"letter in the size", f.Of({WithField(f.Block(1), 9, "A"), f.Block(2), f.Block(3)}), 10,
       Failed(kScanning, bad_header + "1")},
      {"letter in the size after block 3", f.Of({f.Block(3), WithField(f.Block(2), 12, "z")}),
       10, Failed(kScanning, bad_header + "4")},
      {"number above 99", f.Of({f.Block(1), f.Numbered(2, 120, 99)}), 10,
       Failed(kScanning, bad_header + "2")},
      {"number above total", f.Of({f.Block(1), f.Block(3), f.Numbered(2, 5, 3)}), 19,
       Failed(kScanning, "  BLOCK NUMBER GREATER THAN BLOCK TOTAL ---> PHYSICAL POSITION 3")},
      {"1, 2 of 3", f.Of({f.Block(1), f.Block(2)}), 22,
       Failed(kChecking + totals + "2\r\n" + total + " 3\r\n", "")},
      {"1, 2, 3 of 3 and a copy of 2", f.Of({f.Block(1), f.Block(2), f.Block(3), f.Block(2)}), 22,
       Failed(kChecking + totals + "4\r\n" + total + " 3\r\n", "")},
      {"1, 1, 3 of 3", f.Of({f.Block(1), f.Block(1), f.Block(3)}), 23,
       Failed(kChecking + "\r\n\r\n   DUPLICATE COPIES OF BLOCK  1\r\n"
                          "\r\n               MISSING BLOCK  2",
              "")},
      {"1, 2, 3 of 3 and 1 of 2", f.Of({f.Block(1), f.Block(2), f.Block(3), f.Numbered(1, 1, 2)}),
       23, Failed(kChecking + "\r\n\r\n   DUPLICATE COPIES OF BLOCK  1\r\n", "")},
      {"1, 2 of 2 and 3 of 3", f.Of({f.Numbered(1, 1, 2), f.Numbered(2, 2, 2), f.Block(3)}), 22,
       Failed(kChecking + totals + "3\r\n" + total + " 2\r\n" + total + " 3\r\n", "")},
      {"sizes", f.Of({f.Block(1), WithField(f.Block(3), kSizeAt, "000999"),
                      WithField(f.Block(2), kNameAt, NameField("Q.BIN"))}),
       11, Failed(kChecking, "  XX HEADER FILE SIZES DO NOT MATCH ---> BLOCK 3")},
      {"dates", f.Of({f.Block(3), WithField(f.Block(1), kDateAt, "050305"),
                      WithField(f.Block(2), kColumnsAt, "-64")}),
       12, Failed(kChecking, "  XX HEADER FILE DATES DO NOT MATCH ---> BLOCK 1")},
      {"layouts", f.Of({f.Block(2), WithField(f.Block(3), kRowsAt, "-11"),
                        WithField(f.Block(1), kNameAt, NameField("R.BIM"))}),
       13, Failed(kChecking, "  XX HEADER COLUMN/ROW SIZES DO NOT MATCH ---> BLOCK 3")},
      {"names", f.Of({f.Block(1), f.Block(2), WithField(f.Block(3), kNameAt, NameField("R"))}),
       14, Failed(kChecking, "  XX HEADER FILE NAMES DO NOT MATCH ---> BLOCK 3")},
      {"size the blocks cannot carry", f.AllWith(kSizeAt, "001300"), 10,
       Failed(kChecking, bad_header + "1")},
      {"damaged data character", f.Of({f.Block(1), damaged, f.Block(3)}), 21,
       kChecked + "\r\n DECODING BLOCK :\r\n   1   2\r\n\r\n  CRC FAILURE ---> BLOCK 2\r\n" +
           erased},
      {"last block cut short", f.Of({f.Block(1), f.Block(2), f.Block(3).substr(0, 200)}), 21,
       kChecked + "\r\n DECODING BLOCK :\r\n   1   2   3\r\n\r\n  CRC FAILURE ---> BLOCK 3\r\n" +
           erased},
      {"letter in the date", f.AllWith(kDateAt, "05O304"), 17,
       Failed(kChecked, "  ERROR CONVERTING DATE-STRING ---> DATE-RECORD")},
      {"name only '-'", f.AllWith(kNameAt, "------------"), 7,
       Failed(kChecked, "  FILE CREATION ERROR")},
      {"name with a control character", f.AllWith(kNameAt, "-----R\x1b" "[2J.B"), 7,
       Failed(kChecked, "  FILE CREATION ERROR")},
      {"name that is a parent directory", f.AllWith(kNameAt, "------\\../.."), 7,
       Failed(kChecked, "  FILE CREATION ERROR")},
      // A mailed text may not create a hidden file, nor show a terminal a C1 byte.
      {"name of a start-up file", f.AllWith(kNameAt, NameField(".BASHRC")), 7, not_created},
      {"name of a temporary file", f.AllWith(kNameAt, ".qv27-ABCDEF"), 7, not_created},
      {"hidden name behind a directory", f.AllWith(kNameAt, "-sub/.bashrc"), 7, not_created},
      {"name with byte 155 (CSI)", f.AllWith(kNameAt, "----R\x9b\x32J.BIN"), 7, not_created},
      {"name with byte 128", f.AllWith(kNameAt, NameField("R\x80.BIN")), 7, not_created},
      {"name with byte 159", f.AllWith(kNameAt, NameField("R\x9f.BIN")), 7, not_created},
      // Dates that read as numbers but that no calendar has.
      {"date 999999", f.AllWith(kDateAt, "999999"), 17, no_date},
      {"date 31 February", f.AllWith(kDateAt, "310299"), 17, no_date},
      {"date 29 February 2001", f.AllWith(kDateAt, "290201"), 17, no_date},
      {"date 31 April", f.AllWith(kDateAt, "310404"), 17, no_date},
      {"day 0", f.AllWith(kDateAt, "000304"), 17, no_date},
      {"month 0", f.AllWith(kDateAt, "050004"), 17, no_date},
      {"month 13", f.AllWith(kDateAt, "051304"), 17, no_date},
      {"negative year", f.AllWith(kDateAt, "0503-1"), 17, no_date},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "R.XX", c.text);
    RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ListDir(dir.path()), Names{"R.XX"});
    EXPECT_EQ(ReadFile(dir / "R.XX"), c.text);
  }
}

// Names from the headers reach neither the parent directory nor a subdirectory.
TEST(DecodeBinaryErrors, HeaderNamesLandInTheCurrentDirectory) {
  const Sample f;
  struct Case {
    std::string field, leaf;  // no leaf: refused with error 7
  } cases[] = {{"-../EVIL.BIN", "EVIL.BIN"},
               {"..\\..\\UP.BIN", "UP.BIN"},
               {"C:\\AUTOEX.BA", "AUTOEX.BA"},
               {"--sub/IN.BIN", "IN.BIN"},
               {"/tmp/ABS.BIN", "ABS.BIN"},
#ifdef _WIN32
               // Windows names are Unicode: a byte that is no UTF-8 is read in the OEM
               // code page (437 or 850: 160 is a small a with acute), and a name ending
               // in a dot cannot be held as it stands.
               {"-----R\xa0X.BIN", "R\xc3\xa1X.BIN"},
               {"--R.B.N.....", ""}};
#else
               // Bytes from 160 on are letters of a code page; a dot inside is a dot.
               {"-----R\xa0X.BIN", "R\xa0X.BIN"},
               {"--R.B.N.....", "R.B.N....."}};
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ScratchDir top;
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(top / "sub")));
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(top / "sub/sub")));
    const std::string work = top / "sub";
    WriteFile(work + "/R.XX", f.AllWith(kNameAt, c.field));
    RunResult r = RunQv27(work, {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, c.leaf.empty() ? 7 : 0) << r.out;
    Names expected = {"R.XX", "sub"};
    if (!c.leaf.empty()) expected.push_back(c.leaf);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDir(work), expected);
    if (!c.leaf.empty()) {
      EXPECT_TRUE(ReadFile(work + "/" + c.leaf) == f.data);
    }
    EXPECT_EQ(ListDir(top.path()), Names{"sub"});
    EXPECT_EQ(ListDir(work + "/sub"), Names{});
  }
}

// Mentions of the identifier before, between and after the blocks are text.
TEST(DecodeBinaryErrors, StrayIdentifiersAroundTheBlocksAreText) {
  const Sample f;
  const std::string before = "Hello,\r\nthe header starts with *QV2701, then the size.\r\n";
  const std::string after =
      "\r\nP.S. *QV2701-000005- is how a five-byte file begins.\r\n" + ForeignText(2000, 4);
  const std::string text =
      before + f.Of({f.Block(1), f.Block(2)}) + "*QV2701 again\r\n" + f.Block(3) + after;
  ScratchDir dir;
  WriteFile(dir / "R.XX", text);
  RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kChecked + "\r\n DECODING BLOCK :\r\n   1   2   3\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(dir / "R.BIN") == f.data);
}

// The calendar's edges: the rebuilt file is dated that day at local midnight.
TEST(DecodeBinaryErrors, EveryRealDateIsTaken) {
  const Sample f;
  struct Case {
    const char* field;
    int year, month, day;
  } cases[] = {{"290200", 2000, 2, 29}, {"290296", 1996, 2, 29},  {"311299", 1999, 12, 31},
               {"010180", 1980, 1, 1},  {"311279", 2079, 12, 31}, {"300404", 2004, 4, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ScratchDir dir;
    WriteFile(dir / "R.XX", f.AllWith(kDateAt, c.field));
    RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    struct tm t = {};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_isdst = -1;
    EXPECT_EQ(Mtime(dir / "R.BIN"), mktime(&t));
  }
}

#if QV27_HAVE_PTY
// The prompt's tests need a pseudo-terminal, which Windows lacks; the prompt's
// answers through a pipe are tested in every build (ShellE2e).
const std::string kPrompt = " file ??? (Y/N) ";

TEST(DecodeBinaryErrors, ExistingOutputOnTerminal) {
  const Sample f;
  const std::string xx = f.Of(f.b.blocks);
  auto prepare = [&](ScratchDir& dir, const std::string& text) {
    WriteFile(dir / "R.XX", text);
    WriteFile(dir / "R.BIN", "old contents");
    SetLocalMtime(dir / "R.BIN", 1999, 9, 9, 9, 9, 9);
  };
  const std::string asked = kChecked + "\r\n Overwrite R.BIN" + kPrompt;
  {
    SCOPED_TRACE("N keeps it");
    ScratchDir dir;
    prepare(dir, xx);
    const time_t old = Mtime(dir / "R.BIN");
    PtyResult r = RunQv27InPty(dir.path(), {"D", "R.XX"}, {{kPrompt, "x"}, {"", "n"}});
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, Failed(asked + "\r\n\r\n Decoding Aborted\r\n", ""));
    EXPECT_EQ(ReadFile(dir / "R.BIN"), "old contents");
    EXPECT_EQ(Mtime(dir / "R.BIN"), old);
    EXPECT_EQ(ListDir(dir.path()), (Names{"R.BIN", "R.XX"}));
  }
  {
    SCOPED_TRACE("Y, then a checksum failure keeps it");
    ScratchDir dir;
    prepare(dir, f.Of({f.Block(1), f.Block(2), WithField(f.Block(3), kCrcAt, "99999")}));
    PtyResult r = RunQv27InPty(dir.path(), {"D", "R.XX"}, {{kPrompt, "Y"}});
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 21);
    EXPECT_EQ(r.out, asked + "\r\n\r\n DECODING BLOCK :\r\n   1   2   3\r\n\r\n"
                             "  CRC FAILURE ---> BLOCK 3\r\n  FILE ERASED ---> R.BIN\r\n");
    EXPECT_EQ(ReadFile(dir / "R.BIN"), "old contents");
    EXPECT_EQ(ListDir(dir.path()), (Names{"R.BIN", "R.XX"}));
  }
  {
    SCOPED_TRACE("Y replaces it");
    ScratchDir dir;
    prepare(dir, xx);
    PtyResult r = RunQv27InPty(dir.path(), {"D", "R.XX"}, {{kPrompt, "y"}});
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, asked + "\r\n\r\n DECODING BLOCK :\r\n   1   2   3\r\n");
    EXPECT_TRUE(ReadFile(dir / "R.BIN") == f.data);
    EXPECT_EQ(ListDir(dir.path()), (Names{"R.BIN", "R.XX"}));
  }
}

TEST(DecodeBinaryErrors, OutputNamedLikeTheBlockFile) {
  const Sample f;
  const std::string xx = f.AllWith(kNameAt, NameField("R.XX"));
  for (const char* key : {"y", "N"}) {
    SCOPED_TRACE(key);
    ScratchDir dir;
    WriteFile(dir / "R.XX", xx);
    PtyResult r = RunQv27InPty(dir.path(), {"D", "r.xx"}, {{kPrompt, key}});
    ASSERT_FALSE(r.timed_out) << r.out;
    const std::string asked = kChecked + "\r\n Overwrite R.XX" + kPrompt;
    if (key[0] == 'y') {
      EXPECT_EQ(r.exit_code, 16);
      EXPECT_EQ(r.out, Failed(asked, "   CANNOT OVERWRITE FILE TO DECODE"));
    } else {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, Failed(asked + "\r\n\r\n Decoding Aborted\r\n", ""));
    }
    EXPECT_EQ(ReadFile(dir / "R.XX"), xx);
    EXPECT_EQ(ListDir(dir.path()), Names{"R.XX"});
  }
}
#endif  // QV27_HAVE_PTY

}  // namespace
}  // namespace qv27::testing
