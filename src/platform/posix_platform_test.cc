// The real platform on real files, in a scratch directory made the current one.
#include "platform/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_date.h"
#include "support/real_platform.h"
#include "support/test_util.h"

namespace qv27 {
namespace {

using test_support::ListDir;
using test_support::Mode;
using test_support::Mtime;
using test_support::ReadFile;
using test_support::ScratchDir;
using test_support::SetLocalMtime;
using test_support::WriteFile;

using test_support::Real;

class PosixPlatformTest : public test_support::InScratchDirTest {
 protected:
  // The bytes read through the platform under name; "-" when it is not found.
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
};

TEST_F(PosixPlatformTest, NamesMatchExactlyFirstElseTheFirstInByteOrder) {
  // Smallest name made first, so that neither creation order nor its reverse is byte order.
  WriteFile("MyFile.zip", "1");
  WriteFile("myfile.zip", "2");
  WriteFile("myFile.zip", "3");
  EXPECT_EQ(ReadThrough("MYFILE.ZIP"), "1");
  EXPECT_EQ(ReadThrough("myfile.zip"), "2");
  EXPECT_EQ(ReadThrough("myFile.zip"), "3");
  EXPECT_EQ(ReadThrough("mYfILE.ZIP"), "1");
  EXPECT_EQ(ReadThrough("MYFILE.ZI"), "-");
  EXPECT_EQ(ReadThrough("./myfile.zip"), "-") << "names never hold a directory";
  uint16_t attr = 7;
  EXPECT_FALSE(Real().GetAttr("NONE.BIN", &attr));
  EXPECT_EQ(attr, 0);
  EXPECT_EQ(Real().Probe("NONE.BIN"), NameStatus::kAbsent);
  EXPECT_EQ(Real().Probe("MYFILE.ZIP"), NameStatus::kFile);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  EXPECT_EQ(Real().Probe("SUB"), NameStatus::kBlocked);
  FileHandle f = kNoFile;
  EXPECT_FALSE(Real().OpenRead("SUB", &f));
  EXPECT_TRUE(Real().SameFile("MYFILE.ZIP", "MyFile.zip"));
  EXPECT_FALSE(Real().SameFile("MYFILE.ZIP", "myfile.zip"));
}

TEST_F(PosixPlatformTest, ReadOnlyIsNoWriteBit) {
  struct Case {
    mode_t mode;
    uint16_t attr;
  };
  const Case cases[] = {
      {0644, 0},         {0666, 0}, {0444, kReadOnly},
      {0400, kReadOnly}, {0464, 0},  // a group write bit is enough to be writable
      {0755, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.mode);
    WriteFile("F.BIN", "x");
    ASSERT_EQ(chmod("F.BIN", c.mode), 0);
    uint16_t attr = 0xFF;
    EXPECT_TRUE(Real().GetAttr("f.bin", &attr));
    EXPECT_EQ(attr, c.attr);
    // Our own file: its attribute could be changed, and asking changes nothing.
    EXPECT_TRUE(Real().MayChangeAttr("f.bin"));
    EXPECT_EQ(Mode("F.BIN"), c.mode);
    ASSERT_EQ(unlink("F.BIN"), 0);
  }
  EXPECT_FALSE(Real().MayChangeAttr("NONE.BIN"));
}

TEST_F(PosixPlatformTest, FileDatesAsPackedDosStamps) {
  struct Case {
    int year, month, day, hour, minute, second;
    DateParts stamp;
  };
  const Case cases[] = {
      {1993, 12, 21, 13, 45, 31, {1993, 12, 21, 13, 45, 30}},
      {2004, 3, 5, 0, 0, 0, {2004, 3, 5, 0, 0, 0}},
      {1980, 1, 1, 0, 0, 0, {1980, 1, 1, 0, 0, 0}},
      {1979, 12, 31, 23, 59, 59, {1980, 1, 1, 0, 0, 0}},
      {1975, 6, 15, 12, 0, 0, {1980, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    WriteFile("D.BIN", "x");
    SetLocalMtime("D.BIN", c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(StampOf("D.BIN"), PackStamp(c.stamp));
  }
}

TEST_F(PosixPlatformTest, APackedDateSetOnAFileIsLocalMidnight) {
  WriteFile("OUT.BIN", "x");
  FileHandle f = kNoFile;
  ASSERT_TRUE(Real().OpenRead("OUT.BIN", &f));
  // A date word with a zero time word, as the decoder gives it.
  EXPECT_TRUE(Real().SetStamp(f, PackStamp({1993, 12, 21, 0, 0, 0})));
  EXPECT_TRUE(Real().Close(f));
  struct tm t = {};
  t.tm_year = 93;
  t.tm_mon = 11;
  t.tm_mday = 21;
  t.tm_isdst = -1;
  EXPECT_EQ(Mtime("OUT.BIN"), mktime(&t));
  EXPECT_EQ(StampOf("OUT.BIN"), PackStamp({1993, 12, 21, 0, 0, 0}));
}

TEST_F(PosixPlatformTest, TemporaryOutputReplacesTheEntryOfAnyCaseAndKeepsItsMode) {
  const mode_t mask = umask(0);
  umask(mask);
  struct Case {
    mode_t old_mode;
    bool other_owner;
    mode_t new_mode;
  };
  const Case cases[] = {
      {0440, false, 0440},        {0644, false, 0644},
      {06755, false, 0755},        // new contents never inherit set-ID bits
      {0666, true, 0666 & ~mask},  // another owner's bits only within the umask
      {0444, true, 0444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.old_mode << (c.other_owner ? " other" : ""));
    WriteFile("hello.txt", "old");
    if (c.other_owner && chown("hello.txt", 12345, 12345) != 0) continue;  // needs root
    ASSERT_EQ(chmod("hello.txt", c.old_mode), 0);
    FileHandle f = kNoFile;
    std::string temp;
    ASSERT_TRUE(Real().CreateTemp(&f, &temp));
    EXPECT_EQ(temp.rfind(".qv27-", 0), 0u) << temp;
    EXPECT_EQ(Mode(temp), 0666u & ~mask) << "the ordinary bits of a created file";
    EXPECT_TRUE(Real().Write(f, "new", 3));
    EXPECT_TRUE(Real().NameLeadsTo(temp, f));
    EXPECT_FALSE(Real().NameLeadsTo("HELLO.TXT", f));
    EXPECT_TRUE(Real().Replace(f, temp, "HELLO.TXT"));
    EXPECT_TRUE(Real().NameLeadsTo("HELLO.TXT", f));
    EXPECT_TRUE(Real().Close(f));
    EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"hello.txt"});
    EXPECT_EQ(ReadFile("hello.txt"), "new");
    EXPECT_EQ(Mode("hello.txt"), c.new_mode);
    ASSERT_EQ(unlink("hello.txt"), 0);
  }

  // With no entry of that name the temporary file becomes the name the program holds.
  FileHandle f = kNoFile;
  std::string temp;
  ASSERT_TRUE(Real().CreateTemp(&f, &temp));
  EXPECT_TRUE(Real().Replace(f, temp, "NEW.TXT"));
  EXPECT_TRUE(Real().Close(f));
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"NEW.TXT"}));
  EXPECT_GE(Real().FreeSpace(), 0);
}

TEST_F(PosixPlatformTest, ListNamesGivesEveryEntryButDotAndDotDot) {
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(Real().ListNames(&names));
  EXPECT_TRUE(names.empty());
  WriteFile("my holiday.tar.gz", "a");
  WriteFile(".hidden", "b");
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  ASSERT_TRUE(Real().ListNames(&names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "SUB", "my holiday.tar.gz"}));
}

// Writes are merged into pieces that end on 64 KiB offsets; what is held back goes
// out by Flush, Size, SetStamp or Close, and writes to a second file first settle the
// first one.
TEST_F(PosixPlatformTest, MergedWritesKeepEveryByteInOrder) {
  std::string pattern;
  for (int i = 0; i < 300000; ++i) pattern += static_cast<char>('a' + i % 23);
  FileHandle f = kNoFile, g = kNoFile;
  std::string f_name, g_name;
  ASSERT_TRUE(Real().CreateTemp(&f, &f_name));
  ASSERT_TRUE(Real().CreateTemp(&g, &g_name));
  std::string f_bytes, g_bytes;
  size_t from = 0;
  auto write = [&](FileHandle file, std::string& bytes, size_t count) {
    ASSERT_TRUE(Real().Write(file, pattern.data() + from, count));
    bytes.append(pattern, from, count);
    from = (from + count) % 1000;
  };
  // Sizes that end short of, exactly on and past a piece's end, and a piece and more.
  for (size_t count : {4u, 20393u, 45139u, 1u, 0u, 65535u, 65537u, 131079u, 3u}) {
    write(f, f_bytes, count);
  }
  EXPECT_LT(ReadFile(f_name).size(), f_bytes.size()) << "the tail is held back";
  ASSERT_TRUE(Real().Flush(f));
  EXPECT_TRUE(ReadFile(f_name) == f_bytes);
  write(f, f_bytes, 5000);
  int64_t size = 0;
  ASSERT_TRUE(Real().Size(f, &size));
  EXPECT_EQ(size, static_cast<int64_t>(f_bytes.size()));
  write(f, f_bytes, 7);
  write(g, g_bytes, 70000);
  write(f, f_bytes, 9);
  EXPECT_TRUE(ReadFile(g_name) == g_bytes) << "a write to another file settles this one";
  ASSERT_TRUE(Real().SetStamp(f, PackStamp({1993, 12, 21, 0, 0, 0})));
  ASSERT_TRUE(Real().Close(f));
  ASSERT_TRUE(Real().Close(g));
  EXPECT_TRUE(ReadFile(f_name) == f_bytes);
  EXPECT_TRUE(ReadFile(g_name) == g_bytes);
  EXPECT_EQ(StampOf(f_name), PackStamp({1993, 12, 21, 0, 0, 0})) << "no write after the date";
}

}  // namespace
}  // namespace qv27
