#include "base/quoted_printable.h"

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
  bool operator==(const Swept&) const = default;
};

Swept SweepWith(QpSweepFunction sweep, const std::string& text, uint8_t dash, size_t room) {
  Gathered out(room);
  bool line_start = false;
  const size_t taken =
      sweep(reinterpret_cast<const uint8_t*>(text.data()), text.size(), dash, &out, &line_start);
  return {out.text, taken, line_start};
}

// Long bodies thick with escapes, soft breaks, bad escapes and lines that stop the
// sweep, cut at every length: each form gives the reference's bytes, length taken and
// line start, into its own staging and into the sink's room alike.
TEST(QpSweep, EveryFormGivesTheReferenceResults) {
  static const char* const kBits[] = {
      "=41",  "=c3=A9", "=3D", "=\r\n",   "=\n",    "= \r\n", "=\t\n", "==", "=4", "=G1", "=\r",
      "\r\n", "\n",     "\nF", "\nFrom ", "\nFrog", "\n-",    "\n--b", "x",  " ",  "="};
  std::mt19937 rng(31);
  const test_support::RestoreCpuLevel restore;
  for (int trial = 0; trial < 200; ++trial) {
    std::string text;
    const size_t length = 1 + rng() % 20000;
    const bool few_stops = trial % 2 == 0;
    while (text.size() < length) {
      if (rng() % (few_stops ? 40 : 3) == 0) {
        text += kBits[rng() % (sizeof kBits / sizeof *kBits)];
      } else {
        text.append(rng() % 90, static_cast<char>('a' + rng() % 26));
      }
    }
    for (const uint8_t dash : {uint8_t{'-'}, uint8_t{'F'}}) {
      const Swept want = SweepWith(QpSweepReference, text, dash, 0);
      for (const CpuLevel level : test_support::RunnableLevels()) {
        for (const size_t room : {size_t{0}, size_t{2048}, size_t{100000}}) {
          ASSERT_EQ(SweepWith(KernelsFor(level).qp_sweep, text, dash, room), want)
              << "trial " << trial << ", " << LevelName(level) << ", room " << room << ", dash "
              << dash;
        }
      }
    }
  }
}

// The reference's own rules, on short texts whose answer is known.
TEST(QpSweep, ReferenceDecodesEscapesAndSoftBreaksAndStopsWhereTheRulesSay) {
  const struct {
    std::string text;
    std::string decoded;
    size_t taken;
    bool line_start;
  } cases[] = {
      {"caf=C3=A9 =3D x", "caf\xC3\xA9 = x", 15, false},
      {"soft=\nbreak=\r\nend", "softbreakend", 17, false},
      {"line\nnext\n", "line\nnext\n", 10, true},
      {"bad =G1 escape", "bad ", 4, false},
      {"blank after = \nx", "blank after ", 12, false},
      {"cut =4", "cut ", 4, false},
      {"a\nFrom x", "a\n", 2, true},
      {"a\nFrog x", "a\nFrog x", 8, false},
      {"a\nFro", "a\n", 2, true},  // too little of the line at hand to tell
      {"a\n--b\n", "a\n", 2, true},
      // An empty line before a line that may open a header block, or before the end.
      {"a\n\nSubject", "a\n", 2, true},
      {"a\r\n\r\nPath", "a\r\n", 3, true},
      {"a=\n\nnews", "a", 3, true},
      {"a\n\n", "a\n", 2, true},
      {"a\n\nPath x\n\nDate\n", "a\n\nPath x\n\nDate\n", 16, true},  // no header names
      {"a\r\n\r", "a\r\n", 3, true},
      {"a\n\nbye\n\r\nok\n\rx", "a\n\nbye\n\r\nok\n\rx", 14, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SweepWith(QpSweepReference, c.text, '-', 0),
              (Swept{c.decoded, c.taken, c.line_start}))
        << c.text;
  }
}

}  // namespace
}  // namespace qv27
