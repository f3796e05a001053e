// The independent block-file reader notices a change of any single byte.
#include "support/encode_check.h"

#include <gtest/gtest.h>

namespace qv27::test_support {
namespace {

TEST(BlockFileReread, BitwiseRemainderGivesTheKnownChecksums) {
  // "a" gives its own value, 97, because eight bits never reach the divisor's top term. Strings
  // with zero bytes carry explicit lengths, since those zeros change the remainder.
  const std::pair<std::string, uint16_t> cases[] = {
      {"abc", 7908},
      {"123456789", 48879},
      {"a", 97},
      {std::string(3, '\0'), 0},
      {"\xFF\xFF\xFF", 57615},
      {std::string("hello\0", 6), 8423},
      {std::string("A\0\0", 3), 22757},
      {std::string("AB\0", 3), 6885},
  };
  for (const auto& [bytes, crc] : cases) EXPECT_EQ(PlainRemainder(bytes), crc) << bytes;
}

TEST(BlockFileReread, AcceptsTheHelloSampleAndNoticesAnyChangedByte) {
  const std::string sample =
      "\r\n\r\n*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n"
      "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n";
  // 4 bytes of lead-in, 62 of header line, 10 of data line and 33 of end marker with its line
  // ends.
  ASSERT_EQ(sample.size(), 109u);
  // Columns, rows and delimiter keep their defaults of 68, 85 and '*', which the sample's header
  // shows.
  ExpectedBlockFile want{"hello", "HELLO.TXT", "211293"};
  EXPECT_EQ(RereadBlockFile(sample, want), "");
  for (size_t k = 0; k < sample.size(); ++k) {
    std::string changed = sample;
    // '+' where the byte is not '+', so data characters change value too.
    changed[k] = changed[k] == '+' ? '-' : '+';
    EXPECT_NE(RereadBlockFile(changed, want), "") << "byte " << k;
  }
  // Length changes must be noticed too: an extra line end, then a missing last byte.
  EXPECT_NE(RereadBlockFile(sample + "\r\n", want), "");
  EXPECT_NE(RereadBlockFile(sample.substr(0, 108), want), "");
  want.delimiter = ':';
  EXPECT_NE(RereadBlockFile(sample, want), "");
}

TEST(BlockFileReread, ProgressLineRightAlignsBlockNumbers) {
  EXPECT_EQ(EncodeProgress(1), "\r\n ENCODING BLOCK :\r\n   1\r\n");
  // The heading takes 21 bytes, twelve numbers take 48 and the line end 2; the twelfth number
  // starts 44 bytes after the heading.
  EXPECT_EQ(EncodeProgress(12).size(), 21u + 48u + 2u);
  EXPECT_EQ(EncodeProgress(12).substr(21 + 44), "  12\r\n");
}

}  // namespace
}  // namespace qv27::test_support
