// Positioning and reading through the real platform: a Seek only records the offset and
// the reads after it take their bytes from there, so every mix of seeks, reads and
// writes must move the same bytes as lseek followed by read would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/posix_platform.h"
#include "support/real_platform.h"
#include "support/test_util.h"

namespace qv27 {
namespace {

using test_support::Real;

class PosixSeekTest : public test_support::InScratchDirTest {
 protected:
  void SetUp() override {
    InScratchDirTest::SetUp();
    if (HasFatalFailure()) return;
    test_support::WriteFile(dir_ / "A.TXT", "ABCDEFGHIJ");
    test_support::WriteFile(dir_ / "B.TXT", "0123456789");
  }
  static FileHandle Open(const std::string& name) {
    FileHandle f = kNoFile;
    EXPECT_TRUE(Real().OpenRead(name, &f));
    return f;
  }
  static std::string Read(FileHandle f, size_t n) {
    std::string s(n, '?');
    if (!Real().Read(f, s.data(), n)) return "fail";
    return s;
  }
};

TEST_F(PosixSeekTest, ReadsGoOnFromTheLastSeekWhateverFileWasUsedBetween) {
  FileHandle a = Open("A.TXT");
  FileHandle b = Open("B.TXT");
  EXPECT_EQ(Read(a, 2), "AB");  // never positioned: the file's own position
  ASSERT_TRUE(Real().Seek(a, 5));
  EXPECT_EQ(Read(a, 2), "FG");
  EXPECT_EQ(Read(a, 1), "H");
  ASSERT_TRUE(Real().Seek(b, 7));  // another file positioned: a keeps its place
  EXPECT_EQ(Read(a, 2), "IJ");
  EXPECT_EQ(Read(b, 2), "78");
  ASSERT_TRUE(Real().Seek(a, 1));
  EXPECT_EQ(Read(b, 1), "9");
  EXPECT_EQ(Read(a, 3), "BCD");
  ASSERT_TRUE(Real().Seek(a, 0));
  EXPECT_EQ(Read(a, 10), "ABCDEFGHIJ");
  EXPECT_EQ(Read(a, 1), "fail");  // at the end
  ASSERT_TRUE(Real().Seek(a, 8));
  EXPECT_EQ(Read(a, 3), "fail");  // fewer bytes than asked
  EXPECT_FALSE(Real().Seek(a, -1));
  EXPECT_TRUE(Real().Close(a));
  EXPECT_TRUE(Real().Close(b));

  // A new file that gets the same descriptor starts at its own beginning.
  FileHandle c = Open("B.TXT");
  EXPECT_EQ(Read(c, 3), "012");
  EXPECT_TRUE(Real().Close(c));
}

TEST_F(PosixSeekTest, WritesAfterASeekLandWhereTheSeekPointed) {
  FileHandle out = kNoFile;
  std::string name;
  ASSERT_TRUE(Real().CreateTemp(&out, &name));
  ASSERT_TRUE(Real().Write(out, "hello world", 11));
  ASSERT_TRUE(Real().Seek(out, 6));
  ASSERT_TRUE(Real().Write(out, "W", 1));
  ASSERT_TRUE(Real().Write(out, "O", 1));
  ASSERT_TRUE(Real().Close(out));
  EXPECT_EQ(test_support::ReadFile(dir_ / name), "hello WOrld");
  EXPECT_TRUE(Real().Delete(name));
}

}  // namespace
}  // namespace qv27
