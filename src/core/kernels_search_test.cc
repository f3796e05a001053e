// The text kernels as the kernel table picks their forms, and each form alone: the fast
// searches (FindTextFast, and FindPairedText, which goes to the pair filter at once), on
// long runs where their wide filter works, answer exactly as FindText; the plain-text
// line search and the quoted-printable sweep answer as their plain forms.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "base/quoted_printable.h"
#include "base/search.h"
#include "core/kernels.h"
#include "format/tables.h"
#include "support/cpu_levels.h"
#include "support/qp_sweep.h"

namespace qv27 {
namespace {

TEST(FindTextFast, SameAnswerAsTheByteByByteSearch) {
  std::mt19937 random(31);
  // Texts made of the patterns' own bytes, so near misses of every kind turn up.
  const std::string bytes = "*QV27011:x";
  for (std::string pattern : {"*QV2701", "QV2701", ":QV2701", "ab"}) {
    for (int trial = 0; trial < 4000; ++trial) {
      std::string text(random() % 300, 'x');
      for (char& c : text) c = bytes[random() % bytes.size()];
      // Plant a whole pattern somewhere half the time, near the ends often.
      if (trial % 2 == 0 && text.size() >= pattern.size()) {
        size_t room = text.size() - pattern.size();
        size_t at = trial % 4 == 0 ? room - random() % std::min<size_t>(room + 1, 40)
                                   : random() % (room + 1);
        text.replace(at, pattern.size(), pattern);
      }
      for (size_t length : {text.size(), text.size() / 2, text.size() * 3 / 4}) {
        const uint16_t expected = FindText(text.data(), static_cast<uint16_t>(length), pattern);
        ASSERT_EQ(FindTextFast(text.data(), length, pattern), expected)
            << pattern << " in " << text.substr(0, length);
        ASSERT_EQ(FindPairedText(text.data(), length, pattern), expected)
            << pattern << " in " << text.substr(0, length) << ", by pairs";
      }
    }
  }
  // Short runs and patterns of a three-letter alphabet make partial matches and
  // repeated first bytes common.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string run(next() % 40, ' ');
    for (char& c : run) c = static_cast<char>('a' + next() % 3);
    std::string pattern(1 + next() % 4, ' ');
    for (char& c : pattern) c = static_cast<char>('a' + next() % 3);
    auto length = static_cast<uint16_t>(run.empty() ? 0 : next() % (run.size() + 1));
    const uint16_t expected = FindText(run.data(), length, pattern);
    ASSERT_EQ(FindTextFast(run.data(), length, pattern), expected)
        << run << " / " << length << " / " << pattern;
    ASSERT_EQ(FindPairedText(run.data(), length, pattern), expected)
        << run << " / " << length << " / " << pattern << ", by pairs";
  }
}

TEST(FindTextFast, MatchesAtEveryOffsetOfALongRun) {
  const std::string pattern = "*QV2701";
  for (size_t at = 0; at + pattern.size() <= 100; ++at) {
    std::string text(100, '*');
    text.replace(at, pattern.size(), pattern);
    for (size_t length = at + pattern.size() - 1; length <= 100; ++length) {
      ASSERT_EQ(FindTextFast(text.data(), length, pattern), length < at + 7 ? 0 : at + 1)
          << at << " " << length;
    }
  }
  // Beyond what a 16-bit length can reach.
  std::string big(100000, '-');
  big.replace(70000, 7, "*QV2701");
  EXPECT_EQ(FindTextFast(big.data(), big.size(), "*QV2701"), 70001u);
  EXPECT_EQ(FindTextFast(big.data(), 70006, "*QV2701"), 0u);
}

// The first byte is looked for alone while it is rare and together with the last byte
// once it is common, with 256-bit vectors where the processor has them: a long run
// whose first half holds it seldom and whose second half holds it often, with the
// pattern planted in either half or across their meeting.
TEST(FindTextFast, SameAnswerWhereTheFirstByteTurnsCommon) {
  const test_support::RestoreCpuLevel restore;
  std::mt19937 random(7);
  const std::string pattern = ":QV2701";
  std::string text(60000, 'x');
  for (size_t i = 0; i < text.size(); ++i) {
    const bool common = i >= 30000;
    if (random() % (common ? 4 : 3000) == 0) text[i] = ':';
    if (random() % 7 == 0) text[i] = "QV2701"[random() % 6];
  }
  for (const CpuLevel level : test_support::RunnableLevels()) {
    UseCpuLevel(level);
    for (size_t at : {100u, 20000u, 29997u, 30001u, 45000u, 59993u}) {
      std::string planted = text;
      planted.replace(at, pattern.size(), pattern);
      for (size_t from : {0u, 1u, 25000u, 31000u}) {
        for (size_t length : {planted.size() - from, at + 6 - std::min(at + 6, from)}) {
          const uint16_t expected =
              FindText(planted.data() + from, static_cast<uint16_t>(length), pattern);
          ASSERT_EQ(FindTextFast(planted.data() + from, length, pattern), expected)
              << "planted at " << at << ", searched from " << from << " for " << length << ", "
              << LevelName(level);
          ASSERT_EQ(FindPairedText(planted.data() + from, length, pattern), expected)
              << "planted at " << at << ", searched from " << from << " for " << length << ", "
              << LevelName(level) << ", by pairs";
        }
      }
    }
  }
}

// The plain-text line search of every instruction set answers as the plain one: runs
// of line ends, CRs, 'F' and the first letters of header names, so that near misses
// (an empty line before a line that opens no header block, a CR that no LF follows, an
// 'F' after no LF) are common, cut at many lengths so that the run ends inside an empty
// line and right after one.
TEST(FindPlainLineStart, EveryFormGivesThePlainAnswer) {
  const test_support::RestoreCpuLevel restore;
  std::mt19937 random(44);
  static const char* const kBits[] = {
      "\n", "\n", "\r", "F", "Path:", "subject :", "Date", "From", "Message-IDx:", "s", "x", " "};
  for (int trial = 0; trial < 3000; ++trial) {
    std::string text;
    const size_t size = random() % 400;
    const bool sparse = trial % 2 == 0;
    while (text.size() < size) {
      if (random() % (sparse ? 20 : 2) == 0) {
        text += kBits[random() % (sizeof kBits / sizeof *kBits)];
      } else {
        text += 'y';
      }
    }
    for (const CpuLevel level : test_support::RunnableLevels()) {
      for (size_t length : {text.size(), text.size() / 2, text.size() - text.size() / 5}) {
        ASSERT_EQ(KernelsFor(level).find_plain_line_start(text.data(), length),
                  FindPlainLineStart(text.data(), length))
            << LevelName(level) << ", trial " << trial << ", length " << length;
      }
    }
  }
  const std::string far(100, 'y');
  const struct {
    std::string text;
    size_t expected;
  } cases[] = {
      {far + "\nFrom", 101},
      {far + "\nF", 101},
      {far + "\n", 0},
      {far + "\n\nhello" + far, 0},            // an empty line before a line that opens none
      {far + "\n\nNews" + far + "\nF", 207},   // ... nor does a word like a header's name
      {far + "\n\nNewsgroups: a" + far, 101},  // ... but a header does
      {far + "\n\r\nPath: a" + far, 101},
      {far + "\n\nDATE \t:" + far, 101},
      {far + "\n\nMessage-ID", 101},  // too little of it at hand to tell
      {far + "\n\nReturn-Pa", 101},
      {far + "\n\nReceived  ", 101},
      {far + "\n\r\nhi\n\n\nhi" + far, 0},
      {far + "\n\n\nsubject:", 102},  // the second of two empty lines
      {far + "\n\n", 101},            // the text ends after the empty line
      {far + "\n\r\n", 101},
      {far + "\n\r", 101},  // cut after its CR
      {far + "\n\rx\n\rFrom" + far, 0},
      {std::string(63, 'y') + "\n\nFrom:" + far, 64},  // across a 64-byte step
      {"F\rF" + far, 0},
  };
  for (const auto& c : cases) {
    for (const CpuLevel level : test_support::RunnableLevels()) {
      EXPECT_EQ(KernelsFor(level).find_plain_line_start(c.text.data(), c.text.size()), c.expected)
          << LevelName(level) << " " << testing::PrintToString(c.text.substr(96, 24));
    }
  }
}

TEST(FindText, PositionsLengthRuleAndCase) {
  struct Case {
    std::string run;
    uint16_t length;
    std::string pattern;
    uint16_t position;
  };
  const std::string count8(CountTable.substr(0, 8));  // "--1|--2|"
  const std::string delimiters = "AD1AD2AD3AD4AD5AD6AD7AD8AD9";
  const Case cases[] = {
      {count8, 8, "2", 7},
      {count8, 8, count8, 1},
      {count8, 8, count8 + "-", 0},
      {count8, 8, "", 0},
      {count8, 8, "|", 4},
      {count8, 0, "-", 0},
      // A match must end inside the length.
      {"ABCDEF", 4, "DE", 0},
      {"ABCDEF", 5, "DE", 4},
      {"ABCDEF", 4, "D", 4},
      // Case-sensitive.
      {delimiters, 27, "ad1", 0},
      {delimiters, 27, "AD2", 4},
      {delimiters, 27, "AD9", 25},
      // No skipping after a partial match.
      {"AAAB", 4, "AAB", 2},
      {"ABABAC", 6, "ABAC", 3},
      {std::string("x\0y\0z", 5), 5, std::string("\0z", 2), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run.substr(0, c.length) + " / " + c.pattern);
    EXPECT_EQ(FindText(c.run.data(), c.length, c.pattern), c.position);
    EXPECT_EQ(FindTextFast(c.run.data(), c.length, c.pattern), c.position);
  }
}

TEST(FindText, NeverReadsPastTheLength) {
  // The run ends exactly at the end of its allocation: a read past it is an
  // overflow that the sanitizer build reports.
  for (uint16_t n : {1, 2, 3, 7}) {
    auto run = std::make_unique<char[]>(n);
    for (uint16_t i = 0; i < n; ++i) run[i] = 'A';
    EXPECT_EQ(FindText(run.get(), n, "AB"), 0);
    EXPECT_EQ(FindTextFast(run.get(), n, "AB"), 0u);
    EXPECT_EQ(FindText(run.get(), n, "A"), 1);
  }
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

}  // namespace
}  // namespace qv27
