// The real Windows platform on real files, in a scratch directory made the current one.
#include "platform/win32_platform.h"

#include <gtest/gtest.h>
#include <windows.h>
// windows.h names a macro after a call of the platform interface.
#undef WriteConsole

#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_date.h"
#include "support/test_util.h"
#include "support/win32_process.h"

namespace qv27 {
namespace {

using test_support::ListDir;
using test_support::LocalTime;
using test_support::Mtime;
using test_support::ReadFile;
using test_support::ScratchDir;
using test_support::SetLocalMtime;
using test_support::WriteFile;

Platform& Real() {
  static Platform& platform = Win32Platform::Start();
  return platform;
}

DWORD AttributesOf(const std::string& name) { return GetFileAttributesW(WideName(name).c_str()); }

void SetAttributes(const std::string& name, DWORD attributes) {
  ASSERT_TRUE(SetFileAttributesW(WideName(name).c_str(), attributes)) << name;
}

class Win32PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t saved[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_GT(n, 0u);
    saved_.assign(saved, n);
    ASSERT_TRUE(SetCurrentDirectoryW(WideName(dir_.path()).c_str()));
  }
  void TearDown() override {
    // Read-only files must not stop the scratch directory's removal.
    for (const std::string& name : ListDir(dir_.path())) {
      SetFileAttributesW(WideName(name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    ASSERT_TRUE(SetCurrentDirectoryW(saved_.c_str()));
  }

  // The bytes read through the platform under name; "-" when it cannot be opened.
  std::string ReadThrough(const std::string& name) {
    FileHandle f = kNoFile;
    if (!Real().OpenRead(name, &f)) return "-";
    int64_t size = 0;
    EXPECT_TRUE(Real().Size(f, &size));
    std::string data(static_cast<size_t>(size), '\0');
    EXPECT_TRUE(Real().Read(f, data.data(), data.size()));
    EXPECT_TRUE(Real().Close(f));
    return data;
  }
  uint32_t StampOf(const std::string& name) {
    FileHandle f = kNoFile;
    uint32_t stamp = 0;
    EXPECT_TRUE(Real().OpenRead(name, &f));
    EXPECT_TRUE(Real().GetStamp(f, &stamp));
    EXPECT_TRUE(Real().Close(f));
    return stamp;
  }
  // A temporary file holding data, still open, as the program has it at the end.
  struct Temp {
    FileHandle file = kNoFile;
    std::string name;
  };
  Temp NewTemp(const std::string& data) {
    Temp t;
    EXPECT_TRUE(Real().CreateTemp(&t.file, &t.name));
    EXPECT_TRUE(Real().Write(t.file, data.data(), data.size()));
    return t;
  }

  ScratchDir dir_;
  std::wstring saved_;
};

TEST_F(Win32PlatformTest, NamesAreFoundWhateverTheirCase) {
  WriteFile("MyFile.zip", "1");
  for (const char* name : {"MYFILE.ZIP", "myfile.zip", "mYfILE.ZIP"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadThrough(name), "1");
    EXPECT_EQ(Real().Probe(name), NameStatus::kFile);
    EXPECT_TRUE(Real().SameFile(name, "MyFile.zip"));
  }
  WriteFile("OTHER.ZIP", "2");
  EXPECT_FALSE(Real().SameFile("MYFILE.ZIP", "OTHER.ZIP"));
  EXPECT_EQ(ReadThrough("MYFILE.ZI"), "-");
  uint16_t attr = 7;
  EXPECT_FALSE(Real().GetAttr("NONE.BIN", &attr));
  EXPECT_EQ(attr, 0);
  EXPECT_FALSE(Real().LastError().empty());
  EXPECT_EQ(Real().Probe("NONE.BIN"), NameStatus::kAbsent);
  ASSERT_TRUE(CreateDirectoryW(L"sub", nullptr));
  EXPECT_EQ(Real().Probe("SUB"), NameStatus::kBlocked);
  FileHandle f = kNoFile;
  EXPECT_FALSE(Real().OpenRead("SUB", &f));
}

// A long name's 8.3 short name is the file system's alias, not a name of ours: it
// finds nothing, and a file moved onto it replaces nothing.
TEST_F(Win32PlatformTest, ShortNamesOfTheFileSystemFindNothing) {
  WriteFile("annual-report-2026.pdf", "long");
  wchar_t short_name[MAX_PATH];
  DWORD n = GetShortPathNameW(L"annual-report-2026.pdf", short_name, MAX_PATH);
  const std::string alias = n > 0 && n < MAX_PATH ? Utf8(std::wstring(short_name, n)) : "";
  if (alias.empty() || alias == "annual-report-2026.pdf") {
    GTEST_SKIP() << "this file system keeps no short names";
  }
  ASSERT_NE(GetFileAttributesW(short_name), INVALID_FILE_ATTRIBUTES) << "Windows finds " << alias;
  EXPECT_EQ(Real().Probe(alias), NameStatus::kAbsent) << alias;
  uint16_t attr = 0;
  EXPECT_FALSE(Real().GetAttr(alias, &attr));
  EXPECT_EQ(ReadThrough(alias), "-");
  const Temp temp = NewTemp("new");
  EXPECT_FALSE(Real().Replace(temp.file, temp.name, alias));
  EXPECT_TRUE(Real().Close(temp.file));
  EXPECT_EQ(ReadFile("annual-report-2026.pdf"), "long");
  EXPECT_TRUE(Real().Delete(temp.name));
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"annual-report-2026.pdf"});
}

TEST_F(Win32PlatformTest, NamesWindowsWouldChangeOrTakeForDevicesAreNoFiles) {
  WriteFile("sub.bin", "x");
  // A directory part, a wildcard, a trailing dot or blank (which Windows drops), a device.
  for (const char* name : {".\\SUB.BIN", "./SUB.BIN", "C:SUB.BIN", "SUB.BI?", "SUB.*", "SUB.BIN.",
                           "SUB.BIN ", "NUL", "con.txt", "COM1", "Lpt9.XX", "AUX .BIN", "COM0",
                           "lpt0.txt", "COM\xc2\xb9", "Lpt\xc2\xb2.X", "COM\xc2\xb3.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadThrough(name), "-");
    EXPECT_EQ(Real().Probe(name), NameStatus::kBlocked);
    uint16_t attr = 0;
    EXPECT_FALSE(Real().GetAttr(name, &attr));
    EXPECT_FALSE(Real().Delete(name));
  }
  EXPECT_EQ(Real().Probe("COM10.TXT"), NameStatus::kAbsent) << "COM0 to COM9 only";
  EXPECT_EQ(Real().Probe("COM\xc2\xbc"), NameStatus::kAbsent) << "no other superscript";
  // A name that is no UTF-8 is read in the OEM code page: its superscripts count too.
  for (const wchar_t* device : {L"COM\u00b9", L"LPT\u00b2.TXT", L"com\u00b3"}) {
    BOOL lacking = FALSE;
    char oem[16];
    int n = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, device, -1, oem, sizeof oem,
                                nullptr, &lacking);
    if (n <= 0 || lacking) continue;
    SCOPED_TRACE(oem);
    EXPECT_EQ(Real().Probe(oem), NameStatus::kBlocked);
  }
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"sub.bin"});
}

TEST_F(Win32PlatformTest, TheAttributeWordIsTheFilesOwnAndIsOnlyRead) {
  constexpr DWORD kDosBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  // Wine keeps no archive bit of its own and shows it on every file; the word is
  // whatever the file system shows.
  for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_READONLY},
                           DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
                           DWORD{FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(attributes);
    WriteFile("F.BIN", "x");
    SetAttributes("F.BIN", attributes);
    const DWORD before = AttributesOf("F.BIN");
    uint16_t word = 0xFF;
    ASSERT_TRUE(Real().GetAttr("f.bin", &word));
    EXPECT_EQ(word, before & kDosBits);
    EXPECT_EQ((word & kReadOnly) != 0, (attributes & FILE_ATTRIBUTE_READONLY) != 0);
    EXPECT_TRUE(Real().MayChangeAttr("f.bin"));
    EXPECT_EQ(ReadThrough("F.BIN"), "x");
    EXPECT_EQ(AttributesOf("F.BIN"), before);
    SetAttributes("F.BIN", FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(DeleteFileW(L"F.BIN"));
  }
  EXPECT_FALSE(Real().MayChangeAttr("NONE.BIN"));
}

TEST_F(Win32PlatformTest, LastWriteTimesAsPackedLocalStamps) {
  struct Case {
    int year, month, day, hour, minute, second;
    DateParts stamp;
  };
  const Case cases[] = {
      {1993, 12, 21, 13, 45, 31, {1993, 12, 21, 13, 45, 30}},
      {2004, 3, 5, 0, 0, 0, {2004, 3, 5, 0, 0, 0}},
      {1980, 1, 1, 0, 0, 0, {1980, 1, 1, 0, 0, 0}},
      {1979, 12, 31, 23, 59, 59, {1980, 1, 1, 0, 0, 0}},
      {1601, 6, 15, 12, 0, 0, {1980, 1, 1, 0, 0, 0}},
      {2107, 12, 31, 23, 59, 59, {2107, 12, 31, 23, 59, 58}},
      {2108, 1, 1, 0, 0, 0, {2107, 12, 31, 23, 59, 58}},
      {2400, 2, 29, 12, 0, 0, {2107, 12, 31, 23, 59, 58}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    WriteFile("D.BIN", "x");
    SetLocalMtime("D.BIN", c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(StampOf("D.BIN"), PackStamp(c.stamp));
  }
}

TEST_F(Win32PlatformTest, AStampSetOnAFileIsThatLocalTimeWithFieldsCarriedOver) {
  struct Case {
    DateParts stamp;
    time_t expected;
  };
  // Header dates are not range-tested: a day 0 or a month 13 carries over as mktime does.
  const Case cases[] = {
      {{1993, 12, 21, 0, 0, 0}, LocalTime(1993, 12, 21)},
      {{2004, 3, 5, 13, 45, 30}, LocalTime(2004, 3, 5, 13, 45, 30)},
      {{2004, 3, 0, 0, 0, 0}, LocalTime(2004, 2, 29)},
      {{1999, 13, 1, 0, 0, 0}, LocalTime(2000, 1, 1)},
      {{2001, 0, 31, 0, 0, 0}, LocalTime(2000, 12, 31)},
      {{2001, 2, 30, 0, 0, 0}, LocalTime(2001, 3, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PackStamp(c.stamp));
    WriteFile("OUT.BIN", "x");
    FileHandle f = kNoFile;
    ASSERT_TRUE(Real().OpenRead("OUT.BIN", &f));
    EXPECT_TRUE(Real().SetStamp(f, PackStamp(c.stamp)));
    EXPECT_TRUE(Real().Close(f));
    EXPECT_EQ(Mtime("OUT.BIN"), c.expected);
  }
  EXPECT_EQ(StampOf("OUT.BIN"), PackStamp({2001, 3, 2, 0, 0, 0}));
}

TEST_F(Win32PlatformTest, TheTemporaryFileReplacesAReadOnlyFileAndTakesItsAttributes) {
  WriteFile("hello.txt", "old");
  SetAttributes("hello.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  WriteFile("OTHER.TXT", "other");
  const Temp temp = NewTemp("new");
  EXPECT_EQ(temp.name.rfind(".qv27-", 0), 0u) << temp.name;
  EXPECT_EQ(temp.name.size(), 12u);
  EXPECT_EQ(AttributesOf(temp.name) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(Real().NameLeadsTo(temp.name, temp.file));
  EXPECT_FALSE(Real().NameLeadsTo("HELLO.TXT", temp.file));
  EXPECT_EQ(Real().LastError(), "the name leads to another file");
  ASSERT_TRUE(Real().Replace(temp.file, temp.name, "HELLO.TXT")) << Real().LastError();
  EXPECT_TRUE(Real().NameLeadsTo("HELLO.TXT", temp.file));
  EXPECT_FALSE(Real().NameLeadsTo(temp.name, temp.file));
  EXPECT_TRUE(Real().Close(temp.file));
  // The entry keeps the spelling of its name.
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"OTHER.TXT", "hello.txt"}));
  EXPECT_EQ(ReadFile("hello.txt"), "new");
  EXPECT_EQ(AttributesOf("hello.txt") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN});

  // With no entry of that name the temporary file takes the name the program holds,
  // as an ordinary writable file.
  const Temp fresh = NewTemp("");
  ASSERT_TRUE(Real().Replace(fresh.file, fresh.name, "NEW.TXT"));
  EXPECT_TRUE(Real().Close(fresh.file));
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"NEW.TXT", "OTHER.TXT", "hello.txt"}));
  EXPECT_EQ(AttributesOf("NEW.TXT") & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(Win32PlatformTest, AFailedReplaceKeepsTheOldFileAndItsAttribute) {
  WriteFile("KEEP.TXT", "old");
  SetAttributes("KEEP.TXT", FILE_ATTRIBUTE_READONLY);
  // Another program holds the file open without sharing its removal.
  HANDLE holder = CreateFileW(L"KEEP.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const Temp temp = NewTemp("new");
  EXPECT_FALSE(Real().Replace(temp.file, temp.name, "KEEP.TXT"));
  EXPECT_FALSE(Real().LastError().empty());
  CloseHandle(holder);
  EXPECT_TRUE(Real().Close(temp.file));
  EXPECT_EQ(ReadFile("KEEP.TXT"), "old");
  EXPECT_EQ(AttributesOf("KEEP.TXT") & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
  // The temporary file is left as it was made, so that the program can remove it.
  EXPECT_TRUE(Real().Delete(temp.name));
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"KEEP.TXT"});
}

TEST_F(Win32PlatformTest, TemporaryFilesAreNewFilesUnderFreshNames) {
  FileHandle a = kNoFile, b = kNoFile;
  std::string name_a, name_b;
  ASSERT_TRUE(Real().CreateTemp(&a, &name_a));
  ASSERT_TRUE(Real().CreateTemp(&b, &name_b));
  EXPECT_NE(name_a, name_b);
  // Opened exclusively: nobody else reads or writes the output while it is written.
  HANDLE other = CreateFileW(WideName(name_a).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  EXPECT_TRUE(Real().Write(a, "abcdef", 6));
  EXPECT_TRUE(Real().Seek(a, 2));
  char got[3] = {};
  EXPECT_TRUE(Real().Read(a, got, 3));
  EXPECT_EQ(std::string(got, 3), "cde");
  EXPECT_FALSE(Real().Read(a, got, 3)) << "one byte left";
  EXPECT_EQ(Real().LastError(), "unexpected end of file");
  int64_t size = 0;
  EXPECT_TRUE(Real().Size(a, &size));
  EXPECT_EQ(size, 6);
  EXPECT_TRUE(Real().Close(a));
  EXPECT_TRUE(Real().Close(b));
  EXPECT_TRUE(Real().Delete(name_a));
  EXPECT_TRUE(Real().Delete(name_b));
  EXPECT_FALSE(Real().Delete(name_b));
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{});
}

TEST_F(Win32PlatformTest, FreeSpaceIsTheCurrentDrivesSpaceForTheUser) {
  ULARGE_INTEGER available;
  ASSERT_TRUE(GetDiskFreeSpaceExW(L".", &available, nullptr, nullptr));
  const int64_t free_space = Real().FreeSpace();
  EXPECT_GT(free_space, 0);
  // Other programs write meanwhile; the two readings are close, not equal.
  const int64_t apart = free_space - static_cast<int64_t>(available.QuadPart);
  EXPECT_LT(apart < 0 ? -apart : apart, int64_t{1} << 30);
}

TEST_F(Win32PlatformTest, ReasonsComeFromTheSystemOnOneLine) {
  FileHandle f = kNoFile;
  EXPECT_FALSE(Real().OpenRead("NONE.BIN", &f));
  const std::string reason = Real().LastError();
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
  EXPECT_NE(reason.back(), '.') << reason;
}

// The standard streams of a run: input is always missing; output and error are
// missing, a pipe that is read, or (output only) a pipe whose reader is gone.
enum class Stream { kMissing, kRead, kReaderGone };

// Everything left to read from h; h is closed after.
std::string ReadToEnd(HANDLE h) {
  std::string data = test_support::ReadAll(h);
  CloseHandle(h);
  return data;
}

// Runs qv27.exe with args in dir with those streams.
test_support::RunResult RunWithStreams(const std::string& dir, const std::wstring& args, Stream out,
                                       Stream err) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program(self, n);
  program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"qv27.exe";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE ours[2] = {nullptr, nullptr}, theirs[2] = {nullptr, nullptr};
  const Stream kinds[2] = {out, err};
  for (int i = 0; i < 2; ++i) {
    if (kinds[i] == Stream::kMissing) continue;
    EXPECT_TRUE(CreatePipe(&ours[i], &theirs[i], &inherit, 0));
    SetHandleInformation(ours[i], HANDLE_FLAG_INHERIT, 0);
    if (kinds[i] == Stream::kReaderGone) {
      CloseHandle(ours[i]);
      ours[i] = nullptr;
    }
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = theirs[0];
  startup.hStdError = theirs[1];
  std::wstring command = L"qv27.exe " + args;
  PROCESS_INFORMATION process;
  test_support::RunResult result;
  const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, WideName(dir).c_str(), &startup, &process);
  for (HANDLE h : theirs) {
    if (h != nullptr) CloseHandle(h);
  }
  if (!started) {
    ADD_FAILURE() << "cannot start qv27.exe: error " << GetLastError();
    for (HANDLE h : ours) {
      if (h != nullptr) CloseHandle(h);
    }
    return result;
  }
  // Standard error is small: read after standard output without a thread.
  if (ours[0] != nullptr) result.out = ReadToEnd(ours[0]);
  if (ours[1] != nullptr) result.err = ReadToEnd(ours[1]);
  result.exit_code = test_support::FinishProcess(process);
  return result;
}

// Missing standard handles are opened on NUL: a missing input answers N, a missing
// output swallows the progress, and the files are as after a run with them all.
TEST(Win32StandardHandles, MissingOnesChangeNothingButTheConsole) {
  for (bool existing : {true, false}) {
    for (Stream out : {Stream::kRead, Stream::kMissing}) {
      SCOPED_TRACE(::testing::Message() << existing << (out == Stream::kRead));
      ScratchDir dir, reference;
      for (const ScratchDir* d : {&dir, &reference}) {
        WriteFile(*d / "DATA.BIN",
                  "Yes, overwrite it\nyyyy\n" + test_support::RandomBytes(5000, 8));
        if (existing) WriteFile(*d / "DATA.XX", "the old output");
      }
      const test_support::RunResult want =
          test_support::RunQv27(reference.path(), {"E", "DATA.BIN"});
      const test_support::RunResult r =
          RunWithStreams(dir.path(), L"E DATA.BIN", out, Stream::kMissing);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(want.exit_code, 0);
      if (out == Stream::kRead) {
        EXPECT_EQ(r.out, want.out);
      }
      EXPECT_EQ(ListDir(dir.path()), ListDir(reference.path()));
      EXPECT_TRUE(ReadFile(dir / "DATA.XX") == ReadFile(reference / "DATA.XX"));
    }
  }
}

// Standard output on a pipe whose reader has gone: named once on standard error
// with Windows' reason, and the job is finished as if it were there.
TEST(Win32StandardHandles, ALostConsoleEndsNoJob) {
  ScratchDir dir, reference;
  const std::string data = test_support::RandomBytes(999999, 3);
  for (const ScratchDir* d : {&dir, &reference}) WriteFile(*d / "BIG.BIN", data);
  ASSERT_EQ(test_support::RunQv27(reference.path(), {"E", "BIG.BIN", "100", "200"}).exit_code, 0);
  test_support::RunResult r =
      RunWithStreams(dir.path(), L"E BIG.BIN 100 200", Stream::kReaderGone, Stream::kRead);
  EXPECT_EQ(r.exit_code, 0);
  const std::string start = "qv27: standard output: ", end = "; going on without progress\n";
  ASSERT_GT(r.err.size(), start.size() + end.size()) << r.err;
  EXPECT_EQ(r.err.substr(0, start.size()), start);
  EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end);
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"BIG.BIN", "BIG.XX"}));
  EXPECT_TRUE(ReadFile(dir / "BIG.XX") == ReadFile(reference / "BIG.XX"));
}

}  // namespace
}  // namespace qv27
