// Every form of the base64 sweep in the kernel table against the portable one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "base/base64.h"
#include "core/kernels.h"
#include "support/base64_sweep.h"
#include "support/cpu_levels.h"

namespace qv27 {
namespace {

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
    const Base64Swept want = Base64SweepWith(Base64SweepPortable, text, start, 0);
    for (const CpuLevel level : test_support::RunnableLevels()) {
      for (const size_t room : {size_t{0}, size_t{2048}, size_t{100000}}) {
        ASSERT_EQ(Base64SweepWith(KernelsFor(level).base64_sweep, text, start, room), want)
            << "trial " << trial << ", " << LevelName(level) << ", room " << room;
      }
    }
  }
}

}  // namespace
}  // namespace qv27
