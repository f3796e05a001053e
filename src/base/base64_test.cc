#include "base/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "support/cpu_levels.h"

namespace qv27 {
namespace {

// Gathers what a sweep writes; offers room to write in place when asked to.
class Gathered final : public ByteSink {
 public:
  explicit Gathered(size_t room) : room_(room) {}
  void Put(const uint8_t* data, size_t count) override {
    text.append(reinterpret_cast<const char*>(data), count);
  }
  uint8_t* Room(size_t* count) override {
    if (room_ == 0) return ByteSink::Room(count);
    place_.assign(room_ + 32, 0);
    *count = room_;
    return place_.data();
  }
  std::string text;

 private:
  size_t room_;
  std::vector<uint8_t> place_;
};

struct Swept {
  std::string text;
  size_t taken;
  bool line_start;
  uint32_t bits, chars;
  bool operator==(const Swept&) const = default;
};

Swept SweepWith(Base64SweepFunction sweep, const std::string& text, Base64Group group,
                size_t room) {
  Gathered out(room);
  bool line_start = false;
  const size_t taken =
      sweep(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &group, &out, &line_start);
  return {out.text, taken, line_start, group.bits, group.chars};
}

std::string Encoded(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = 0;
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    for (size_t k = 0; k < 3; ++k) {
      v = v << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
    }
    for (size_t k = 0; k < 4; ++k) {
      out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

// Long bodies of whole lines of groups, with padding, blanks, bytes outside the
// alphabet (every one of the 256 turns up) and lines that stop the sweep, cut at every
// length: each form gives the portable one's bytes, length taken, line start and group
// at hand, from any group at hand, into its own staging and into the sink's room.
TEST(Base64Sweep, EveryFormGivesThePortableResults) {
  static const char* const kBits[] = {"\n",     "\r\n", "=",     "==",    "\nF",  "\nFrom ",
                                      "\nFrog", "\n-",  "\n--b", "\n#",   "\n\n", "\n\r",
                                      " ",      "\t",   "\nx",   "QQ=\n", "A\nB", "\xC3\xA9"};
  std::mt19937 rng(34);
  const test_support::RestoreCpuLevel restore;
  for (int trial = 0; trial < 300; ++trial) {
    std::string text;
    const size_t length = 1 + rng() % 20000;
    const int kind = trial % 3;  // few stops, many, or any bytes at all
    while (text.size() < length) {
      if (kind == 2 && rng() % 8 == 0) {
        text += static_cast<char>(rng() % 256);
      } else if (rng() % (kind == 0 ? 40 : 4) == 0) {
        text += kBits[rng() % (sizeof kBits / sizeof *kBits)];
      } else {
        std::string bytes(rng() % 80, '\0');
        for (char& c : bytes) c = static_cast<char>(rng() % 256);
        std::string line = Encoded(bytes);
        if (rng() % 2 == 0 && !line.empty()) line.resize(rng() % line.size());
        text += line + "\n";
      }
    }
    const Base64Group group{static_cast<uint32_t>(rng() % (1u << 18)), trial % 4u};
    const Base64Group start{group.bits & ((1u << (6 * group.chars)) - 1), group.chars};
    const Swept want = SweepWith(Base64SweepPortable, text, start, 0);
    for (const CpuLevel level : test_support::RunnableLevels()) {
      for (const size_t room : {size_t{0}, size_t{2048}, size_t{100000}}) {
        ASSERT_EQ(SweepWith(KernelsFor(level).base64_sweep, text, start, room), want)
            << "trial " << trial << ", " << LevelName(level) << ", room " << room;
      }
    }
  }
}

// The portable form's own rules, on short texts whose answer is known.
TEST(Base64Sweep, PortableFormDecodesGroupsAndStopsWhereTheRulesSay) {
  const struct {
    std::string text;
    Base64Group group;
    std::string decoded;
    size_t taken;
    bool line_start;
    uint32_t chars_left;
  } cases[] = {
      {"aGVsbG8=\n", {}, "hello", 9, true, 0},
      {"aGVs\r\nbG8 gd2\n", {}, "hello ", 14, true, 2},
      {"Zm9v\nYmFy", {}, "foobar", 9, false, 0},
      {"YQ==Yg==\n", {}, "ab", 9, true, 0},
      {"Y\x01Q\xFF=x\n", {}, "a", 7, true, 1},       // bytes outside the alphabet pass
      {"Vsbw==\n", {0x686, 2}, "helo", 7, true, 0},  // a group begun before ("aG")
      {"Zm9v\nFrom x", {}, "foo", 5, true, 0},
      {"Zm9v\nFrog\n", {}, "foo\x16\xba\x20", 10, true, 0},
      {"Zm9v\nFro", {}, "foo", 5, true, 0},  // too little of the line at hand to tell
      {"Zm9v\n--b\n", {}, "foo", 5, true, 0},
      {"Zm9v\n#! rnews 5\n", {}, "foo", 5, true, 0},
      {"Zm9v\n\nYmFy\n", {}, "foo", 5, true, 0},
      {"Zm9v\n\r\n", {}, "foo", 5, true, 0},
  };
  for (const auto& c : cases) {
    const Swept got = SweepWith(Base64SweepPortable, c.text, c.group, 0);
    EXPECT_EQ(got.text, c.decoded) << c.text;
    EXPECT_EQ(got.taken, c.taken) << c.text;
    EXPECT_EQ(got.line_start, c.line_start) << c.text;
    EXPECT_EQ(got.chars, c.chars_left) << c.text;
  }
}

}  // namespace
}  // namespace qv27
