// Standard output that cannot be written (a full device, a pipe whose reader is gone):
// the run names it once on standard error and ends the job with its own result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/encode_check.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

// Standard output for a run: /dev/full, or a pipe whose reading end is closed.
class DeadOutput {
 public:
  explicit DeadOutput(bool full) {
    if (full) {
      fd_ = open("/dev/full", O_WRONLY | O_CLOEXEC);
    } else {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) == 0) {
        close(ends[0]);
        fd_ = ends[1];
      }
    }
  }
  ~DeadOutput() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

std::string LostLine(bool full) {
  return std::string("qv27: standard output: ") +
         (full ? "No space left on device" : "Broken pipe") + "; going on without progress\n";
}

TEST(LostConsole, EncodeAndDecodeFinishTheirFiles) {
  const std::string data = RandomBytes(999999, 3);
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "/dev/full" : "closed pipe");
    ScratchDir dir;
    WriteFile(dir / "BIG.BIN", data);
    SetLocalMtime(dir / "BIG.BIN", 2004, 3, 5);
    DeadOutput out(full);
    ASSERT_GE(out.fd(), 0);
    RunResult r = RunQv27WithOutput(dir.path(), {"E", "BIG.BIN", "100", "200"}, out.fd());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, LostLine(full));
    EXPECT_EQ(ListDir(dir.path()), (Names{"BIG.BIN", "BIG.XX"}));
    const std::string xx = ReadFile(dir / "BIG.XX");
    EXPECT_EQ(RereadBlockFile(xx, {data, "BIG.BIN", "050304", 100, 200}), "");

    ScratchDir back;
    WriteFile(back / "BIG.XX", xx);
    RunResult d = RunQv27WithOutput(back.path(), {"D", "BIG.XX"}, out.fd());
    EXPECT_EQ(d.exit_code, 0);
    EXPECT_EQ(d.err, LostLine(full));
    EXPECT_EQ(ListDir(back.path()), (Names{"BIG.BIN", "BIG.XX"}));
    EXPECT_TRUE(ReadFile(back / "BIG.BIN") == data);
  }
}

TEST(LostConsole, ANumberedErrorKeepsItsExitCode) {
  ScratchDir dir;
  // More than 999 parts of 40,095 bytes.
  WriteSizedFile(dir / "BIG.BIN", 40054906);
  DeadOutput out(true);
  RunResult r = RunQv27WithOutput(dir.path(), {"E", "BIG.BIN", "60", "10"}, out.fd());
  EXPECT_EQ(r.exit_code, 24);
  EXPECT_EQ(r.err, LostLine(true) + "qv27: FILE IS TOO LARGE TO ENCODE ---> BIG.BIN\n" +
                       "qv27: a file goes in at most 999 parts: qv27 E FILE 100 sends it in 41 "
                       "parts of 999999 bytes\n");
  EXPECT_EQ(ListDir(dir.path()), Names{"BIG.BIN"});
}

// A reader that stops after five bytes: the run may or may not still be writing when
// it goes, but the block file is complete either way.
TEST(LostConsole, AReaderThatStopsEarlyLeavesACompleteBlockFile) {
  const std::string data = RandomBytes(999999, 5);
  ScratchDir dir;
  WriteFile(dir / "BIG.BIN", data);
  SetLocalMtime(dir / "BIG.BIN", 2004, 3, 5);
  ScratchDir evidence;
  const std::string command = "cd '" + dir.path() + "' && { '" + QV27_BINARY +
                              "' E BIG.BIN 100 200 2>'" + (evidence / "err") + "'; echo $? >'" +
                              (evidence / "code") + "'; } | head -c5 >'" + (evidence / "head") +
                              "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(evidence / "code"), "0\n");
  EXPECT_EQ(ReadFile(evidence / "head"), "\r\n EN");
  const std::string err = ReadFile(evidence / "err");
  EXPECT_TRUE(err.empty() || err == LostLine(false)) << err;
  EXPECT_EQ(ListDir(dir.path()), (Names{"BIG.BIN", "BIG.XX"}));
  EXPECT_EQ(RereadBlockFile(ReadFile(dir / "BIG.XX"), {data, "BIG.BIN", "050304", 100, 200}), "");
}

}  // namespace
}  // namespace qv27::test_support
