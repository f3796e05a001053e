// Encoding with the real binary and checking what its decoding rebuilds, for the
// end-to-end decoding tests.
#ifndef QV27_TESTS_SUPPORT_DECODE_BINARY_H_
#define QV27_TESTS_SUPPORT_DECODE_BINARY_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "support/decode_cases.h"
#include "support/decode_wrap.h"
#include "support/test_util.h"

namespace qv27::test_support {

using Names = std::vector<std::string>;

inline time_t LocalMidnight(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The console of a decoding run of blocks blocks that ends normally.
inline std::string DecodeConsole(int blocks) { return kChecked + DecodeProgress(blocks) + "\r\n"; }

// A file the end-to-end decoding tests send through their channels: its name, size,
// encode layout words and the delimiter they choose.
struct Sample {
  const char* name;
  size_t size;
  Names layout;
  char delimiter;
};

// Several sizes and layouts: one short block, three small ones, 100 x 200 with the
// '=' delimiter, 72 x 90 with '!'.
inline const Sample kSamples[] = {
    {"HELLO.TXT", 5, {}, '*'},
    {"SMALL.DAT", 1000, {"60", "10"}, '*'},
    {"WIDE.BIN", 60000, {"100", "200", "AD4"}, '='},
    {"MID.BIN", 20000, {"72", "90", "AD9"}, '!'},
};

struct Encoded {
  std::string data, xx;
  int blocks;
};

// Encodes data as name with the given command-line tail, dated day.
inline Encoded EncodeBytesWithBinary(const std::string& name, const std::string& data,
                                     const Names& layout, int year, int month, int day) {
  ScratchDir dir;
  Encoded e{data, "", 0};
  WriteFile(dir / name, e.data);
  SetLocalMtime(dir / name, year, month, day, 17, 45, 12);
  Names args = {"E", name};
  args.insert(args.end(), layout.begin(), layout.end());
  RunResult r = RunQv27(dir.path(), args);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  e.xx = ReadFile(dir / (name.substr(0, name.find('.')) + ".XX"));
  e.blocks = static_cast<int>(SplitBlocks(e.xx, e.xx[4]).blocks.size());
  return e;
}

// Encodes size random bytes as name with the given command-line tail, dated day.
inline Encoded EncodeWithBinary(const std::string& name, size_t size, const Names& layout, int year,
                                int month, int day, uint32_t seed) {
  return EncodeBytesWithBinary(name, RandomBytes(size, seed), layout, year, month, day);
}

inline void ExpectBinaryDecodes(const std::string& text, const std::string& name, const Encoded& e,
                                time_t midnight) {
  ScratchDir dir;
  WriteFile(dir / "IN.XX", text);
  RunResult r = RunQv27(dir.path(), {"d", "in.xx"});
  ASSERT_EQ(r.exit_code, 0) << r.out.substr(0, 2000);
  EXPECT_EQ(r.out, DecodeConsole(e.blocks));
  EXPECT_EQ(r.err, "");
  Names expected = {"IN.XX", name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir.path()), expected);
  EXPECT_TRUE(ReadFile(dir / name) == e.data) << "the rebuilt bytes differ";
  EXPECT_EQ(Mtime(dir / name), midnight);
  EXPECT_EQ(ReadFile(dir / "IN.XX"), text);
}

}  // namespace qv27::test_support

#endif  // QV27_TESTS_SUPPORT_DECODE_BINARY_H_
