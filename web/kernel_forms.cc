// The kernel table of the WebAssembly build: its vector forms give the portable forms'
// answers on the same inputs. Run under node by the suite; prints each kernel checked
// and exits 1 at the first difference.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/kernels.h"

namespace {

using qv27::CpuLevel;
using qv27::KernelTable;

// Shared by both comparisons and main: the closing message and the exit code depend on whether it
// is still zero.
int failures = 0;

// The short circuit leaves the count alone when the answers agree. Only the first ten differences
// are printed, but later ones are still counted and the trials go on.
void Check(bool same, const char* kernel, const std::string& what) {
  if (!same && failures++ < 10) std::printf("DIFFERS: %s on %s\n", kernel, what.c_str());
}

// Texts of a few letters, so that near misses and repeated first bytes are common, with
// line ends, 'F' and header-like lines for the plain-text line search.
std::string RandomText(std::mt19937& random, size_t size) {
  static const char kLetters[] = "*QV27011:x\nF\rFrom: a\n";
  std::string text(size, ' ');
  // The size less one leaves out the literal's ending NUL, so no text holds a zero byte.
  for (char& c : text) c = kLetters[random() % (sizeof kLetters - 1)];
  return text;
}

void CompareSearches(const KernelTable& plain, const KernelTable& fast, std::mt19937& random) {
  const std::vector<std::string> patterns = {"*QV2701", "\n\n", "QV", "x", "\nFrom "};
  for (int trial = 0; trial < 20000; ++trial) {
    const std::string text = RandomText(random, random() % 700);
    const std::string& pattern = patterns[trial % patterns.size()];
    // The shorter lengths leave real text beyond the end given, so a form that reports a match
    // reaching past it is found out. A text of 699 bytes is searched at 699, 349 and 524; an empty
    // one at 0 each time.
    for (size_t length : {text.size(), text.size() / 2, text.size() * 3 / 4}) {
      const std::string what =
          "trial " + std::to_string(trial) + " length " + std::to_string(length);
      Check(plain.find_text(text.data(), length, pattern) ==
                fast.find_text(text.data(), length, pattern),
            "find_text", what);
      Check(plain.find_paired_text(text.data(), length, pattern) ==
                fast.find_paired_text(text.data(), length, pattern),
            "find_paired_text", what);
      Check(plain.find_plain_line_start(text.data(), length) ==
                fast.find_plain_line_start(text.data(), length),
            "find_plain_line_start", what);
    }
  }
}

void CompareCodecAndSums(const KernelTable& plain, const KernelTable& fast, std::mt19937& random) {
  for (int trial = 0; trial < 2000; ++trial) {
    const size_t size = random() % 400;
    std::vector<uint8_t> data(size + 3);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    const std::string what = "trial " + std::to_string(trial);
    // Only whole groups are encoded: a size of 200 gives 66 groups and 264 characters. The two
    // bytes left over still count in the sums below, which take the full size.
    const size_t groups = size / 3;
    std::string a(groups * 4, '\0'), b(groups * 4, '\0');
    plain.encode_groups(data.data(), groups, a.data());
    fast.encode_groups(data.data(), groups, b.data());
    Check(a == b, "encode_groups", what);
    Check(plain.crc_update(0, data.data(), size) == fast.crc_update(0, data.data(), size),
          "crc_update", what);
    Check(plain.crc32_update(0, data.data(), size) == fast.crc32_update(0, data.data(), size),
          "crc32_update", what);
    // Both destinations start with the same nonzero bytes, so a form that ignored what was already
    // there would differ from one that used it.
    std::vector<uint8_t> x(size, 7), y(size, 7);
    const auto c = static_cast<uint8_t>(random());
    plain.multiply_add(c, data.data(), x.data(), size);
    fast.multiply_add(c, data.data(), y.data(), size);
    Check(x == y, "multiply_add", what);
  }
}

}  // namespace

int main() {
  const KernelTable plain = qv27::KernelsFor(CpuLevel::kPortable);
  const KernelTable fast = qv27::KernelsFor(qv27::DetectedLevel());
  std::printf("forms: %s against %s\n", std::string(qv27::LevelName(fast.level)).c_str(),
              std::string(qv27::LevelName(plain.level)).c_str());
  // Without this check a build that fell back to the portable table would be compared with itself
  // and pass.
  if (fast.level != CpuLevel::kSimd128 || fast.find_text == plain.find_text) {
    std::printf("DIFFERS: the table holds no vector forms\n");
    return 1;
  }
  // The fixed seed makes each run repeat the same inputs, so a printed trial number can be found
  // again. Both comparisons draw from this one generator: changing the draws or the order of the
  // calls changes the inputs that follow.
  std::mt19937 random(36);
  CompareSearches(plain, fast, random);
  CompareCodecAndSums(plain, fast, random);
  std::printf("%s\n", failures == 0 ? "same answers" : "answers differ");
  return failures == 0 ? 0 : 1;
}
