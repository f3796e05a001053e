// The real binary's refusals when decoding: exact console bytes, exit codes, and
// what is left in the directory (nothing new, an existing output untouched). The
// refusals and names are the shared table that the in-memory tests also run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/decode_cases.h"
#include "support/decode_wrap.h"
#include "support/encode_check.h"
#if QV27_HAVE_PTY
#include "support/pty_util.h"
#endif
#include "support/test_util.h"
#ifdef _WIN32
#include <windows.h>
#endif

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

// The fixture encoded by the binary.
ThreeBlocks Sample() {
  ScratchDir dir;
  WriteFile(dir / "R.BIN", ThreeBlockData());
  SetLocalMtime(dir / "R.BIN", 2004, 3, 5);
  RunResult r = RunQv27(dir.path(), {"E", "R.BIN", "60", "10"});
  EXPECT_EQ(r.exit_code, 0);
  ThreeBlocks f(ReadFile(dir / "R.XX"));
  EXPECT_EQ(f.b.blocks.size(), 3u);
  return f;
}

// Every refusal of the shared table, by the binary.
TEST(DecodeBinaryErrors, ConsoleExitCodeAndNothingLeft) {
  const ThreeBlocks f = Sample();
  for (const RefusalCase& c : DecoderRefusals(f)) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "R.XX", c.text);
    RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, c.console);
    EXPECT_EQ(r.err, (c.errors.empty() ? MirroredError(c.code, c.console) : c.errors));
    EXPECT_EQ(ListDir(dir.path()), Names{"R.XX"});
    EXPECT_EQ(ReadFile(dir / "R.XX"), c.text);
  }
}

// The leaf the binary gives a header name of the shared table.
std::string BinaryLeaf(const NameCase& c) {
#ifdef _WIN32
  // A name ending in a dot cannot be held as it stands.
  if (c.field == "--R.B.N.....") return "";
#endif
  return c.leaf;
}

// Names from the headers reach neither the parent directory nor a subdirectory.
TEST(DecodeBinaryErrors, HeaderNamesLandInTheCurrentDirectory) {
  const ThreeBlocks f = Sample();
  for (const NameCase& c : kHeaderNameCases) {
    SCOPED_TRACE(c.field);
    ScratchDir top;
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(top / "sub")));
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(top / "sub/sub")));
    const std::string work = top / "sub";
    WriteFile(work + "/R.XX", f.AllWith(kNameAt, c.field));
    RunResult r = RunQv27(work, {"D", "R.XX"});
    const std::string leaf = BinaryLeaf(c);
    Names expected = {"R.XX", "sub"};
    if (leaf.empty()) {
      EXPECT_EQ(r.exit_code, 7);
      EXPECT_EQ(r.out, Failed(kChecked, "  FILE CREATION ERROR"));
      // One line more on standard error says what is wrong with the name.
      const std::string mirrored = MirroredError(7, r.out);
      EXPECT_EQ(r.err.substr(0, mirrored.size() + 6), mirrored + "qv27: ");
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.out;
      expected.push_back(leaf);
      EXPECT_TRUE(ReadFile(work + "/" + leaf) == f.data);
      EXPECT_EQ(r.err, "");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDir(work), expected);
    EXPECT_EQ(ListDir(top.path()), Names{"sub"});
    EXPECT_EQ(ListDir(work + "/sub"), Names{});
  }
}

// A header name that holds what a terminal acts on or what reorders a line is shown
// escaped wherever it is named, and ends its own file with error 7; the next file of
// the text is rebuilt.
TEST(DecodeBinaryErrors, AnUnsafeHeaderNameIsShownEscaped) {
  const ThreeBlocks f = Sample();
  ScratchDir dir;
  const std::string text =
      f.AllWith(kNameAt, std::string("---\x1b[2J\xe2\x80") + "\xae.B") + f.AllWith({});
  WriteFile(dir / "R.XX", text);
  const RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out,
            "\r\n SCANNING FOR BLOCK IDENTIFIER   OK\r\n SCANNING FOR BLOCK HEADERS      OK"
            "\r\n\r\n FILE 1 OF 2 ---> \\x1b[2J\\u202e.B\r\n CHECKING FOR BLOCK ERRORS       OK"
            "\r\n\r\n\r\n  FILE CREATION ERROR\r\n\r\n"
            "\r\n FILE 2 OF 2 ---> R.BIN\r\n CHECKING FOR BLOCK ERRORS       OK"
            "\r\n\r\n DECODING BLOCK :\r\n   1   2   3\r\n\r\n FILES REBUILT = 1 OF 2\r\n");
  EXPECT_EQ(r.err,
            "qv27: FILE CREATION ERROR\n"
            "qv27: the name \\x1b[2J\\u202e.B from the headers holds a control character\n");
  EXPECT_EQ(ListDir(dir.path()), (Names{"R.BIN", "R.XX"}));
  EXPECT_TRUE(ReadFile(dir / "R.BIN") == f.data);
}

#ifdef _WIN32
// text in the OEM code page, empty when the page lacks one of its characters.
std::string InOemPage(const std::wstring& text) {
  BOOL lacking = FALSE;
  const int size = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0,
                              nullptr, &lacking);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, text.data(), size, out.data(), n, nullptr,
                        &lacking);
  }
  return lacking ? "" : out;
}

// Windows opens a device under these names, whatever the extension: the ports take
// the digits 0 to 9 and the superscripts 1, 2 and 3, in UTF-8 or in the OEM code page
// in which the headers of DOS are read.
TEST(DecodeBinaryErrors, WindowsDeviceNamesAreError7AndCreateNothing) {
  const ThreeBlocks f = Sample();
  std::vector<std::string> names = {
      "CON",  "nul.txt",     "AUX .BIN",        "COM0",          "Lpt0.XX",           "COM9.BIN",
      "LPT1", "COM\xc2\xb9", "lpt\xc2\xb2.TXT", "Com\xc2\xb3.b", "COM\xc2\xb9.TAR.GZ"};
  size_t in_oem_page = 0;
  for (const wchar_t* device : {L"COM\u00b9", L"LPT\u00b2.TXT", L"com\u00b3.b"}) {
    const std::string oem = InOemPage(device);
    if (oem.empty()) continue;
    names.push_back(oem);
    ++in_oem_page;
  }
  EXPECT_GT(in_oem_page, 0u) << "the OEM code page holds none of the superscripts";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::string text = f.AllWith(kNameAt, NameField(name));
    WriteFile(dir / "R.XX", text);
    RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.out, Failed(kChecked, "  FILE CREATION ERROR"));
    // The name and the system's reason follow the message on standard error.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), MirroredError(7, r.out));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(ListDir(dir.path()), Names{"R.XX"});
    EXPECT_EQ(ReadFile(dir / "R.XX"), text);
  }
  // Neither a port above 9 nor another superscript is a device.
  for (const std::string name : {"COM10.TXT", "LPT\xc2\xb4"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    WriteFile(dir / "R.XX", f.AllWith(kNameAt, NameField(name)));
    RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(ReadFile(dir / name) == f.data);
  }
}
#endif  // _WIN32

// Mentions of the identifier before, between and after the blocks are text.
// A block under the record identifier, which this version does not read, is text:
// before the data blocks and after them, as a later version writes it.
// Record blocks that are not the file's own record (another total, another size or
// layout field, a checksum that fails) are left aside: the file decodes as without
// them, under the header's name and date.
TEST(DecodeBinaryErrors, RecordBlocksThatAreNotTheFilesOwnAreLeftAside) {
  const ThreeBlocks f = Sample();
  const ExpectedBlockFile want{f.data, "R.BIN", "050304", 60, 10};
  const std::string own = RecordBlockText(
      want, RecordPayload({"own name.bin", LocalTime(2020, 1, 2, 3, 4, 5), 0, 0644}));
  auto edited = [](std::string text, size_t at, const std::string& field) {
    return text.replace(at, field.size(), field);
  };
  std::string relabelled = f.Block(1);
  relabelled.replace(relabelled.find("QV2701"), 6, "QV27F1");
  const std::pair<const char*, std::string> records[] = {
      {"a data block relabelled, 1 of 3", relabelled},
      {"another size field", edited(own, 8, "000999")},
      {"another layout", edited(own, 26, "-11")},
      {"a failing checksum", edited(own, 30, own.substr(30, 4) == "0000" ? "1" : "0")},
  };
  for (const auto& [what, record] : records) {
    SCOPED_TRACE(what);
    const std::string text = record + f.Of({f.Block(1), f.Block(2), f.Block(3)}) + record;
    ScratchDir dir;
    WriteFile(dir / "R.XX", text);
    RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kChecked + "\r\n DECODING BLOCK :\r\n   1   2   3\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ListDir(dir.path()), (Names{"R.BIN", "R.XX"}));
    EXPECT_TRUE(ReadFile(dir / "R.BIN") == f.data);
    EXPECT_EQ(Mtime(dir / "R.BIN"), LocalTime(2004, 3, 5));
  }
}

TEST(DecodeBinaryErrors, StrayIdentifiersAroundTheBlocksAreText) {
  const ThreeBlocks f = Sample();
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
  const ThreeBlocks f = Sample();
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
  const ThreeBlocks f = Sample();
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
    EXPECT_EQ(r.out, asked +
                         "\r\n\r\n DECODING BLOCK :\r\n   1   2   3\r\n\r\n"
                         "  CRC FAILURE ---> BLOCK 3\r\n  FILE UNCHANGED ---> R.BIN\r\n");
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
  const ThreeBlocks f = Sample();
  const std::string xx = f.AllWith(kNameAt, NameField("R.XX"));
  ScratchDir dir;
  WriteFile(dir / "R.XX", xx);
  // The block file itself is refused before anything is asked, on a terminal too.
  PtyResult r = RunQv27InPty(dir.path(), {"D", "r.xx"}, {});
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_EQ(r.out, Failed(kChecked, "   CANNOT OVERWRITE FILE TO DECODE"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir / "R.XX"), xx);
  EXPECT_EQ(ListDir(dir.path()), Names{"R.XX"});
}
#endif  // QV27_HAVE_PTY

}  // namespace
}  // namespace qv27::test_support
