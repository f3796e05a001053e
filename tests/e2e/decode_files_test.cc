// The real binary on texts that hold several files and copies of blocks, as
// mailboxes do: every file rebuilt as if the text held it alone, copies sorted out,
// exact console bytes, exit codes and what is left in the directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "support/decode_cases.h"
#include "support/decode_wrap.h"
#if QV27_HAVE_PTY
#include "support/pty_util.h"
#endif
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

// A file sent: its name, bytes and layout, and its XX block file cut into blocks.
struct Sent {
  std::string name;
  std::string data;
  BlockText b;
  int blocks() const { return static_cast<int>(b.blocks.size()); }
};

Sent Send(const std::string& name, size_t size, uint32_t seed,
          const std::vector<std::string>& layout = {"60", "10"}) {
  ScratchDir dir;
  Sent s{name, RandomBytes(size, seed), {}};
  WriteFile(dir / name, s.data);
  std::vector<std::string> args = {"E", name};
  args.insert(args.end(), layout.begin(), layout.end());
  EXPECT_EQ(RunQv27(dir.path(), args).exit_code, 0);
  const std::string xx = ReadFile(dir / (name.substr(0, name.find('.')) + ".XX"));
  s.b = SplitBlocks(xx, xx[4]);
  return s;
}

// An mbox message with body.
std::string Message(int n, const std::string& body) {
  return "From sender@example.org Thu Dec 24 08:00:00 2026\nFrom: sender@example.org\n"
         "Subject: part " +
         std::to_string(n) + "\n\n" + body + "\n";
}

// body sent quoted-printable, in lines of at most 76 characters.
std::string QuotedPrintable(const std::string& body) {
  std::string out, line;
  auto put = [&](const std::string& piece) {
    if (line.size() + piece.size() > 75) {
      out += line + "=\n";
      line.clear();
    }
    line += piece;
  };
  for (char c : body) {
    if (c == '\n') {
      out += line + "\n";
      line.clear();
    } else if (c == '\r') {
      put("=0D");
    } else if (c == '=') {
      put("=3D");
    } else {
      put(std::string(1, c));
    }
  }
  return out + line;
}

std::string QpMessage(int n, const std::string& body) {
  return "From sender@example.org Thu Dec 24 08:00:00 2026\nFrom: sender@example.org\n"
         "Subject: part " +
         std::to_string(n) +
         "\nMIME-Version: 1.0\nContent-Type: text/plain\n"
         "Content-Transfer-Encoding: quoted-printable\n\n" +
         QuotedPrintable(body) + "\n";
}

std::string Damaged(std::string block) {
  const size_t at = 62 + 2 + 62 * 3 + 9;
  block[at] = block[at] == 'A' ? 'B' : 'A';
  return block;
}

// The console of a text whose files end as `ends` says: a number of blocks for a
// rebuilt file, else the report after its checking line.
struct FileEnd {
  std::string name;
  int blocks;          // rebuilt from this many blocks, when report is empty
  std::string report;  // what follows " CHECKING FOR BLOCK ERRORS" for a refused file
};

std::string Console(const std::vector<FileEnd>& ends) {
  std::string out = kScanned;
  const int count = static_cast<int>(ends.size());
  int rebuilt = 0;
  for (int i = 0; i < count; ++i) {
    const FileEnd& e = ends[static_cast<size_t>(i)];
    out += FileLine(i + 1, count, e.name);
    if (e.report.empty()) {
      out += RebuiltReport(e.blocks);
      ++rebuilt;
    } else {
      out += "\r\n CHECKING FOR BLOCK ERRORS" + e.report;
    }
  }
  return out + RebuiltLine(rebuilt, count);
}

TEST(DecodeFiles, EveryFileOfAText) {
  const Sent a = Send("A.BIN", 1000, 1);                      // three blocks
  const Sent b = Send("B.DAT", 300, 2);                       // one
  const Sent c = Send("C.TXT", 2000, 3);                      // five
  const Sent d = Send("D.BIN", 700, 4, {"60", "10", "AD1"});  // two, ':'
  const auto& ab = a.b.blocks;
  const auto& cb = c.b.blocks;
  const std::string ambiguous = WithField(ab[0], kNumberAt, CountField(2));
  struct Case {
    const char* what;
    std::string text;
    int code;
    std::string console;
    Names left;               // besides IN.TXT
    std::string errors = "";  // a line for each file that failed
  };
  const std::string duplicate = "\r\n\r\n   DUPLICATE COPIES OF BLOCK  2\r\n\r\n\r\n\r\n";
  const Case cases[] = {
      {"two files, one after the other",
       a.b.Joined() + b.b.Joined(),
       0,
       Console({{"A.BIN", 3, ""}, {"B.DAT", 1, ""}}),
       {"A.BIN", "B.DAT"}},
      {"three files shuffled through an mbox",
       Message(1, cb[3] + ab[1]) + Message(2, b.b.blocks[0] + cb[0]) +
           Message(3, ab[2] + cb[4] + cb[1]) + Message(4, ab[0] + cb[2]),
       0,
       Console({{"C.TXT", 5, ""}, {"A.BIN", 3, ""}, {"B.DAT", 1, ""}}),
       {"A.BIN", "B.DAT", "C.TXT"}},
      {"the same name with two delimiters is two files",
       d.b.Joined() + a.b.Joined(),
       0,
       Console({{"D.BIN", 2, ""}, {"A.BIN", 3, ""}}),
       {"A.BIN", "D.BIN"}},
      {"two valid copies that differ: that file only is refused",
       b.b.Joined() + a.b.Joined() + ambiguous + c.b.Joined(),
       23,
       Console({{"B.DAT", 1, ""}, {"A.BIN", 0, duplicate}, {"C.TXT", 5, ""}}),
       {"B.DAT", "C.TXT"},
       "qv27: error 23: blocks are duplicated or missing\n"},
      {"a complete file beside an incomplete one",
       a.b.lead + cb[0] + cb[1] + a.b.Joined() + cb[4],
       22,
       Console(
           {{"C.TXT", 0,
             "\r\n\r\n\r\n ERROR WITH XX-BLOCK TOTALS:\r\n\r\n               BLOCKS FOUND = 3\r\n"
             " BLOCK TOTAL FROM XX-HEADER =  5\r\n  MISSING BLOCKS 3-4\r\n\r\n\r\n\r\n"},
            {"A.BIN", 3, ""}}),
       {"A.BIN"},
       "qv27: MISSING BLOCKS 3-4\n"},
      {"a damaged block in a file beside another",
       b.b.Joined() + a.b.lead + ab[0] + Damaged(ab[1]) + ab[2],
       21,
       Console({{"B.DAT", 1, ""},
                {"A.BIN", 0,
                 "       OK\r\n" + DecodeProgress(2) +
                     "\r\n\r\n  CRC FAILURE ---> BLOCK 2\r\n  FILE ERASED ---> A.BIN\r\n"}}),
       {"B.DAT"},
       "qv27: CRC FAILURE ---> BLOCK 2\nqv27: FILE ERASED ---> A.BIN\n"},
  };
  const Sent* sent[] = {&a, &b, &c, &d};
  for (const Case& e : cases) {
    SCOPED_TRACE(e.what);
    ScratchDir dir;
    WriteFile(dir / "IN.TXT", e.text);
    RunResult r = RunQv27(dir.path(), {"D", "IN.TXT"});
    EXPECT_EQ(r.exit_code, e.code);
    EXPECT_EQ(r.out, e.console);
    EXPECT_EQ(r.err, e.errors);
    Names left = e.left;
    left.push_back("IN.TXT");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(ListDir(dir.path()), left);
    for (const Sent* s : sent) {
      if (FileExists(dir / s->name)) {
        EXPECT_EQ(ReadFile(dir / s->name), s->data) << s->name;
      }
    }
  }
}

// Copies of a block within one file: the text decodes as if it held each block once,
// with the console of a text without copies.
TEST(DecodeFiles, CopiesOfABlockAreSortedOut) {
  const Sent a = Send("A.BIN", 1000, 1);
  const auto& k = a.b.blocks;
  const std::string lead = a.b.lead;
  const std::string reply = Message(2, "You wrote:\n" + Quoted(k[1], "> "));
  const std::string cases[] = {
      lead + k[0] + k[1] + k[1] + k[2],                     // an identical copy
      Message(1, a.b.Joined()) + Message(1, a.b.Joined()),  // a message saved twice
      Message(1, a.b.Joined()) + reply,                     // a copy quoted in a reply
      lead + k[0] + Damaged(k[1]) + k[2] + Message(3, "Again:\n" + k[1]),  // resent after
      lead + k[1] + k[0] + Damaged(k[1]) + k[2],                           // resent before
      lead + k[0] + WithField(k[1], kSizeAt, "001001") + k[2] + k[1],  // a header that disagrees
  };
  int i = 0;
  for (const std::string& text : cases) {
    SCOPED_TRACE(i++);
    ScratchDir dir;
    WriteFile(dir / "IN.TXT", text);
    RunResult r = RunQv27(dir.path(), {"D", "IN.TXT"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kChecked + DecodeProgress(3) + "\r\n");
    EXPECT_EQ(ListDir(dir.path()), (Names{"A.BIN", "IN.TXT"}));
    EXPECT_EQ(ReadFile(dir / "A.BIN"), a.data);
  }
}

// A file above 999,999 bytes sent in five parts at 100 200, some in quoted-printable
// mail: one decode rebuilds every part.
TEST(DecodeFiles, FivePartsOfALargeFileInOneMailbox) {
  std::string mbox;
  std::vector<Sent> parts;
  for (int p = 0; p < 5; ++p) {
    parts.push_back(
        Send("BACK0" + std::to_string(p), p < 4 ? 999999 : 12345, 10 + p, {"100", "200"}));
    const std::string& xx = parts.back().b.Joined();
    mbox += p % 2 == 0 ? QpMessage(p, xx) : Message(p, xx);
  }
  ScratchDir dir;
  WriteFile(dir / "INBOX", mbox);
  RunResult r = RunQv27(dir.path(), {"D", "INBOX"});
  EXPECT_EQ(r.exit_code, 0);
  std::vector<FileEnd> ends;
  for (const Sent& s : parts) ends.push_back({s.name, s.blocks(), ""});
  EXPECT_EQ(r.out, Console(ends));
  for (const Sent& s : parts) EXPECT_EQ(ReadFile(dir / s.name), s.data) << s.name;
}

// The second of three files is there already: the end of the input answers N, it
// keeps its contents, and the others are rebuilt.
TEST(DecodeFiles, AFileAlreadyThereIsKept) {
  const Sent a = Send("A.BIN", 1000, 1), b = Send("B.DAT", 300, 2), c = Send("C.TXT", 700, 3);
  ScratchDir dir;
  WriteFile(dir / "IN.TXT", a.b.Joined() + b.b.Joined() + c.b.Joined());
  WriteFile(dir / "B.DAT", "mine");
  RunResult r = RunQv27(dir.path(), {"D", "IN.TXT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            kScanned + FileLine(1, 3, "A.BIN") + RebuiltReport(3) + FileLine(2, 3, "B.DAT") +
                "\r\n CHECKING FOR BLOCK ERRORS       OK\r\n\r\n Overwrite B.DAT file ??? (Y/N) "
                "\r\n\r\n Decoding Aborted\r\n\r\n\r\n\r\n" +
                FileLine(3, 3, "C.TXT") + RebuiltReport(2) + RebuiltLine(2, 3));
  EXPECT_EQ(ReadFile(dir / "A.BIN"), a.data);
  EXPECT_EQ(ReadFile(dir / "B.DAT"), "mine");
  EXPECT_EQ(ReadFile(dir / "C.TXT"), c.data);
}

// Seventeen versions of one name (headers that disagree on the size, each complete):
// every one is checked in text order, and each after the first meets the first as an
// existing output, which the end of the input keeps. On a terminal that answers y to
// each, the last one stays.
TEST(DecodeFiles, SeventeenVersionsOfANameAreAllHandled) {
  std::vector<Sent> versions;
  std::string text;
  for (int i = 0; i < 17; ++i) {
    versions.push_back(Send("VER.BIN", 100 + static_cast<size_t>(i), 40 + i));
    text += versions.back().b.Joined();
  }
  std::string console = kScanned + FileLine(1, 17, "VER.BIN") + RebuiltReport(1);
  for (int i = 2; i <= 17; ++i) {
    console += FileLine(i, 17, "VER.BIN") +
               "\r\n CHECKING FOR BLOCK ERRORS       OK\r\n\r\n Overwrite VER.BIN file ??? (Y/N) "
               "\r\n\r\n Decoding Aborted\r\n\r\n\r\n\r\n";
  }
  ScratchDir dir;
  WriteFile(dir / "IN.TXT", text);
  RunResult r = RunQv27(dir.path(), {"D", "IN.TXT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, console + RebuiltLine(1, 17));
  EXPECT_EQ(r.err.find("more than"), std::string::npos) << r.err;
  EXPECT_EQ(ListDir(dir.path()), (Names{"IN.TXT", "VER.BIN"}));
  EXPECT_EQ(ReadFile(dir / "VER.BIN"), versions.front().data);
#if QV27_HAVE_PTY
  ScratchDir tty_dir;
  WriteFile(tty_dir / "IN.TXT", text);
  const std::vector<PtyStep> yes(16, PtyStep{" file ??? (Y/N) ", "y"});
  PtyResult t = RunQv27InPty(tty_dir.path(), {"D", "IN.TXT"}, yes);
  EXPECT_FALSE(t.timed_out);
  EXPECT_EQ(t.exit_code, 0);
  EXPECT_NE(t.out.find(RebuiltLine(17, 17)), std::string::npos) << t.out;
  EXPECT_EQ(ReadFile(tty_dir / "VER.BIN"), versions.back().data);
#endif
}

// A text may hold 999 files: all are rebuilt. One more name ends the run with error 10
// and a line that names the limit, before any file is written.
TEST(DecodeFiles, NineHundredNinetyNineFilesAndOneMore) {
  const Sent one = Send("A.BIN", 50, 7);
  ASSERT_EQ(one.blocks(), 1);
  std::string text;
  std::vector<FileEnd> ends;
  for (int n = 1; n <= 999; ++n) {
    std::string name(1, 'F');
    name += std::to_string(n) + ".BIN";
    text += one.b.lead + WithField(one.b.blocks[0], kNameAt, NameField(name));
    ends.push_back({name, 1, ""});
  }
  {
    ScratchDir dir;
    WriteFile(dir / "IN.TXT", text);
    RunResult r = RunQv27(dir.path(), {"D", "IN.TXT"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, Console(ends));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ListDir(dir.path()).size(), 1000u);
    EXPECT_EQ(ReadFile(dir / "F999.BIN"), one.data);
  }
  ScratchDir dir;
  WriteFile(dir / "IN.TXT", text + one.b.Joined());
  RunResult r = RunQv27(dir.path(), {"D", "IN.TXT"});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_EQ(r.out, Failed(kScanning, " INVALID QV27 HEADER FORMAT ---> BLOCK 2"));
  EXPECT_EQ(r.err, "qv27: more than 999 files in the text\n");
  EXPECT_EQ(ListDir(dir.path()), (Names{"IN.TXT"}));
}

#if QV27_HAVE_PTY
// Ctrl-C during the second file ends the run: the first file stays, the second's
// temporary output is gone and its old file untouched, the third is not begun.
TEST(DecodeFiles, ASignalDuringTheSecondFileEndsTheRun) {
  const Sent a = Send("A.BIN", 1000, 1), b = Send("B.DAT", 300, 2), c = Send("C.TXT", 700, 3);
  ScratchDir dir;
  WriteFile(dir / "IN.TXT", a.b.Joined() + b.b.Joined() + c.b.Joined());
  WriteFile(dir / "B.DAT", "mine");
  PtyResult r = RunQv27InPty(dir.path(), {"D", "IN.TXT"}, {{" file ??? (Y/N) ", "\x03"}});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 128 + SIGINT);
  EXPECT_EQ(ListDir(dir.path()), (Names{"A.BIN", "B.DAT", "IN.TXT"}));
  EXPECT_EQ(ReadFile(dir / "A.BIN"), a.data);
  EXPECT_EQ(ReadFile(dir / "B.DAT"), "mine");
}
#endif

}  // namespace
}  // namespace qv27::test_support
