// The searches, conversions, text edits and the yes/no question.
#include "base/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/search.h"
#include "core/console.h"
#include "core/kernels.h"
#include "core/state.h"
#include "format/codec.h"
#include "format/tables.h"
#include "platform/fake_platform.h"

namespace qv27 {
namespace {

TEST(ScanByte, FirstPositionAmongTheFirstCountBytes) {
  const char* a = XxAlphabet.data();
  EXPECT_EQ(ScanByte(a, 64, '0'), 3);
  EXPECT_EQ(ScanByte(a, 64, '+'), 1);
  EXPECT_EQ(ScanByte(a, 64, 'z'), 64);
  EXPECT_EQ(ScanByte(a, 64, '*'), 0);
  EXPECT_EQ(ScanByte(a, 0, '+'), 0);
  EXPECT_EQ(ScanByte(a, 63, 'z'), 0);
  EXPECT_EQ(ScanByte("ab\0c\xff", 5, 0), 3);
  EXPECT_EQ(ScanByte("ab\0c\xff", 5, 0xFF), 5);
  EXPECT_EQ(ScanByte("xyxy", 4, 'y'), 2);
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

TEST(FindText, WholeTablesAsTheParsersUseThem) {
  EXPECT_EQ(FindText(CountTable.data(), 800, "200|"), 797);
  EXPECT_EQ(FindText(CountTable.data(), 799, "200|"), 0);
  EXPECT_EQ(FindText(TwoDigitTable.data(), 303, "100"), 301);
  EXPECT_EQ(FindText(TwoDigitTable.data(), 302, "100"), 0);
}

TEST(TextToLong, NumbersAndNotNumbers) {
  struct Case {
    std::string chars;
    int32_t value;
  };
  const Case cases[] = {
      {"000123", 123},
      {"  42", 42},
      {"-00001", -1},
      {"$0001F", 31},
      {"$ff", 255},
      {"-$10", -16},
      {"+7", 7},
      {" -5", -5},
      {"000000", 0},
      {"999999", 999999},
      {" 65535", 65535},
      {"00032", 32},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$000000001", 1},  // leading zeros are not significant digits
      {"12 ", kNotANumber},
      {"1A", kNotANumber},
      {"12-45", kNotANumber},
      {"      ", kNotANumber},
      {"", kNotANumber},
      {"+", kNotANumber},
      {"-", kNotANumber},
      {"$", kNotANumber},
      {"-$", kNotANumber},
      {"- 5", kNotANumber},
      {"\t5", kNotANumber},
      {"$G", kNotANumber},
      {"$ 1", kNotANumber},
      {"+-1", kNotANumber},
      {"2147483648", kNotANumber},
      {"-2147483648", kNotANumber},
      {"99999999999999999999", kNotANumber},
      {"$100000000", kNotANumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.chars + "]");
    EXPECT_EQ(TextToLong(c.chars.data(), static_cast<uint8_t>(c.chars.size())), c.value);
  }
  EXPECT_EQ(kNotANumber, static_cast<int32_t>(0xBDC5CA39u));
  // Only count characters are read.
  EXPECT_EQ(TextToLong("12345", 2), 12);
  EXPECT_EQ(TextToLong("12 45", 2), 12);
  EXPECT_EQ(TextToLong("1", 0), kNotANumber);
}

TEST(LongToText, RightAlignedAndNeverCut) {
  EXPECT_EQ(LongToText(5, 5), "    5");
  EXPECT_EQ(LongToText(65535, 5), "65535");
  EXPECT_EQ(LongToText(999999, 5), "999999");
  EXPECT_EQ(LongToText(999, 6), "   999");
  EXPECT_EQ(LongToText(-7, 3), " -7");
  EXPECT_EQ(LongToText(0, 0), "0");
  EXPECT_EQ(LongToText(-2147483647, 0), "-2147483647");
  EXPECT_EQ(LongToText(42, 12), std::string(10, ' ') + "42");
  EXPECT_EQ(LongToText(42, 200), std::string(10, ' ') + "42");
}

TEST(TextEdits, UpperTextAndReplaceChar) {
  EXPECT_EQ(UpperText("myfile.zip"), "MYFILE.ZIP");
  EXPECT_EQ(UpperText("az`{@[AZ09!"), "AZ`{@[AZ09!");
  EXPECT_EQ(UpperText("\xe4\xe9\xff\x80"), "\xe4\xe9\xff\x80");
  EXPECT_EQ(UpperText(""), "");
  EXPECT_EQ(ReplaceChar("    5", ' ', '0'), "00005");
  EXPECT_EQ(ReplaceChar(LongToText(999, 6), ' ', '0'), "000999");
  EXPECT_EQ(ReplaceChar("MYFILE", '*', ':'), "MYFILE");
  EXPECT_EQ(ReplaceChar("***** END *****", '*', '!'), "!!!!! END !!!!!");
  EXPECT_EQ(ReplaceChar("a*b", '*', '*'), "a*b");
}

TEST(UtcText, DatesOfTheProlepticCalendarForAnyMoment) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00 UTC"},
      {-1, "1969-12-31 23:59:59 UTC"},
      {951782400, "2000-02-29 00:00:00 UTC"},
      {INT32_MAX, "2038-01-19 03:14:07 UTC"},
      {INT32_MIN, "1901-12-13 20:45:52 UTC"},
      {15032385535, "2446-05-10 22:38:55 UTC"},
      {253402300799, "9999-12-31 23:59:59 UTC"},
      {253402300800, "10000-01-01 00:00:00 UTC"},
      {-62135596800, "0001-01-01 00:00:00 UTC"},
      {-62167219201, "-0001-12-31 23:59:59 UTC"},
      {INT64_MAX, "292277026596-12-04 15:30:07 UTC"},
      {INT64_MIN, "-292277022657-01-27 08:29:52 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(UtcText(c.seconds), c.text) << c.seconds;
}

class AskYesNoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePlatform(&fake_);
    ResetState();
  }
  FakePlatform fake_;
};

TEST_F(AskYesNoTest, AnswersAndEndOfInput) {
  struct Case {
    bool terminal;
    std::string typed_ahead, keys;
    bool answer;
    size_t keys_left;
    bool ended = false;  // nobody answered: the input ended first
  };
  const Case cases[] = {
      {true, "", "xqy", true, 0},
      {true, "", "Y", true, 0},
      {true, "", "n", false, 0},
      {true, "", "N", false, 0},
      {true, "", std::string("\0yn", 3), true, 1},  // a key without a code
      {true, "", "nY", false, 1},
      // Keys typed before the question are dropped, even a Y or an N.
      {true, "y", "n", false, 0},
      {true, "nnn", "xY", true, 0},
      {true, "y", "", false, 0, true},
      // End of input is N: the question never hangs and never says yes.
      {true, "", "", false, 0, true},
      {true, "", "xq", false, 0, true},
      // Not a terminal: nothing is flushed, bytes are taken in order.
      {false, "y", "", true, 0},
      {false, "x\nY", "n", true, 1},
      {false, "n", "y", false, 1},
      {false, "", "", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal " : "pipe ") + "[" + c.typed_ahead + "][" +
                 c.keys + "]");
    fake_.terminal = c.terminal;
    fake_.typed_ahead.assign(c.typed_ahead.begin(), c.typed_ahead.end());
    fake_.keys.assign(c.keys.begin(), c.keys.end());
    fake_.console.clear();
    bool ended = !c.ended;
    EXPECT_EQ(AskYesNo(&ended), c.answer);
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(fake_.typed_ahead.size() + fake_.keys.size(), c.keys_left);
    EXPECT_EQ(fake_.console, "") << "the question writes nothing";
  }
}

}  // namespace
}  // namespace qv27
