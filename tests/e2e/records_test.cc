// The file's record on the real binary: a name that the headers carry only as an
// alias comes back under its own name, with its own time and bits; a record that
// cannot be used leaves the alias; an upper-case DOS-named file without execute bits
// or recovery blocks has no record at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/encode_check.h"
#include "support/test_util.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

#ifndef _WIN32
unsigned CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

void SetMtime(const std::string& path, time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

long MtimeNanoseconds(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_nsec;
}
#endif

// The one XX block file in dir.
std::string XxIn(const std::string& dir) {
  for (const std::string& name : ListDir(dir)) {
    if (name.size() > 3 && name.substr(name.size() - 3) == ".XX") return name;
  }
  return "";
}

struct OwnNameCase {
  std::string name;
  unsigned mode;
  std::vector<std::string> options;  // after "E name"
  size_t size;
};

const OwnNameCase kOwnNames[] = {
    {"Holiday photo 2026.jpg", 0640, {}, 3000},
    {"quarterly-report.final.pdf", 0644, {}, 200},
    {"run me+now.sh", 0755, {"60", "10", "R2"}, 3000},
    {"r\xc3\xa9sum\xc3\xa9 caf\xc3\xa9.txt", 0600, {}, 10},  // é
    {"\xe6\x97\xa5\xe6\x9c\xac \xe3\x83\x8e\xe3\x83\xbc\xe3\x83\x88.md",
     0664,
     {},
     999},  // 日本 ノート
};

TEST(Records, LongNamesComeBackWithTheirOwnNameTimeAndBits) {
  uint32_t seed = 7;
  for (const OwnNameCase& c : kOwnNames) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string data = RandomBytes(c.size, seed++);
    WriteFile(dir / c.name, data);
    const time_t when = LocalTime(2026, 7, 14, 15, 30, 12);
#ifdef _WIN32
    SetLocalMtime(dir / c.name, 2026, 7, 14, 15, 30, 12);
#else
    SetMtime(dir / c.name, when, 123456789);
    ASSERT_EQ(chmod((dir / c.name).c_str(), c.mode), 0);
#endif
    std::vector<std::string> args = {"E", c.name};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = RunQv27(dir.path(), args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string xx_name = XxIn(dir.path());
    const std::string xx = ReadFile(dir / xx_name);
    // A reader that knows only the data blocks rebuilds the bytes, and the record
    // stands after the recovery blocks too.
    EXPECT_TRUE(ReadDataBlocksOnly(xx) == data);
    EXPECT_GT(xx.rfind("*QV27F1"), xx.rfind("*QV27R1") + 1);

    ScratchDir elsewhere;
    WriteFile(elsewhere / "IN.XX", xx);
    RunResult back = RunQv27(elsewhere.path(), {"D", "IN.XX"});
    EXPECT_EQ(back.exit_code, 0) << back.out;
    EXPECT_EQ(back.err, "");
    Names listing{"IN.XX", c.name};
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(ListDir(elsewhere.path()), listing);
    EXPECT_TRUE(ReadFile(elsewhere / c.name) == data);
    EXPECT_EQ(Mtime(elsewhere / c.name), when);
#ifndef _WIN32
    EXPECT_EQ(MtimeNanoseconds(elsewhere / c.name), 123456789);
    EXPECT_EQ(Mode(elsewhere / c.name), c.mode & ~CurrentUmask());
#endif
  }
}

#ifndef _WIN32
// The record's bits name a new file; a file replaced hands on its own, as always.
TEST(Records, AReplacedFileKeepsItsBitsAndTheQuestionNamesTheOwnName) {
  ScratchDir dir;
  const std::string name = "run me+now.sh";
  WriteFile(dir / name, "#!/bin/sh\necho hello\n");
  ASSERT_EQ(chmod((dir / name).c_str(), 0755), 0);
  ASSERT_EQ(RunQv27(dir.path(), {"E", name}).exit_code, 0);
  ScratchDir elsewhere;
  WriteFile(elsewhere / "IN.XX", ReadFile(dir / XxIn(dir.path())));
  WriteFile(elsewhere / name, "old");
  ASSERT_EQ(chmod((elsewhere / name).c_str(), 0600), 0);
  RunResult r = RunQv27(elsewhere.path(), {"D", "IN.XX"}, "y");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(" Overwrite " + name + " file ??? (Y/N) "), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(elsewhere / name), "#!/bin/sh\necho hello\n");
  EXPECT_EQ(Mode(elsewhere / name), 0600u);
}
#endif

// Without the owner-write bit the rebuilt file is read-only: bits 0444 on Linux, the
// read-only attribute on Windows (which writes such a file's bits as 0444).
TEST(Records, AFileWithoutOwnerWriteComesBackReadOnly) {
  ScratchDir dir;
  const std::string name = "read me only.txt";
  WriteFile(dir / name, "look, don't touch");
  std::filesystem::permissions(PathOf(dir / name),
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  ASSERT_EQ(Mode(dir / name), 0444u);
  ASSERT_EQ(RunQv27(dir.path(), {"E", name}).exit_code, 0);
  ScratchDir elsewhere;
  WriteFile(elsewhere / "IN.XX", ReadFile(dir / XxIn(dir.path())));
  RunResult r = RunQv27(elsewhere.path(), {"D", "IN.XX"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFile(elsewhere / name), "look, don't touch");
  EXPECT_EQ(Mode(elsewhere / name), 0444u);
}

// The text that is the input is never the output, under its own name either.
TEST(Records, TheInputUnderTheOwnNameIsRefused) {
  ScratchDir dir;
  const std::string name = "notes for bob.xx";
  WriteFile(dir / name, "notes");
  ASSERT_EQ(RunQv27(dir.path(), {"E", name}).exit_code, 0);
  const std::string xx = ReadFile(dir / XxIn(dir.path()));
  ScratchDir elsewhere;
  WriteFile(elsewhere / name, xx);
  RunResult r = RunQv27(elsewhere.path(), {"D", name});
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_EQ(r.err, "qv27: CANNOT OVERWRITE FILE TO DECODE\n");
  EXPECT_EQ(ListDir(elsewhere.path()), Names{name});
  EXPECT_EQ(ReadFile(elsewhere / name), xx);
}

TEST(Records, EachFileOfSeveralTakesItsOwnName) {
  ScratchDir dir;
  const Names names = {"first file.txt", "second file.txt"};
  std::string text;
  for (const std::string& name : names) {
    ScratchDir one;
    WriteFile(one / name, name + " says hello");
    ASSERT_EQ(RunQv27(one.path(), {"E", name}).exit_code, 0);
    text += ReadFile(one / XxIn(one.path()));
  }
  WriteFile(dir / "BOTH.TXT", text);
  RunResult r = RunQv27(dir.path(), {"D", "BOTH.TXT"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ListDir(dir.path()), (Names{"BOTH.TXT", "first file.txt", "second file.txt"}));
  for (const std::string& name : names) EXPECT_EQ(ReadFile(dir / name), name + " says hello");
}

// The block file of a 1,000-byte R.BIN at 60 x 10, dated 5 March 2004, and what the
// checker needs to write blocks of the same file.
struct Plain {
  std::string data = RandomBytes(1000, 3);
  std::string xx;
  ExpectedBlockFile want;
};

Plain PlainFile() {
  Plain p;
  ScratchDir dir;
  WriteFile(dir / "R.BIN", p.data);
  SetLocalMtime(dir / "R.BIN", 2004, 3, 5);
  EXPECT_EQ(RunQv27(dir.path(), {"E", "R.BIN", "60", "10"}).exit_code, 0);
  p.xx = ReadFile(dir / "R.XX");
  p.want = {p.data, "R.BIN", "050304", 60, 10};
  return p;
}

const std::string kAliasLine =
    "qv27: the name in the record cannot be used here; written as R.BIN\n";

TEST(Records, AnUnsafeOwnNameLeavesTheAliasWithALine) {
  const Plain p = PlainFile();
  const Names names = {
      "../x",
      ".bashrc",
      "a\nb.txt",
      "x\xe2\x80\xaegpj.exe",  // U+202E turns what follows around on screen
      "trailing blank ",
#ifdef _WIN32
      "CON",
      "con.txt",
#endif
  };
  const time_t when = LocalTime(2020, 1, 2, 3, 4, 5);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::string record = RecordBlockText(p.want, RecordPayload({name, when, 0, 0644}));
    WriteFile(dir / "R.XX", p.xx.substr(0, 4) + record + p.xx.substr(4) + record);
    RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.err, kAliasLine);
    EXPECT_EQ(ListDir(dir.path()), (Names{"R.BIN", "R.XX"}));
    EXPECT_TRUE(ReadFile(dir / "R.BIN") == p.data);
    // The record holds: only its name is not taken.
    EXPECT_EQ(Mtime(dir / "R.BIN"), when);
  }
}

// Record blocks alone are no file: with nothing else the text holds no file, and
// beside another file's blocks they add none.
TEST(Records, RecordBlocksAloneAreNoFile) {
  const Plain p = PlainFile();
  ExpectedBlockFile other = p.want;
  other.name = "OTHER~1.BIN";
  const std::string record =
      RecordBlockText(other, RecordPayload({"other file.bin", LocalTime(2020, 1, 2), 0, 0644}));
  struct Case {
    const char* what;
    std::string text;
    int code;
  };
  const Case cases[] = {{"a record alone", "\r\n\r\n" + record, 9},
                        {"beside another file", record + p.xx + record, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "R.XX", c.text);
    RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out.find(" FILE 1 OF"), std::string::npos) << r.out;
    EXPECT_EQ(ListDir(dir.path()), c.code == 0 ? (Names{"R.BIN", "R.XX"}) : Names{"R.XX"});
  }
}

// A record that passes its checksum but is refused (it cannot be bounded, or a field
// is out of range; set-ID and sticky bits count as beyond 0777) is named with its
// reason: the file is written as without one, under the header's name at midnight of
// its date. A second copy that reads is taken without a word.
TEST(Records, ARefusedRecordIsNamedAndTheFileWrittenAsWithoutOne) {
  const Plain p = PlainFile();
  const time_t when = LocalTime(2020, 1, 2, 3, 4, 5);
  const std::string fine = RecordPayload({"fine name.bin", when, 0, 0644});
  struct Case {
    const char* what;
    std::string first, second;
    std::string err;
  };
  const std::string not_used = "qv27: the record of R.BIN is not used: ";
  const Case cases[] = {
      {"a name longer than its length field holds",
       RecordPayload({std::string(300, 'a'), when, 0, 0644}), "",
       not_used + "its length is 317 where the fields of its version make 61\n"},
      {"nanoseconds of a whole second", RecordPayload({"fine name.bin", when, 1000000000, 0644}),
       "", not_used + "its nanoseconds are 1000000000\n"},
      {"set-user-ID", RecordPayload({"fine name.bin", when, 0, 04777}), "",
       not_used + "its permission bits are 4777\n"},
      {"sticky", RecordPayload({"fine name.bin", when, 0, 01777}), "",
       not_used + "its permission bits are 1777\n"},
      {"sticky, both copies", RecordPayload({"fine name.bin", when, 0, 01755}),
       RecordPayload({"fine name.bin", when, 0, 02755}),
       not_used + "its permission bits are 1755\n"},
      {"a refused copy before one that reads", RecordPayload({"fine name.bin", when, 0, 04777}),
       fine, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string text = p.xx.substr(0, 4) + RecordBlockText(p.want, c.first) + p.xx.substr(4);
    if (!c.second.empty()) text += RecordBlockText(p.want, c.second);
    WriteFile(dir / "R.XX", text);
    RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.err, c.err);
    const std::string name = c.err.empty() ? "fine name.bin" : "R.BIN";
    Names listing{name, "R.XX"};
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(ListDir(dir.path()), listing);
    EXPECT_TRUE(ReadFile(dir / name) == p.data);
    EXPECT_EQ(Mtime(dir / name), c.err.empty() ? when : LocalTime(2004, 3, 5));
  }
}

#ifndef _WIN32
// A record's time this file system cannot hold is set to the nearest it holds (Linux
// clamps it to the file system's range), and standard error names the time written;
// the record holds otherwise. A file system that holds the time writes it as it is.
TEST(Records, ATimeOutsideTheFileSystemsRangeIsNamedWithTheTimeWritten) {
  const Plain p = PlainFile();
  for (const int64_t seconds : {int64_t{1} << 40, -(int64_t{1} << 40)}) {
    SCOPED_TRACE(seconds);
    ScratchDir dir;
    const std::string record =
        RecordBlockText(p.want, RecordPayload({"far time.bin", seconds, 500, 0644}));
    WriteFile(dir / "R.XX", p.xx.substr(0, 4) + record + p.xx.substr(4) + record);
    RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(ListDir(dir.path()), (Names{"R.XX", "far time.bin"}));
    EXPECT_TRUE(ReadFile(dir / "far time.bin") == p.data);
    struct stat st;
    ASSERT_EQ(stat((dir / "far time.bin").c_str(), &st), 0);
    if (st.st_mtim.tv_sec == seconds) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    // Clamped to one end of the range: the end nearest the time asked for.
    EXPECT_EQ(st.st_mtim.tv_sec<seconds, seconds> 0);
    struct tm utc;
    ASSERT_NE(gmtime_r(&st.st_mtim.tv_sec, &utc), nullptr);
    char written[64];
    ASSERT_GT(strftime(written, sizeof written, "%Y-%m-%d %H:%M:%S UTC", &utc), 0u);
    EXPECT_EQ(r.err,
              "qv27: the time of R.BIN in its record is outside this file system's range; "
              "written as " +
                  std::string(written) + "\n");
  }
}
#endif

TEST(Records, ADamagedFirstCopyGivesWayToTheSecond) {
  ScratchDir dir;
  const std::string name = "Holiday photo 2026.jpg";
  WriteFile(dir / name, RandomBytes(2000, 9));
  SetLocalMtime(dir / name, 2026, 7, 14, 15, 30, 12);
  ASSERT_EQ(RunQv27(dir.path(), {"E", name}).exit_code, 0);
  const std::string xx = ReadFile(dir / XxIn(dir.path()));
  const size_t first = xx.find("*QV27F1");
  const size_t second = xx.rfind("*QV27F1");
  ASSERT_LT(first, second);
  auto damaged = [](std::string text, size_t header) {
    char& c = text[header + 62 + 10];  // a character of its first data line
    c = c == 'A' ? 'B' : 'A';
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    std::string decoded;
    time_t when;
  };
  const Case cases[] = {
      {"first copy damaged", damaged(xx, first), name, LocalTime(2026, 7, 14, 15, 30, 12)},
      {"both copies damaged", damaged(damaged(xx, first), second), "HOLIDA~1.JPG",
       LocalTime(2026, 7, 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir elsewhere;
    WriteFile(elsewhere / "IN.XX", c.text);
    RunResult r = RunQv27(elsewhere.path(), {"D", "IN.XX"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.err, "");
    Names listing{"IN.XX", c.decoded};
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(ListDir(elsewhere.path()), listing);
    EXPECT_EQ(Mtime(elsewhere / c.decoded), c.when);
  }
}

#ifndef _WIN32
// The program as it was before record blocks (QV27_PREVIOUS_BINARY names it;
// tools/build_previous.sh builds it) reads a long-named file as its data blocks alone,
// under the alias.
TEST(Records, ThePreviousReleaseDecodesALongNamedFileUnderItsAlias) {
  const char* previous = std::getenv("QV27_PREVIOUS_BINARY");
  if (previous == nullptr || *previous == '\0') {
    GTEST_SKIP() << "QV27_PREVIOUS_BINARY is not set (tools/build_previous.sh builds it)";
  }
  ScratchDir dir;
  const std::string data = RandomBytes(20000, 11);
  WriteFile(dir / "Holiday photo 2026.jpg", data);
  ASSERT_EQ(RunQv27(dir.path(), {"E", "Holiday photo 2026.jpg", "60", "10", "R2"}).exit_code, 0);
  ScratchDir elsewhere;
  WriteFile(elsewhere / "IN.XX", ReadFile(dir / "HOLIDA~1.XX"));
  const ShellResult r =
      RunShell("cd " + ShellQuote(elsewhere.path()) + " && " + ShellQuote(previous) + " D IN.XX");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ListDir(elsewhere.path()), (Names{"HOLIDA~1.JPG", "IN.XX"}));
  EXPECT_TRUE(ReadFile(elsewhere / "HOLIDA~1.JPG") == data);
}
#endif

#ifndef _WIN32
// A record is written exactly when the headers cannot give the file back as it is: its
// name on disk differs from the header's in any byte, it has an execute bit, or
// recovery blocks are asked for. Without one the block file is byte for byte as the
// headers alone make it, and the file comes back at midnight with a new file's mode.
TEST(Records, WrittenWhenTheHeadersCannotGiveTheFileBack) {
  struct Case {
    std::string on_disk, typed;
    unsigned mode;
    Names words;  // after "E typed"
    bool record;
  };
  const Case cases[] = {
      {"R.BIN", "R.BIN", 0644, {}, false},
      {"REPORT.PDF", "report.pdf", 0600, {}, false},  // the name on disk counts, not the typed
      {"report.pdf", "report.pdf", 0644, {}, true},
      {"Report.pdf", "REPORT.PDF", 0640, {}, true},
      {"tool.sh", "tool.sh", 0755, {}, true},
      {"TOOL.SH", "TOOL.SH", 0744, {}, true},
      {"TOOL.SH", "TOOL.SH", 0601, {}, true},
      {"R.BIN", "R.BIN", 0644, {"R1"}, true},
      {"R.BIN", "R.BIN", 0644, {"r2", "60", "10"}, true},
  };
  const unsigned mask = CurrentUmask();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on_disk + " " + c.typed + " " + ::testing::PrintToString(c.words));
    ScratchDir dir;
    const std::string data = RandomBytes(5000, 4);
    WriteFile(dir / c.on_disk, data);
    chmod((dir / c.on_disk).c_str(), c.mode);
    SetLocalMtime(dir / c.on_disk, 1993, 12, 21, 15, 30);
    Names args = {"E", c.typed};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const RunResult r = RunQv27(dir.path(), args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.err, "");
    std::string upper = c.on_disk;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    const std::string xx = ReadFile(dir / XxIn(dir.path()));
    EXPECT_EQ(xx.compare(4, 7, "*QV27F1") == 0, c.record);
    if (c.words.empty()) {
      EXPECT_EQ(RereadBlockFile(WithoutRecordBlocks(xx), {data, upper, "211293"}), "");
    }
    ScratchDir elsewhere;
    WriteFile(elsewhere / "IN.XX", xx);
    const RunResult back = RunQv27(elsewhere.path(), {"D", "IN.XX"});
    ASSERT_EQ(back.exit_code, 0) << back.out;
    EXPECT_EQ(back.err, "");
    const std::string name = c.record ? c.on_disk : upper;
    EXPECT_EQ(ListDir(elsewhere.path()), (Names{"IN.XX", name}));
    EXPECT_TRUE(ReadFile(elsewhere / name) == data);
    EXPECT_EQ(Mtime(elsewhere / name),
              c.record ? LocalTime(1993, 12, 21, 15, 30) : LocalTime(1993, 12, 21));
    EXPECT_EQ(Mode(elsewhere / name), (c.record ? c.mode : 0666u) & ~mask);
  }
}
#endif  // _WIN32

}  // namespace
}  // namespace qv27::test_support
