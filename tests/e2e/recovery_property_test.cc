// Recovery blocks under damage, with the real binary: seeded cases of varied names,
// sizes, layouts, delimiters and recovery words, each block file hit by up to R + 2
// damages (tests/support/block_damage.h). Every decode that exits 0 wrote the exact
// bytes, every failing one leaves nothing, and a file its genuine recovery blocks can
// mend is rebuilt. A failure names its seed and the damage dealt.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/block_damage.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

// Names with and without a record: DOS names, lower case that upper-cases to one, and
// names no DOS name can carry.
const char* const kNames[] = {"REC.BIN", "DATA", "notes.txt", "Holiday photo.jpg", "a.tar.gz"};

// The block file of data encoded as name with the words, in dir (left empty again).
std::string Encode(const ScratchDir& dir, const std::string& name, const std::string& data,
                   const std::vector<std::string>& words) {
  WriteFile(dir / name, data);
  SetLocalMtime(dir / name, 2026, 12, 24, 9, 30);
  std::vector<std::string> args = {"E", name};
  args.insert(args.end(), words.begin(), words.end());
  const RunResult r = RunQv27(dir.path(), args);
  std::string xx;
  for (const std::string& entry : ListDir(dir.path())) {
    if (entry != name) {
      xx = ReadFile(dir / entry);
      std::filesystem::remove(PathOf(dir / entry));
    }
  }
  std::filesystem::remove(PathOf(dir / name));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return xx;
}

// The shards run side by side; seed s is case s / kShards of shard s % kShards (the
// test's parameter), so that a failure's seed names the one shard to run again.
constexpr int kShards = 8;
constexpr int kCasesPerShard = 75;

class RecoveryProperty : public ::testing::TestWithParam<int> {};

TEST_P(RecoveryProperty, EveryExitZeroRebuildsTheExactBytes) {
  for (int c = 0; c < kCasesPerShard; ++c) {
    const uint32_t seed = static_cast<uint32_t>(c * kShards + GetParam());
    std::mt19937 random(seed);
    const Chooser choose = [&random](uint32_t bound) { return random() % bound; };
    const std::string name = kNames[choose(std::size(kNames))];
    const int columns = 60 + static_cast<int>(choose(41)), rows = 10 + static_cast<int>(choose(40));
    const int recovery = 1 + static_cast<int>(choose(9));
    const size_t block_bytes = static_cast<size_t>((rows - 1) * columns / 4 * 3);
    const size_t size = 1 + choose(static_cast<uint32_t>(block_bytes * (1 + choose(12))));
    std::vector<std::string> words = {std::to_string(columns), std::to_string(rows)};
    if (choose(3) == 0) words.push_back(std::string("AD").append(std::to_string(1 + choose(9))));
    words.push_back(std::string("R").append(std::to_string(recovery)));
    const std::string data = RandomBytes(size, seed);
    std::string trace =
        "seed " + std::to_string(seed) + ": " + name + ", " + std::to_string(size) + " bytes, E";
    for (const std::string& w : words) trace += " " + w;

    ScratchDir work;
    const std::string xx = Encode(work, name, data, words);
    ASSERT_FALSE(xx.empty()) << trace;
    // Another version: the same size, name and date, a few bytes edited.
    std::string edited;
    const auto foreign = [&]() {
      edited = data;
      const size_t at = choose(static_cast<uint32_t>(size));
      for (size_t k = at; k < std::min(size, at + 1 + choose(8)); ++k) edited[k] ^= 0x5A;
      return Encode(work, name, edited, words);
    };
    const DamagedText damaged = DamageBlocks(xx, recovery, foreign, choose);

    ScratchDir dir;
    WriteFile(dir / "IN.XX", damaged.text);
    const RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
    std::map<std::string, std::string> written;
    for (const std::string& entry : ListDir(dir.path())) {
      if (entry != "IN.XX") written[entry] = ReadFile(dir / entry);
    }
    const std::string verdict = DecodeVerdict(damaged, data, edited, r.exit_code, written);
    if (!verdict.empty()) {
      ADD_FAILURE() << trace << ": " << verdict << "\n"
                    << damaged.description << "\nconsole:" << r.out << "stderr:\n"
                    << r.err;
    }
    EXPECT_TRUE(ReadFile(dir / "IN.XX") == damaged.text) << trace << ": the input was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RecoveryProperty, ::testing::Range(0, kShards));

}  // namespace
}  // namespace qv27::test_support
