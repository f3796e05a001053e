// A block's lines are its own, on the real binary: a data line that lost a character
// to a byte outside the alphabet is not completed from the end marker or the next
// header, even where the bytes read that way would pass the block's checksum.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/decode_cases.h"
#include "support/decode_wrap.h"
#include "support/encode_check.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

constexpr std::string_view kAlphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string XxOf(const std::string& bytes) {
  std::string text;
  for (size_t p = 0; p + 2 < bytes.size(); p += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[p]) << 16 |
                       static_cast<unsigned char>(bytes[p + 1]) << 8 |
                       static_cast<unsigned char>(bytes[p + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(v >> shift) & 63];
  }
  return text;
}

std::string BytesOf(const std::string& text) {
  std::string bytes;
  for (size_t p = 0; p + 3 < text.size(); p += 4) {
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 6 | static_cast<unsigned>(kAlphabet.find(text[p + k]));
    for (int shift = 16; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
  }
  return bytes;
}

// The block at [from, from + count) of data (a whole number of groups), its
// character lost moved to the end and borrowed standing there, read back.
std::string ReadShort(const std::string& data, size_t from, size_t count, size_t lost,
                      char borrowed) {
  std::string text = XxOf(data.substr(from, count));
  text.erase(lost, 1);
  return BytesOf(text + borrowed);
}

// data with its last three bytes chosen so that the block at [from, from + count),
// read with character `lost` missing and `borrowed` behind its last, passes its
// checksum with other bytes: what a reader that goes on past the block's own lines
// would accept.
std::string Colliding(std::string data, size_t from, size_t count, size_t lost, char borrowed) {
  // The groups before the lost character's read alike, and a checksum without a
  // start value is the same for both with them or without them: only the tail counts.
  const size_t skip = lost / 4 * 3;
  for (uint32_t v = 0; v < (1U << 24); ++v) {
    for (int k = 0; k < 3; ++k) data[from + count - 3 + k] = static_cast<char>(v >> (8 * k));
    const std::string tail = data.substr(from + skip, count - skip);
    const std::string read = ReadShort(data, from + skip, count - skip, lost % 4, borrowed);
    if (read != tail && PlainRemainder(read) == PlainRemainder(tail)) return data;
  }
  ADD_FAILURE() << "no colliding data";
  return data;
}

struct Encoded {
  std::string xx;
  std::vector<size_t> headers;  // offsets of the data blocks' headers
};

Encoded EncodeR(const std::string& data, const Names& layout) {
  ScratchDir dir;
  WriteFile(dir / "R.BIN", data);
  SetLocalMtime(dir / "R.BIN", 2004, 3, 5);
  Names args = {"E", "R.BIN"};
  args.insert(args.end(), layout.begin(), layout.end());
  EXPECT_EQ(RunQv27(dir.path(), args).exit_code, 0);
  Encoded e{ReadFile(dir / "R.XX"), {}};
  for (size_t at = e.xx.find("*QV2701"); at != std::string::npos;
       at = e.xx.find("*QV2701", at + 1)) {
    e.headers.push_back(at);
  }
  return e;
}

// Character k of the data of the block whose header is at `header` turned into 0xBC, a
// byte outside the alphabet; the data lines are `columns` wide.
void LoseCharacter(std::string& xx, size_t header, size_t k, size_t columns) {
  const size_t line = xx.find('\n', header) + 1 + (k / columns) * (columns + 2);
  xx[line + k % columns] = '\xBC';
}

// The file's two blocks at 60 x 10: 405 and 57 bytes, the last one's 76 characters
// in lines of 60 and 16. Character 64 (the fifth of the last line) is lost.
constexpr size_t kSize = 462, kLastFrom = 405, kLastCount = 57, kLost = 64;

TEST(BlockLines, AShortLastLineIsNotCompletedFromTheEndMarker) {
  const Names layout = {"60", "10"};
  // The end marker's first alphabet character is the E of END.
  const std::string data = Colliding(RandomBytes(kSize, 31), kLastFrom, kLastCount, kLost, 'E');
  Encoded e = EncodeR(data, layout);
  ASSERT_EQ(e.headers.size(), 2u);
  LoseCharacter(e.xx, e.headers[1], kLost, 60);
  ScratchDir dir;
  WriteFile(dir / "R.XX", e.xx);
  RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
  EXPECT_EQ(r.exit_code, 21) << r.out;
  EXPECT_EQ(r.err, "qv27: CRC FAILURE ---> BLOCK 2\nqv27: FILE ERASED ---> R.BIN\n");
  EXPECT_EQ(ListDir(dir.path()), Names{"R.XX"});
}

// With a recovery block behind it, the block that lost a character is rebuilt whole.
TEST(BlockLines, AShortLastLineBeforeARecoveryBlockIsRebuilt) {
  const std::string data = Colliding(RandomBytes(kSize, 32), kLastFrom, kLastCount, kLost, 'E');
  Encoded e = EncodeR(data, {"60", "10", "R1"});
  ASSERT_EQ(e.headers.size(), 2u);
  LoseCharacter(e.xx, e.headers[1], kLost, 60);
  ScratchDir dir;
  WriteFile(dir / "R.XX", e.xx);
  RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, kChecked + DecodeProgress(2) + "\r\n  BLOCK 2 REBUILT FROM RECOVERY BLOCKS\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ListDir(dir.path()), (Names{"R.BIN", "R.XX"}));
  EXPECT_TRUE(ReadFile(dir / "R.BIN") == data);
}

// The second block with its header line cut into four pieces of 15 characters, as a
// narrow terminal leaves it.
std::string CutHeader(const std::string& block) {
  std::string out;
  for (size_t at = 0; at < 60; at += 15) out += block.substr(at, 15) + "\r\n";
  return out + block.substr(62);
}

// A block whose end marker is lost too ends at the next header's line: in a reply
// that quotes the blocks at two levels, the B of that line's "Bob> AE> " is not read
// in the lost character's place, also when that header is cut in pieces (it is kept
// where its last piece ends, so its first pieces stand inside the block's reach).
TEST(BlockLines, AShortLastLineIsNotCompletedFromTheNextHeadersLine) {
  // Block 1 carries 405 bytes in 9 lines of 60; character 500 is on its last line.
  constexpr size_t kFirstLost = 500;
  const std::string data = Colliding(RandomBytes(kSize, 33), 0, 405, kFirstLost, 'B');
  Encoded e = EncodeR(data, {"60", "10"});
  ASSERT_EQ(e.headers.size(), 2u);
  LoseCharacter(e.xx, e.headers[0], kFirstLost, 60);
  std::string first = e.xx.substr(0, e.headers[1]);
  first.erase(first.find("*****", e.headers[0]));
  const std::string second = e.xx.substr(e.headers[1]);
  for (const std::string& next : {second, CutHeader(second)}) {
    SCOPED_TRACE(next.substr(0, 20));
    ScratchDir dir;
    WriteFile(dir / "R.XX", Quoted(first, "AE> ") + Quoted(next, "Bob> AE> "));
    RunResult r = RunQv27(dir.path(), {"D", "R.XX"});
    EXPECT_EQ(r.exit_code, 21) << r.out;
    EXPECT_EQ(r.err, "qv27: CRC FAILURE ---> BLOCK 1\nqv27: FILE ERASED ---> R.BIN\n");
    EXPECT_EQ(ListDir(dir.path()), Names{"R.XX"});
  }
}

}  // namespace
}  // namespace qv27::test_support
