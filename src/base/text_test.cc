// The byte search, conversions and text edits.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/search.h"

namespace qv27 {
namespace {

// The sample holds 64 distinct bytes, so each expected position can be counted off directly.
TEST(ScanByte, FirstPositionAmongTheFirstCountBytes) {
  const char* a = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(ScanByte(a, 64, '0'), 3);
  EXPECT_EQ(ScanByte(a, 64, '+'), 1);
  EXPECT_EQ(ScanByte(a, 64, 'z'), 64);
  EXPECT_EQ(ScanByte(a, 64, '*'), 0);
  EXPECT_EQ(ScanByte(a, 0, '+'), 0);
  // 'z' is byte 64, so a count of 63 must end the search just short of it.
  EXPECT_EQ(ScanByte(a, 63, 'z'), 0);
  // A zero byte is data and does not end the run; 0xFF must match as an unsigned value.
  EXPECT_EQ(ScanByte("ab\0c\xff", 5, 0), 3);
  EXPECT_EQ(ScanByte("ab\0c\xff", 5, 0xFF), 5);
  EXPECT_EQ(ScanByte("xyxy", 4, 'y'), 2);
}

TEST(TextToLong, NumbersAndNotNumbers) {
  struct Case {
    std::string chars;
    int32_t value;
  };
  // Limits stand on both sides of the edge: 2147483647 is read and 2147483648 is not, while eight
  // hex digits may fill all 32 bits, so "$FFFFFFFF" is -1.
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
    // The brackets make blanks and an empty text visible in a failure message.
    SCOPED_TRACE("[" + c.chars + "]");
    EXPECT_EQ(TextToLong(c.chars.data(), static_cast<uint8_t>(c.chars.size())), c.value);
  }
  // Pins the bit pattern of the value: 0xBDC5CA39 is 3183856185, and less 2^32 that is
  // -1111111111.
  EXPECT_EQ(kNotANumber, static_cast<int32_t>(0xBDC5CA39u));
  // Only count characters are read.
  EXPECT_EQ(TextToLong("12345", 2), 12);
  // The blank just past the count would turn the result into kNotANumber if it were read, as the
  // "12 " row shows.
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
  // A width of 200 is held to 12, so the result equals the one for width 12.
  EXPECT_EQ(LongToText(42, 200), std::string(10, ' ') + "42");
}

TEST(TextEdits, UpperTextAndReplaceChar) {
  EXPECT_EQ(UpperText("myfile.zip"), "MYFILE.ZIP");
  // The characters on either side of the letter ranges, '`', '{', '@' and '[', catch a range test
  // that is off by one.
  EXPECT_EQ(UpperText("az`{@[AZ09!"), "AZ`{@[AZ09!");
  // Bytes above 0x7F stay as they are, whether char is signed or not.
  EXPECT_EQ(UpperText("\xe4\xe9\xff\x80"), "\xe4\xe9\xff\x80");
  EXPECT_EQ(UpperText(""), "");
  EXPECT_EQ(ReplaceChar("    5", ' ', '0'), "00005");
  // Together the two functions give a zero-filled number: "   999" becomes "000999".
  EXPECT_EQ(ReplaceChar(LongToText(999, 6), ' ', '0'), "000999");
  EXPECT_EQ(ReplaceChar("MYFILE", '*', ':'), "MYFILE");
  EXPECT_EQ(ReplaceChar("***** END *****", '*', '!'), "!!!!! END !!!!!");
  EXPECT_EQ(ReplaceChar("a*b", '*', '*'), "a*b");
}

// Several rows sit on an edge: the second before 1970, a leap day in a year divisible by 400, and
// the step from four to five year digits. The year before 1 is 0, so "-0001" ends one second
// before year 0 starts. The 64-bit limits show that no step of the date arithmetic overflows.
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
  // The seconds are added to the message because the loop sets no trace to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(UtcText(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace qv27
