// What the real binary takes from its input and what it leaves of it: the header's
// date comes from the modification date in local time, and the input is never
// changed, read-only or not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "support/encode_check.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

// Runs the test (and the program, which inherits it) in a zone ten hours east of
// UTC, where a date taken in UTC instead of local time is off by a day in the
// morning hours; the zone in force before is put back afterwards.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(EncodeInput, DateFieldIsTheLocalModificationDate) {
  LocalZone zone("QVT-10");
  struct Case {
    int year, month, day, hour, minute, second;
    std::string field;
  };
  const Case cases[] = {
      {1993, 12, 21, 23, 59, 59, "211293"}, {1999, 12, 31, 3, 0, 0, "311299"},
      {2000, 1, 1, 0, 0, 30, "010100"},     {2004, 3, 5, 9, 59, 0, "050304"},
      {1980, 1, 2, 1, 0, 0, "020180"},      {2079, 12, 31, 12, 0, 0, "311279"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ScratchDir dir;
    WriteFile(dir / "DATED.TXT", "dated");
    SetLocalMtime(dir / "DATED.TXT", c.year, c.month, c.day, c.hour, c.minute, c.second);
    RunResult r = RunQv27(dir.path(), {"E", "DATED.TXT"});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(RereadBlockFile(ReadFile(dir / "DATED.XX"), {"dated", "DATED.TXT", c.field}), "");
  }
}

struct Snapshot {
  std::string data;
  unsigned mode;
  struct timespec mtime, ctime;
  ino_t inode;
};

Snapshot Take(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) ADD_FAILURE() << "cannot stat " << path;
  return {ReadFile(path), static_cast<unsigned>(st.st_mode & 07777), st.st_mtim, st.st_ctim,
          st.st_ino};
}

void ExpectSame(const Snapshot& a, const Snapshot& b) {
  EXPECT_TRUE(a.data == b.data);
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.mtime.tv_sec, b.mtime.tv_sec);
  EXPECT_EQ(a.mtime.tv_nsec, b.mtime.tv_nsec);
  // A change of mode, even one put back, would show in the status change time.
  EXPECT_EQ(a.ctime.tv_sec, b.ctime.tv_sec);
  EXPECT_EQ(a.ctime.tv_nsec, b.ctime.tv_nsec);
  EXPECT_EQ(a.inode, b.inode);
}

TEST(EncodeInput, TheInputIsNeverChanged) {
  for (unsigned mode : {0644u, 0444u, 0400u, 0755u}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    const std::string data = RandomBytes(20000, mode);
    WriteFile(dir / "KEEP.BIN", data);
    chmod((dir / "KEEP.BIN").c_str(), mode);
    SetLocalMtime(dir / "KEEP.BIN", 2004, 3, 5, 8, 9, 10);
    const Snapshot before = Take(dir / "KEEP.BIN");
    RunResult r = RunQv27(dir.path(), {"E", "KEEP.BIN", "64", "50"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    ExpectSame(Take(dir / "KEEP.BIN"), before);
    // An execute bit brings the record, before and after the data blocks.
    const std::string xx = ReadFile(dir / "KEEP.XX");
    EXPECT_EQ(xx.compare(4, 7, "*QV27F1") == 0, (mode & 0111u) != 0);
    EXPECT_EQ(RereadBlockFile(WithoutRecordBlocks(xx), {data, "KEEP.BIN", "050304", 64, 50}), "");
    // The new file is an ordinary writable one, whatever the input's mode.
    EXPECT_EQ(Mode(dir / "KEEP.XX") & 0200u, 0200u);
    EXPECT_EQ(ListDir(dir.path()), (Names{"KEEP.BIN", "KEEP.XX"}));
  }
}

TEST(EncodeInput, NorOnARefusal) {
  ScratchDir dir;
  // More than 999 parts of 40,095 bytes.
  WriteSizedFile(dir / "KEEP.BIN", 40054906);
  chmod((dir / "KEEP.BIN").c_str(), 0444);
  const Snapshot before = Take(dir / "KEEP.BIN");
  RunResult r = RunQv27(dir.path(), {"E", "KEEP.BIN", "60", "10"});
  EXPECT_EQ(r.exit_code, 24);
  ExpectSame(Take(dir / "KEEP.BIN"), before);
  EXPECT_EQ(ListDir(dir.path()), (Names{"KEEP.BIN"}));
}

}  // namespace
}  // namespace qv27::test_support
