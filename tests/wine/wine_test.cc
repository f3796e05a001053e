// The Windows build (qv27.exe) run under Wine next to this system's build: both
// make the same XX block file from the same input, each decodes the other's to the
// same bytes, name and date, and the overwrite prompt and Ctrl-C work on Wine's
// console. QV27_WINDOWS_BUILD names the Windows build directory (with qv27.exe and
// the Wine prefix its own tests use); without it these tests are skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/pty_util.h"
#include "support/shared_fixtures.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

// Wine and qv27.exe as a command, or nothing when no Windows build is named.
std::vector<std::string> WineCommand() {
  const char* build = std::getenv("QV27_WINDOWS_BUILD");
  if (build == nullptr || *build == '\0') return {};
  // The wine package's programs, else wine64's.
  auto first = [](std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
      if (access(path, X_OK) == 0) return std::string(path);
    }
    return std::string();
  };
  const std::string wine = first({"/usr/bin/wine", "/usr/lib/wine/wine64"});
  const std::string server = first({"/usr/bin/wineserver", "/usr/lib/wine/wineserver64"});
  if (wine.empty() || server.empty()) return {};
  const std::string prefix = std::string("WINEPREFIX=") + build + "/wineprefix";
  const std::string exe = std::string(build) + "/qv27.exe";
  // Wine's server and its service processes start with the first program and would
  // inherit (and hold open) that program's output pipe: they are started once here,
  // on /dev/null, and stay for a minute after the last program has ended.
  static const bool started = [&] {
    const std::string env = "WINEDEBUG=-all " + prefix + " ";
    const std::string quiet = " </dev/null >/dev/null 2>&1";
    return std::system(
               (env + server + " -p60" + quiet + "; " + env + wine + " " + exe + quiet).c_str()) !=
           -1;
  }();
  if (!started) return {};
  return {"/usr/bin/env", "WINEDEBUG=-all", prefix, wine, exe};
}

#define SKIP_WITHOUT_WINE(command)                                                     \
  if ((command).empty()) {                                                             \
    GTEST_SKIP() << "set QV27_WINDOWS_BUILD to a Windows build directory to run this"; \
  }

TEST(WineCross, BothBuildsWriteTheSameBlockFileAndDecodeEachOthers) {
  const std::vector<std::string> wine = WineCommand();
  SKIP_WITHOUT_WINE(wine);
  struct Case {
    std::string name;
    size_t size;
    std::vector<std::string> layout;
    int year, month, day;
    std::string rebuilt;  // the name in the headers, or the record's
    bool record = false;  // a record carries the file's own name and time of day
  };
  const std::string a_umlaut = "\xc3\xa4";  // UTF-8 of a small a with diaeresis
  const Case cases[] = {
      {"HELLO.TXT", 5, {}, 1993, 12, 21, "HELLO.TXT"},
      {"REPORT.PDF", 10000, {"72", "20"}, 2004, 3, 5, "REPORT.PDF"},
      {"BACKUP.ZIP", 400000, {"100", "200", "AD3"}, 2079, 12, 31, "BACKUP.ZIP"},
      // The header carries "_DASH.BIN"; the name differs from it, so a record does too.
      {"-DASH.BIN", 4285, {"60", "10", "ad9"}, 1980, 1, 1, "-DASH.BIN", true},
      {a_umlaut + "b.txt", 300, {"64"}, 2000, 2, 29, a_umlaut + "b.txt", true},
      {"Holiday photo 2026.jpg", 5000, {}, 2026, 7, 14, "Holiday photo 2026.jpg", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = RandomBytes(c.size, static_cast<uint32_t>(c.size));
    ScratchDir here, there;
    for (const ScratchDir* dir : {&here, &there}) {
      WriteFile(*dir / c.name, data);
      SetLocalMtime(*dir / c.name, c.year, c.month, c.day, 15, 30, 10);
    }
    // Windows gives a file that is not read-only the bits 0666: so does the record here.
    ASSERT_EQ(chmod((here / c.name).c_str(), 0666), 0);
    std::vector<std::string> encode = {"E", c.name};
    encode.insert(encode.end(), c.layout.begin(), c.layout.end());
    const RunResult native = RunQv27(here.path(), encode);
    RunResult windows;
    {
      ScopedProgram on_wine(wine);
      windows = RunQv27(there.path(), encode);
    }
    ASSERT_EQ(native.exit_code, 0) << native.out;
    ASSERT_EQ(windows.exit_code, 0) << windows.out << windows.err;
    EXPECT_EQ(windows.out, native.out);
    const Names listed = ListDir(here.path());
    ASSERT_EQ(ListDir(there.path()), listed);
    const std::string xx_name = listed[0] == c.name ? listed[1] : listed[0];
    const std::string xx = ReadFile(here / xx_name);
    EXPECT_TRUE(ReadFile(there / xx_name) == xx) << "the block files differ";

    // Each build decodes the other's block file.
    ScratchDir decoded_here, decoded_there;
    WriteFile(decoded_here / "IN.XX", ReadFile(there / xx_name));
    WriteFile(decoded_there / "IN.XX", xx);
    const RunResult by_native = RunQv27(decoded_here.path(), {"D", "IN.XX"});
    RunResult by_windows;
    {
      ScopedProgram on_wine(wine);
      by_windows = RunQv27(decoded_there.path(), {"D", "IN.XX"});
    }
    ASSERT_EQ(by_native.exit_code, 0) << by_native.out;
    ASSERT_EQ(by_windows.exit_code, 0) << by_windows.out << by_windows.err;
    EXPECT_EQ(by_windows.out, by_native.out);
    const std::string& rebuilt = c.rebuilt;
    Names expected = {"IN.XX", rebuilt};
    std::sort(expected.begin(), expected.end());
    for (const ScratchDir* dir : {&decoded_here, &decoded_there}) {
      EXPECT_EQ(ListDir(dir->path()), expected);
      EXPECT_TRUE(ReadFile(*dir / rebuilt) == data);
      EXPECT_EQ(Mtime(*dir / rebuilt), c.record ? LocalTime(c.year, c.month, c.day, 15, 30, 10)
                                                : LocalTime(c.year, c.month, c.day));
    }
  }
}

// The fixtures of the page's tests (support/shared_fixtures.h), run by both builds in
// directories of their own: the same console, stderr, exit code and files, and for a
// decode the same dates (an encode's block files are made now).
void ExpectSameRun(const std::vector<std::string>& wine, const std::string& native_dir,
                   const std::string& windows_dir, const std::vector<std::string>& args, int code) {
  const RunResult native = RunQv27(native_dir, args);
  RunResult windows;
  {
    ScopedProgram on_wine(wine);
    windows = RunQv27(windows_dir, args);
  }
  EXPECT_EQ(native.exit_code, code) << native.out << native.err;
  EXPECT_EQ(windows.exit_code, code) << windows.out << windows.err;
  EXPECT_EQ(windows.out, native.out);
  EXPECT_EQ(windows.err, native.err);
  const auto made = FilesIn(native_dir, {});
  EXPECT_TRUE(FilesIn(windows_dir, {}) == made) << "the files differ";
  for (const auto& entry : made) {
    if (args[0] != "D") break;
    EXPECT_EQ(Mtime(windows_dir + "/" + entry.first), Mtime(native_dir + "/" + entry.first))
        << entry.first;
  }
}

TEST(WineCross, TheSharedFixturesGiveTheSameBytesInBothBuilds) {
  const std::vector<std::string> wine = WineCommand();
  SKIP_WITHOUT_WINE(wine);
  ScratchDir dir;
  {
    SCOPED_TRACE("the mbox of three files");
    const MboxOfThree m = MakeMboxOfThree(dir);
    ScratchDir here, there;
    for (const ScratchDir* d : {&here, &there}) WriteFile(*d / "BOX.MBOX", m.box);
    ExpectSameRun(wine, here.path(), there.path(), {"D", "BOX.MBOX"}, 0);
    std::map<std::string, std::string> want = m.files;
    want["BOX.MBOX"] = m.box;
    EXPECT_TRUE(FilesIn(here.path(), {}) == want) << "a file is not rebuilt";
  }
  for (const EncodeCase& c : ThreeEncodeCases()) {
    SCOPED_TRACE(c.name);
    ScratchDir here, there;
    const std::string native_dir = c.Prepare(here);
    // The bits Windows gives a file that is not read-only, which a record carries.
    ASSERT_EQ(chmod((native_dir + "/" + c.name).c_str(), 0666), 0);
    ExpectSameRun(wine, native_dir, c.Prepare(there), c.Words(), 0);
  }
  {
    SCOPED_TRACE("a file sent in three mails, read together");
    const ThreeMails m = MakeThreeMails(dir);
    ScratchDir here, there;
    std::vector<std::string> words = {"D"};
    for (const auto& [name, mail] : m.mails) {
      for (const ScratchDir* d : {&here, &there}) WriteFile(*d / name, mail);
      words.push_back(name);
    }
    ExpectSameRun(wine, here.path(), there.path(), words, 0);
    EXPECT_EQ(ReadFile(here / m.name), m.data);
  }
  {
    SCOPED_TRACE("a damaged block, alone and after another file");
    const DamagedTexts texts = MakeDamagedTexts(dir);
    ScratchDir here, there;
    for (const ScratchDir* d : {&here, &there}) {
      WriteFile(*d / "DAMAGED.XX", texts.alone);
      WriteFile(*d / "BOTH.TXT", texts.both);
    }
    ExpectSameRun(wine, here.path(), there.path(), {"D", "DAMAGED.XX"}, 21);
    ExpectSameRun(wine, here.path(), there.path(), {"D", "BOTH.TXT"}, 21);
    EXPECT_EQ(ReadFile(here / "HELLO.TXT"), texts.hello);
  }
}

// Wine draws its console on the terminal with escape sequences of its own; the
// program's text is what remains without them.
std::string WithoutEscapes(const std::string& screen) {
  static const std::regex kEscape("\x1b\\[[0-9;?]*[A-Za-z]");
  return std::regex_replace(screen, kEscape, "");
}

const std::string kPrompt = " Overwrite MYFILE.XX file ??? (Y/N)";

class WineConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (wine_.empty()) GTEST_SKIP() << "set QV27_WINDOWS_BUILD to a Windows build directory";
    WriteFile(dir_ / "MYFILE.ZIP", "hello");
    WriteFile(dir_ / "MYFILE.XX", "old");
  }
  PtyResult Run(const std::vector<PtyStep>& steps,
                const std::vector<std::string>& args = {"E", "MYFILE.ZIP"}) {
    ScopedProgram on_wine(wine_);
    return RunQv27InPty(dir_.path(), args, steps, 30000);
  }

  const std::vector<std::string> wine_ = WineCommand();
  ScratchDir dir_;
};

TEST_F(WineConsole, OtherKeysAreIgnoredAndNKeepsTheOldFile) {
  PtyResult r = Run({{kPrompt, "x"}, {"", "q"}, {"", "n"}});
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 0);
  const std::string text = WithoutEscapes(r.out);
  EXPECT_NE(text.find(kPrompt), std::string::npos) << text;
  EXPECT_NE(text.find(" Encoding Aborted"), std::string::npos) << text;
  EXPECT_EQ(ReadFile(dir_ / "MYFILE.XX"), "old");
  EXPECT_EQ(ListDir(dir_.path()), (Names{"MYFILE.XX", "MYFILE.ZIP"}));
}

TEST_F(WineConsole, YReplacesAReadOnlyOldFileWhichIsReadOnlyAgain) {
  ASSERT_EQ(chmod((dir_ / "MYFILE.XX").c_str(), 0444), 0);
  PtyResult r = Run({{kPrompt, "Y"}});
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 0) << WithoutEscapes(r.out);
  EXPECT_EQ(ReadFile(dir_ / "MYFILE.XX").substr(0, 11), "\r\n\r\n*QV2701");
  EXPECT_EQ(Mode(dir_ / "MYFILE.XX") & 0222u, 0u);
  EXPECT_EQ(ListDir(dir_.path()), (Names{"MYFILE.XX", "MYFILE.ZIP"}));
}

TEST_F(WineConsole, CtrlCAtThePromptLeavesEverythingAsItWas) {
  ASSERT_EQ(chmod((dir_ / "MYFILE.XX").c_str(), 0444), 0);
  PtyResult r = Run({{kPrompt, "\x03"}});
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 130);
  EXPECT_EQ(ReadFile(dir_ / "MYFILE.XX"), "old");
  EXPECT_EQ(Mode(dir_ / "MYFILE.XX") & 0222u, 0u);
  // The temporary file is made only after the answer: nothing else is there.
  EXPECT_EQ(ListDir(dir_.path()), (Names{"MYFILE.XX", "MYFILE.ZIP"}));
}

// Quoted-printable mail is decoded as it is read, with no file of its own: when the
// question comes, Ctrl-C leaves the directory as it was.
TEST_F(WineConsole, CtrlCAtTheQuestionOfAMailDecodeLeavesEverythingAsItWas) {
  RunResult made = RunQv27(dir_.path(), {"E", "MYFILE.ZIP"}, "y");
  ASSERT_EQ(made.exit_code, 0) << made.out;
  const std::string xx = ReadFile(dir_ / "MYFILE.XX");
  std::string mail = "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
  for (size_t at = 0; at < xx.size(); at += 50) mail += xx.substr(at, 50) + "=\r\n";
  WriteFile(dir_ / "MAIL.TXT", mail);
  PtyResult r = Run({{" Overwrite MYFILE.ZIP file ??? (Y/N)", "\x03"}}, {"D", "MAIL.TXT"});
  ASSERT_FALSE(r.timed_out) << r.out;
  EXPECT_EQ(r.exit_code, 130);
  EXPECT_EQ(ReadFile(dir_ / "MYFILE.ZIP"), "hello");
  EXPECT_EQ(ListDir(dir_.path()), (Names{"MAIL.TXT", "MYFILE.XX", "MYFILE.ZIP"}));
}

}  // namespace
}  // namespace qv27::test_support
