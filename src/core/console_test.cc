// The yes/no question, on the fake platform's console.
#include "core/console.h"

#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "platform/fake_platform.h"

namespace qv27 {
namespace {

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
