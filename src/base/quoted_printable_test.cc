#include "base/quoted_printable.h"

#include <gtest/gtest.h>

#include <string>

#include "support/qp_sweep.h"

namespace qv27 {
namespace {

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
