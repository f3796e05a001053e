// The real binary rebuilds files from the channels that change more than line ends
// and transfer encodings: quoting writers, signing, printing, news and wide text.
// Where a channel's own program is at hand (gpg, pr, recode, mpack, formail, fold,
// Python's email package), the test sends the block file through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/decode_binary.h"
#include "support/decode_wrap.h"
#include "support/test_util.h"

namespace qv27::testing {
namespace {

struct Sample {
  const char* name;
  size_t size;
  Names layout;
  char delimiter;
};

// Several sizes and layouts: one short block, three small ones, 100 x 200 with the
// '=' delimiter, 72 x 90 with '!'.
const Sample kSamples[] = {
    {"HELLO.TXT", 5, {}, '*'},
    {"SMALL.DAT", 1000, {"60", "10"}, '*'},
    {"WIDE.BIN", 60000, {"100", "200", "AD4"}, '='},
    {"MID.BIN", 20000, {"72", "90", "AD9"}, '!'},
};

// A text the decoder refuses: its exit code and how its standard output ends, and
// nothing left but the input.
struct Refusal {
  const char* what;
  std::string text;
  int code;
  std::string ending;
};

void ExpectRefused(const Refusal& c) {
  SCOPED_TRACE(c.what);
  ScratchDir dir;
  WriteFile(dir / "IN.XX", c.text);
  RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
  EXPECT_EQ(r.exit_code, c.code);
  ASSERT_GE(r.out.size(), c.ending.size());
  EXPECT_EQ(r.out.substr(r.out.size() - c.ending.size()), c.ending) << r.out;
  EXPECT_EQ(ListDir(dir.path()), Names{"IN.XX"});
}

std::string CrcFailure(int block, const std::string& name) {
  return "  CRC FAILURE ---> BLOCK " + std::to_string(block) + "\r\n  FILE ERASED ---> " + name +
         "\r\n";
}

// Every data line of block cut to width characters, as 80-byte records cut them.
std::string ShortLines(const std::string& block, size_t width) {
  std::string out;
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find('\n', at);
    end = end == std::string::npos ? block.size() : end + 1;
    std::string line = block.substr(at, end - at);
    if (at != 0 && line.size() > width + 2) line = line.substr(0, width) + "\r\n";
    out += line;
    at = end;
  }
  return out;
}

// Every header is found, however little text follows it, so the report names the
// block that is really damaged.
TEST(DecodeChannels, EveryHeaderIsFoundAndTheTrueFaultReported) {
  const Sample& s = kSamples[2];  // five blocks of 100 x 200
  const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2001, 2, 3, 8);
  const BlockText b = SplitBlocks(e.xx, s.delimiter);
  ASSERT_EQ(b.blocks.size(), 5u);
  BlockText short_lines = b;
  for (std::string& block : short_lines.blocks) block = ShortLines(block, 80);
  BlockText short_last = b;
  short_last.blocks[4] = ShortLines(short_last.blocks[4], 20);
  // Block 5's header as the last 60 bytes of the text, its data lost.
  const std::string last_header = b.lead + b.blocks[0] + b.blocks[1] + b.blocks[2] + b.blocks[3] +
                                  "> " + b.blocks[4].substr(0, 60);
  const Refusal cases[] = {
      {"every data line cut to 80 characters", short_lines.Joined(), 21, CrcFailure(1, s.name)},
      {"the last block's lines cut to 20", short_last.Joined(), 21, CrcFailure(5, s.name)},
      {"the last header ends the text", last_header, 21, CrcFailure(5, s.name)},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
}

}  // namespace
}  // namespace qv27::testing
