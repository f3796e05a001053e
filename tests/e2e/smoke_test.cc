// The real binary, end to end: the sample a newcomer meets first.
#include <gtest/gtest.h>

#include "support/test_util.h"

namespace qv27::test_support {
namespace {

// Encodes a five-byte file, then decodes the resulting XX text in a second directory, so the
// restored bytes can come only from that text.
TEST(Smoke, EncodesHelloAndDecodesItBack) {
  ScratchDir dir;
  WriteFile(dir / "HELLO.TXT", "hello");
  // The header carries this date as 211293, so the byte-for-byte comparison below needs it fixed.
  SetLocalMtime(dir / "HELLO.TXT", 1993, 12, 21);
  RunResult enc = RunQv27(dir.path(), {"E", "HELLO.TXT"});
  EXPECT_EQ(enc.exit_code, 0);
  EXPECT_EQ(enc.out, "\r\n ENCODING BLOCK :\r\n   1\r\n");
  EXPECT_EQ(ReadFile(dir / "HELLO.XX"),
            "\r\n\r\n*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n"
            "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n");

  // With no HELLO.TXT here, the decode has nothing to ask about overwriting.
  ScratchDir out;
  WriteFile(out / "HELLO.XX", ReadFile(dir / "HELLO.XX"));
  RunResult dec = RunQv27(out.path(), {"D", "HELLO.XX"});
  EXPECT_EQ(dec.exit_code, 0);
  EXPECT_EQ(ReadFile(out / "HELLO.TXT"), "hello");
  EXPECT_EQ(ListDir(out.path()), (std::vector<std::string>{"HELLO.TXT", "HELLO.XX"}));
}

}  // namespace
}  // namespace qv27::test_support
