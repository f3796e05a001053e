// The file's record on the in-memory platform: what the encoder takes from the input
// and the decoder gives the output, and the failures of the calls that do it.
#include "decoder/record_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/finish.h"
#include "platform/dos_date.h"
#include "platform/fake_platform.h"
#include "support/in_process.h"

namespace qv27 {
namespace {

const std::string kOwnName = "Holiday photo 2026.jpg";
const std::string kAlias = "HOLIDA~1.JPG";
const uint32_t kStamp = PackStamp({2026, 7, 14, 15, 30, 12});
constexpr int64_t kSeconds = 1784035812;
constexpr uint32_t kNanoseconds = 123456789;

// The XX block file of kOwnName, encoded with its time and bits 0640.
std::string EncodedXx() {
  FakePlatform fake;
  fake.words = {"E", kOwnName};
  fake.AddFile(kOwnName, std::string(5000, 'x'), kStamp);
  fake.files[kOwnName].seconds = kSeconds;
  fake.files[kOwnName].nanoseconds = kNanoseconds;
  fake.files[kOwnName].mode = 0640;
  EXPECT_EQ(RunInProcess(fake), 0);
  EXPECT_EQ(fake.errors, "qv27: " + kOwnName + " is carried as " + kAlias + "\n");
  return fake.files["HOLIDA~1.XX"].data;
}

std::vector<std::string> Names(const FakePlatform& fake) {
  std::vector<std::string> names;
  for (const auto& [name, file] : fake.files) names.push_back(name);
  return names;
}

TEST(FileRecordRun, TheOutputTakesTheOwnNameTimeAndBitsWithinTheUmask) {
  for (const uint16_t umask : {022, 077}) {
    SCOPED_TRACE(umask);
    FakePlatform fake;
    fake.umask = umask;
    fake.AddFile("IN.XX", EncodedXx());
    fake.words = {"D", "IN.XX"};
    EXPECT_EQ(RunInProcess(fake), 0) << fake.console;
    EXPECT_EQ(Names(fake), (std::vector<std::string>{kOwnName, "IN.XX"}));
    const FakeFile& out = fake.files[kOwnName];
    EXPECT_EQ(out.data, std::string(5000, 'x'));
    EXPECT_EQ(out.seconds, kSeconds);
    EXPECT_EQ(out.nanoseconds, kNanoseconds);
    EXPECT_EQ(out.mode, 0640 & ~umask);
    EXPECT_EQ(fake.errors, "");
  }
}

// A replaced file hands on its own bits; the time is still the record's.
TEST(FileRecordRun, AReplacedFileKeepsItsBits) {
  FakePlatform fake;
  fake.AddFile("IN.XX", EncodedXx());
  fake.AddFile(kOwnName, "old");
  fake.files[kOwnName].mode = 0600;
  fake.keys = {'y'};
  fake.words = {"D", "IN.XX"};
  EXPECT_EQ(RunInProcess(fake), 0);
  EXPECT_NE(fake.console.find(" Overwrite " + kOwnName + " file ??? (Y/N) "), std::string::npos);
  EXPECT_EQ(fake.files[kOwnName].mode, 0600);
  EXPECT_EQ(fake.files[kOwnName].seconds, kSeconds);
}

TEST(FileRecordRun, ANameThePlatformRefusesLeavesTheAlias) {
  FakePlatform fake;
  fake.refused_names = {kOwnName};
  fake.AddFile("IN.XX", EncodedXx());
  fake.words = {"D", "IN.XX"};
  EXPECT_EQ(RunInProcess(fake), 0);
  EXPECT_EQ(Names(fake), (std::vector<std::string>{kAlias, "IN.XX"}));
  EXPECT_EQ(fake.errors,
            "qv27: the name in the record cannot be used here; written as " + kAlias + "\n");
  EXPECT_EQ(fake.files[kAlias].seconds, kSeconds);
}

// The XX block file of kOwnName whose record carries seconds.
std::string EncodedXxAt(int64_t seconds) {
  FakePlatform fake;
  fake.words = {"E", kOwnName};
  fake.AddFile(kOwnName, std::string(5000, 'x'), kStamp);
  fake.files[kOwnName].seconds = seconds;
  fake.files[kOwnName].nanoseconds = kNanoseconds;
  EXPECT_EQ(RunInProcess(fake), 0);
  return fake.files["HOLIDA~1.XX"].data;
}

// A file system that holds the times of a 32-bit count (1901 to 2038) sets a time
// outside to the nearest end: standard error names the time written, under the
// header's name. A time a second outside (as two-second steps round it) is no news.
TEST(FileRecordRun, ATimeOutsideTheFileSystemsRangeIsNamedWithTheTimeWritten) {
  struct Case {
    const char* what;
    int64_t seconds;
    int64_t latest;
    int64_t written;
    uint32_t nanoseconds;
    std::string errors;
  };
  const std::string outside = "qv27: the time of " + kAlias +
                              " in its record is outside this file system's range; written as ";
  const Case cases[] = {
      {"after 2038", int64_t{1} << 32, INT32_MAX, INT32_MAX, 0,
       outside + "2038-01-19 03:14:07 UTC\n"},
      {"before 1901", -(int64_t{1} << 40), INT32_MAX, INT32_MIN, 0,
       outside + "1901-12-13 20:45:52 UTC\n"},
      {"a second past the end", kSeconds, kSeconds - 1, kSeconds - 1, 0, ""},
      {"within the range", kSeconds, INT32_MAX, kSeconds, kNanoseconds, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    fake.earliest_time = INT32_MIN;
    fake.latest_time = c.latest;
    fake.AddFile("IN.XX", EncodedXxAt(c.seconds));
    fake.words = {"D", "IN.XX"};
    EXPECT_EQ(RunInProcess(fake), 0) << fake.console;
    EXPECT_EQ(fake.errors, c.errors);
    EXPECT_EQ(Names(fake), (std::vector<std::string>{kOwnName, "IN.XX"}));
    EXPECT_EQ(fake.files[kOwnName].data, std::string(5000, 'x'));
    EXPECT_EQ(fake.files[kOwnName].seconds, c.written);
    EXPECT_EQ(fake.files[kOwnName].nanoseconds, c.nanoseconds);
  }
}

// The calls that read and set the time and the bits, failing: a numbered end, nothing
// written, no temporary file left.
TEST(FileRecordRun, FailedTimeAndBitCallsEndTheRunAndLeaveNothing) {
  struct Case {
    const char* what;
    bool encode;
    FakeCall call;
    int code;
    std::string end;  // of the console (numbered ends) or of standard error
  };
  const Case cases[] = {
      {"time refused", false, FakeCall::kSetTime, kExitDateFailed,
       "\r\n\r\n  ERROR SETTING FILE-DATE/TIME\r\n"},
      {"time unread once set", false, FakeCall::kGetTime, kExitDateFailed,
       "\r\n\r\n  ERROR SETTING FILE-DATE/TIME\r\n"},
      {"bits refused", false, FakeCall::kSetMode, 3, "\r\n\r\n  ERROR SETTING FILE-ATTRIBUTE\r\n"},
      {"time unread", true, FakeCall::kGetTime, kExitOtherIoFailed,
       "qv27: error reading the date of " + kAlias + ": injected failure\n"},
      {"bits unread", true, FakeCall::kGetMode, kExitOtherIoFailed,
       "qv27: error reading the permission bits of " + kAlias + ": injected failure\n"},
  };
  const std::string xx = EncodedXx();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    const std::string input = c.encode ? kOwnName : "IN.XX";
    fake.AddFile(input, c.encode ? std::string(5000, 'x') : xx);
    fake.words = {c.encode ? "E" : "D", input};
    fake.FailCall(c.call, 1);
    EXPECT_EQ(RunInProcess(fake), c.code);
    const std::string& text = c.encode ? fake.errors : fake.console;
    ASSERT_GE(text.size(), c.end.size()) << text;
    EXPECT_EQ(text.substr(text.size() - c.end.size()), c.end);
    EXPECT_EQ(Names(fake), std::vector<std::string>{input});
    EXPECT_EQ(fake.open_handles(), 0);
  }
}

}  // namespace
}  // namespace qv27
