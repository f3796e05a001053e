// The forms in which typographers' dashes reach a text, and what is no such dash.
#include "text/typography.h"

#include <gtest/gtest.h>

#include <string>

namespace qv27 {
namespace {

TEST(TypographicDash, EveryFormOfTheTwoDashes) {
  struct Case {
    const char* what;
    std::string text;
    size_t length;   // 0: no dash
    size_t hyphens;  // for a dash
  };
  // Literals are split after a hex escape because \x takes in every hex digit that follows:
  // "\x9360" would be a single escape. The length covers the dash alone, so "&ndash;68" gives 7 of
  // its 9 bytes.
  const Case cases[] = {
      {"UTF-8 en dash",
       "\xE2\x80\x93"
       "60",
       3, 2},
      {"UTF-8 em dash", "\xE2\x80\x94", 3, 3},
      {"Windows-1252 en dash",
       "\x96"
       "1",
       1, 2},
      {"Windows-1252 em dash", "\x97", 1, 3},
      {"named en dash", "&ndash;68", 7, 2},
      {"named em dash", "&mdash;", 7, 3},
      {"decimal en dash", "&#8211;", 7, 2},
      {"decimal em dash", "&#8212;", 7, 3},
      {"hexadecimal en dash", "&#x2013;", 8, 2},
      {"hexadecimal em dash, capital X", "&#X2014;", 8, 3},
      {"a UTF-8 quote of the same row", "\xE2\x80\x99", 0, 0},
      {"a UTF-8 dash cut short", "\xE2\x80", 0, 0},
      {"another reference", "&amp;", 0, 0},
      {"a reference without its ';'", "&ndash", 0, 0},
      {"a hyphen", "-", 0, 0},
      {"nothing", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t hyphens = 0;
    const auto* text = reinterpret_cast<const uint8_t*>(c.text.data());
    EXPECT_EQ(TypographicDash(text, c.text.size(), &hyphens), c.length);
    // Without a dash *hyphens is left unwritten, so there is no count to compare. MayStartDash is
    // not checked then either, since it may hold for text that is no dash: the quote's 0xE2 passes
    // it.
    if (c.length != 0) {
      EXPECT_EQ(hyphens, c.hyphens);
      EXPECT_TRUE(MayStartDash(text[0]));
    }
  }
}

}  // namespace
}  // namespace qv27
