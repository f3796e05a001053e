// Every form of the codec's kernels, as the kernel table picks them and each alone,
// against the reference forms.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "format/codec.h"
#include "support/cpu_levels.h"

namespace qv27 {
namespace {

std::string Encoded(const std::string& bytes, void (*encode)(const uint8_t*, size_t, char*)) {
  std::string text(bytes.size() / 3 * 4, '?');
  encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() / 3, text.data());
  return text;
}

std::string Decoded(const char* group) {
  Triplet t = DecodeGroup(group[0], group[1], group[2], group[3]);
  return std::string(reinterpret_cast<const char*>(t.b), 3);
}

TEST(Codec, EncodesTheWorkedExamples) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {std::string("hello\0", 6), "O4JgP4w+"}, {"abc", "MK7X"},
      {std::string(3, '\0'), "++++"},          {"\xFF\xFF\xFF", "zzzz"},
      {std::string("A\0\0", 3), "EE++"},       {std::string("AB\0", 3), "EI6+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Encoded(c.bytes, EncodeGroups), c.text);
    EXPECT_EQ(Encoded(c.bytes, EncodeGroupsReference), c.text);
    Group g = EncodeTriplet(static_cast<uint8_t>(c.bytes[0]), static_cast<uint8_t>(c.bytes[1]),
                            static_cast<uint8_t>(c.bytes[2]));
    EXPECT_EQ(std::string(g.c, 4), c.text.substr(0, 4));
  }
  EXPECT_EQ(Decoded("MK7X"), "abc");
  EXPECT_EQ(Decoded("EE++"), std::string("A\0\0", 3));
  EXPECT_EQ(Decoded("zzzz"), "\xFF\xFF\xFF");
}

TEST(Codec, CharactersOutsideTheAlphabetAreSkippedInEveryPlace) {
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    if (IsXxChar(static_cast<uint8_t>(code))) continue;
    SCOPED_TRACE(code);
    // DecodeGroup itself gives such a character the value 0.
    EXPECT_EQ(Decoded(std::string({'z', c, c, c}).c_str()), Decoded("z+++"));
    EXPECT_EQ(Decoded(std::string({c, 'z', 'z', 'z'}).c_str()), Decoded("+zzz"));
    // Inside a block's text it is no data at all, wherever it stands in a group, also
    // where the fast forms take four groups at once.
    const std::string groups = "O4JgP4w+MK7Xzzzz";
    const std::string expected = std::string("hello\0abc\xFF\xFF\xFF", 12);
    for (size_t at = 0; at <= groups.size(); ++at) {
      std::string text = groups;
      text.insert(at, 1, c);
      for (auto decode : {DecodeBlockText, DecodeBlockTextPortable, DecodeBlockTextReference}) {
        std::vector<uint8_t> out(12);
        size_t pos = 0, produced = 0;
        EXPECT_TRUE(decode(reinterpret_cast<const uint8_t*>(text.data()), &pos, text.size(), 16,
                           out.data(), &produced));
        EXPECT_EQ(pos, at == groups.size() ? groups.size() : text.size()) << at;
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(produced)), expected)
            << at;
      }
    }
  }
}

TEST(Codec, FastEncodingAgreesWithTheReference) {
  std::mt19937 rng(4);
  for (size_t groups = 0; groups <= 700; ++groups) {
    // Exact sizes, so that the sanitizers catch a read or write past either end.
    std::vector<uint8_t> in(3 * groups);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    std::vector<char> fast(4 * groups), reference(4 * groups);
    EncodeGroups(in.data(), groups, fast.data());
    EncodeGroupsReference(in.data(), groups, reference.data());
    ASSERT_EQ(fast, reference) << groups << " groups";
    std::vector<char> portable(4 * groups);
    EncodeGroupsPortable(in.data(), groups, portable.data());
    ASSERT_EQ(portable, reference) << groups << " groups, without vector instructions";
  }
}

struct Outcome {
  bool complete;
  size_t pos, produced;
  std::vector<uint8_t> out;  // the whole output buffer, bytes past the result included
  bool operator==(const Outcome&) const = default;
};

using DecodeForm = bool (*)(const uint8_t*, size_t*, size_t, uint32_t, uint8_t*, size_t*);

Outcome Run(DecodeForm decode, const std::string& text, size_t start, uint32_t chars) {
  // The text in a buffer of its exact size: reading past its end is caught.
  std::vector<uint8_t> in(text.begin(), text.end());
  Outcome r{false, start, 0, std::vector<uint8_t>(text.size() + 8, 0xA5)};
  r.complete = decode(in.data(), &r.pos, in.size(), chars, r.out.data(), &r.produced);
  return r;
}

Outcome ExpectAllFormsAgree(const std::string& text, size_t start, uint32_t chars) {
  const Outcome reference = Run(DecodeBlockTextReference, text, start, chars);
  EXPECT_EQ(Run(DecodeBlockText, text, start, chars), reference);
  EXPECT_EQ(Run(DecodeBlockTextPortable, text, start, chars), reference);
  return reference;
}

TEST(DecodeBlockText, SkipsEveryCharacterOutsideTheAlphabetWhereverItStands) {
  const std::string hello("hello\0", 6);
  const struct {
    std::string text;
    uint32_t chars;
    bool complete;
    size_t pos;
    std::string bytes;
  } cases[] = {
      {"\r\nO4JgP4w+\r\n", 8, true, 10, hello},
      {"> O4JgP4w+\r\n", 8, true, 10, hello},  // a quoting prefix
      {"O4Jg\nP4w+\n", 8, true, 9, hello},     // LF line ends, lines re-cut
      {"O4JgP4w+", 5, true, 8, hello},         // stops once at least chars are taken
      {"MK7XMK7X", 0, true, 4, "abc"},         // always at least one group
      {"O4Jg-P4w+", 8, true, 8, Decoded("O4Jg") + Decoded("-P4w")},  // '-' is data
      {"M.K7X", 4, true, 5, "abc"},              // a '.' inside a group is skipped
      {"O4J\r\ngP4\r\nw+", 8, true, 12, hello},  // lines cut inside groups
      {"O4=\r\nJgP4w+", 8, true, 11, hello},     // a soft line break inside a group
      {"O4JgP4w", 8, false, 4, "hel"},           // ends inside a group
      {"O4Jg\r\n", 8, false, 6, "hel"},          // ends before chars are taken
      {"O4Jg\r\nP4", 8, false, 6, "hel"},        // the cut group starts at 6
      {"", 4, false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome r = ExpectAllFormsAgree(c.text, 0, c.chars);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(r.pos, c.pos);
    EXPECT_EQ(std::string(r.out.begin(), r.out.begin() + static_cast<long>(r.produced)), c.bytes);
  }
}

// A block's data lines as they may arrive: re-cut, quoted, with LF or CR LF ends,
// junk between groups, stray characters anywhere and a cut-off end.
std::string MangledText(std::mt19937& rng, uint32_t* chars) {
  std::vector<uint8_t> payload(3 * (rng() % 400));
  for (auto& b : payload) b = static_cast<uint8_t>(rng());
  std::string groups(payload.size() / 3 * 4, '?');
  EncodeGroups(payload.data(), payload.size() / 3, groups.data());
  *chars = static_cast<uint32_t>(groups.size());

  // Lines of any width, most of them cut inside groups.
  const size_t width = rng() % 2 ? 4 * (1 + rng() % 25) : 1 + rng() % 100;
  const bool crlf = rng() % 2;
  const bool quoted = rng() % 4 == 0;
  const unsigned junk = rng() % 4;  // how often junk stands between characters
  const unsigned stray = rng() % 3;
  std::string text = "\r\n";
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i % width == 0 && i != 0) text += crlf ? "\r\n" : "\n";
    if (i % width == 0 && quoted) text += "> ";
    if (junk != 0 && rng() % (32 * junk) == 0) {
      static const char kJunk[] = " \t.|,~\x80\xFF\x01*=";
      text.append(1 + rng() % 3, kJunk[rng() % (sizeof kJunk - 1)]);
    }
    text += groups[i];
  }
  if (stray != 0) {
    for (unsigned i = rng() % (4 * stray); i > 0; --i) {
      text.insert(text.begin() + static_cast<long>(rng() % (text.size() + 1)),
                  static_cast<char>(rng()));
    }
  }
  if (rng() % 3 == 0) text.resize(rng() % (text.size() + 1));
  return text;
}

TEST(DecodeBlockText, FastFormsAgreeWithTheReferenceOnMangledText) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 3000; ++trial) {
    uint32_t chars = 0;
    const std::string text = MangledText(rng, &chars);
    switch (rng() % 4) {
      case 0:
        chars = static_cast<uint32_t>(rng() % (text.size() + 40));
        break;
      case 1:
        chars += 4;
        break;  // more than the text holds
      default:
        break;
    }
    const size_t start = rng() % 4 == 0 ? rng() % (text.size() + 2) : 0;
    SCOPED_TRACE(testing::Message() << "trial " << trial << " chars " << chars);
    ExpectAllFormsAgree(text, start, chars);
    if (HasFailure()) return;
  }
}

TEST(DecodeBlockText, FastFormsAgreeWithTheReferenceOnRandomBytes) {
  std::mt19937 rng(6);
  for (int trial = 0; trial < 2000; ++trial) {
    std::string text(rng() % 300, '\0');
    // Mostly alphabet characters, so that long runs of groups occur.
    for (char& c : text) {
      c = rng() % 8 == 0 ? static_cast<char>(rng()) : XxAlphabet[rng() % 64];
    }
    const auto chars = static_cast<uint32_t>(rng() % (text.size() + 20));
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    ExpectAllFormsAgree(text, rng() % 3, chars);
    if (HasFailure()) return;
  }
}

// EncodeGroups and DecodeBlockText take the widest form the processor allows: each
// form, down to the portable one, gives the reference's results.
TEST(Codec, EveryInstructionSetGivesTheReferenceResults) {
  const test_support::RestoreCpuLevel restore;
  for (const CpuLevel level : test_support::RunnableLevels()) {
    UseCpuLevel(level);
    SCOPED_TRACE(LevelName(level));
    std::mt19937 rng(8);
    for (size_t groups = 0; groups <= 80; ++groups) {
      std::vector<uint8_t> in(3 * groups);  // exact sizes, as above
      for (auto& b : in) b = static_cast<uint8_t>(rng());
      std::vector<char> fast(4 * groups), reference(4 * groups);
      EncodeGroups(in.data(), groups, fast.data());
      EncodeGroupsReference(in.data(), groups, reference.data());
      ASSERT_EQ(fast, reference) << groups << " groups";
    }
    for (int trial = 0; trial < 400; ++trial) {
      uint32_t chars = 0;
      const std::string text = MangledText(rng, &chars);
      ExpectAllFormsAgree(text, 0, chars);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace qv27
