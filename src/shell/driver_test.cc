// The driver's job states across runs in one process (the in-process tests and the fuzz
// targets run the program many times): each run starts from fresh ones.
#include "shell/driver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "support/in_process.h"
#include "support/test_util.h"

namespace qv27 {
namespace {

constexpr uint32_t kStamp = 0x2A5B6000;  // 27 Feb 2001, 12:00

// A decode of text as name: its exit code, console and the files it leaves.
struct DecodeRun {
  int code = -1;
  std::string console;
  std::map<std::string, std::string> files;
};

DecodeRun DecodeInProcess(const std::string& name, const std::string& text) {
  FakePlatform fake;
  fake.words = {"D", name};
  fake.AddFile(name, text, kStamp);
  DecodeRun run;
  run.code = RunInProcess(fake);
  run.console = fake.console;
  for (const auto& [file, content] : fake.files) run.files[file] = content.data;
  return run;
}

// Between a first encode and decode of a plain file and the same runs again, runs that
// fill every part of the job states: a record and recovery blocks written, then read,
// a text of two files. The later runs write and show exactly what the first did.
TEST(DriverRuns, EachRunStartsFromFreshJobStates) {
  const std::string data = test_support::RandomBytes(9000, 35);
  const EncodeRun plain = EncodeInProcess("PLAIN.BIN", data, kStamp, {"60", "10"});
  ASSERT_EQ(plain.code, 0);
  const DecodeRun decoded = DecodeInProcess("PLAIN.XX", plain.Output());
  ASSERT_EQ(decoded.code, 0);
  ASSERT_EQ(decoded.files.at("PLAIN.BIN"), data);

  // A name the header cannot carry as it is, so a record goes with recovery blocks.
  const EncodeRun filled = EncodeInProcess("Filled.bin", data, kStamp, {"60", "10", "R3"});
  ASSERT_EQ(filled.code, 0);
  ASSERT_NE(filled.Output(), plain.Output());
  EXPECT_EQ(DecodeInProcess("FILLED.XX", filled.Output()).code, 0);
  EXPECT_EQ(DecodeInProcess("TWO.TXT", filled.Output() + plain.Output()).code, 0);

  const EncodeRun again = EncodeInProcess("PLAIN.BIN", data, kStamp, {"60", "10"});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.Output(), plain.Output());
  EXPECT_EQ(again.fake.console, plain.fake.console);
  const DecodeRun redecoded = DecodeInProcess("PLAIN.XX", plain.Output());
  EXPECT_EQ(redecoded.code, decoded.code);
  EXPECT_EQ(redecoded.console, decoded.console);
  EXPECT_EQ(redecoded.files, decoded.files);
}

}  // namespace
}  // namespace qv27
