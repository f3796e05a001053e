// The page's platform runs the whole program over memory: the same block file as the
// test platform gives, the file rebuilt from it with its date, the user's files never
// replaced, and no folder to reach.
#include "platform/browser_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/driver.h"
#include "support/in_process.h"
#include "support/test_util.h"

namespace qv27 {
namespace {

struct BrowserRun {
  int code = -1;
  std::vector<std::pair<std::string, std::string>> outputs;
  std::vector<uint32_t> stamps;
  std::string console, errors;
};

using GivenFiles = std::vector<std::pair<std::string, std::string>>;

// A run over the files given (name, bytes), each of the same date.
BrowserRun RunInBrowser(const std::vector<std::string>& words, const GivenFiles& given,
                        uint32_t stamp, std::string_view answers = "") {
  BrowserPlatform platform;
  platform.words = words;
  for (const auto& [name, data] : given) {
    platform.AddGivenFile(name, reinterpret_cast<const uint8_t*>(data.data()), data.size(), stamp,
                          1'798'000'000, 0);
  }
  platform.SetAnswers(answers);
  BrowserRun run;
  try {
    RunProgram(platform);
  } catch (const BrowserExit& exit) {
    run.code = exit.code;
  }
  for (const auto& [made, file] : platform.Outputs()) {
    run.outputs.emplace_back(made, std::string(file->View()));
    run.stamps.push_back(file->stamp);
  }
  run.console = platform.console();
  run.errors = platform.errors();
  return run;
}

BrowserRun RunInBrowser(const std::vector<std::string>& words, const std::string& name,
                        const std::string& data, uint32_t stamp, std::string_view answers = "") {
  return RunInBrowser(words, GivenFiles{{name, data}}, stamp, answers);
}

constexpr uint32_t kStamp = (46u << 25) | (12u << 21) | (24u << 16) | (8u << 11);

TEST(BrowserPlatform, EncodesAsTheProgramAndDecodesBack) {
  const std::string data = test_support::RandomBytes(30'000, 36);
  const EncodeRun fake = EncodeInProcess("DATA.BIN", data, kStamp, {"60", "20", "AD3"});
  ASSERT_EQ(fake.code, 0);
  const BrowserRun encoded =
      RunInBrowser({"E", "DATA.BIN", "60", "20", "AD3"}, "DATA.BIN", data, kStamp);
  ASSERT_EQ(encoded.code, 0) << encoded.errors;
  ASSERT_EQ(encoded.outputs.size(), 1u);
  EXPECT_EQ(encoded.outputs[0].first, "DATA.XX");
  EXPECT_EQ(encoded.outputs[0].second, fake.Output());
  EXPECT_EQ(encoded.console, fake.fake.console);

  const BrowserRun decoded = RunInBrowser({"D", "DATA.XX"}, "DATA.XX", fake.Output(), kStamp);
  ASSERT_EQ(decoded.code, 0) << decoded.errors;
  ASSERT_EQ(decoded.outputs.size(), 1u);
  EXPECT_EQ(decoded.outputs[0].first, "DATA.BIN");
  EXPECT_EQ(decoded.outputs[0].second, data);
  EXPECT_EQ(decoded.stamps[0] >> 16, kStamp >> 16) << "the headers' date";
}

TEST(BrowserPlatform, KeepsTheUsersFilesAndHasNoFolders) {
  const std::string data = "hello from the page\r\n";
  const EncodeRun fake = EncodeInProcess("HELLO.TXT", data, kStamp);
  ASSERT_EQ(fake.code, 0);
  // The text given under the name of the file it holds: the output would replace it.
  const BrowserRun same = RunInBrowser({"D", "hello.txt"}, "HELLO.TXT", fake.Output(), kStamp, "Y");
  EXPECT_EQ(same.code, 16) << same.console;
  EXPECT_TRUE(same.outputs.empty());
  // A path names nothing in the page's one directory.
  const BrowserRun path = RunInBrowser({"D", "mail/HELLO.XX"}, "HELLO.XX", fake.Output(), kStamp);
  EXPECT_EQ(path.code, 1);
  EXPECT_TRUE(path.outputs.empty());
  // Nor does an encode replace the file it reads.
  const BrowserRun encode = RunInBrowser({"E", "HELLO.XX"}, "HELLO.XX", data, kStamp, "Y");
  EXPECT_EQ(encode.code, 8) << encode.console;
  EXPECT_TRUE(encode.outputs.empty());
}

// The later words of a decode name the other files given, read after the ones before
// as one text; a word with a folder in it, or that names no file given, is passed over
// with its line, for the page holds no folders.
TEST(BrowserPlatform, ReadsTheLaterWordsOfADecodeAsOneText) {
  const std::string data = test_support::RandomBytes(6'000, 36);
  const EncodeRun fake = EncodeInProcess("DATA.BIN", data, kStamp, {"60", "10"});
  ASSERT_EQ(fake.code, 0);
  const std::string xx = fake.Output();
  const size_t third = xx.size() / 3;
  const GivenFiles parts = {{"A.EML", xx.substr(0, third)},
                            {"B.EML", xx.substr(third, third)},
                            {"C.EML", xx.substr(2 * third)}};
  const BrowserRun run =
      RunInBrowser({"D", "A.EML", "B.EML", "mail/C.EML", "c.eml", "C.EML"}, parts, kStamp);
  EXPECT_EQ(run.code, 0) << run.console << run.errors;
  ASSERT_EQ(run.outputs.size(), 1u);
  EXPECT_EQ(run.outputs[0].first, "DATA.BIN");
  EXPECT_TRUE(run.outputs[0].second == data);
  EXPECT_EQ(run.errors,
            "qv27: mail/C.EML names no file; not read\nqv27: c.eml names no file; not read\n");
}

}  // namespace
}  // namespace qv27
