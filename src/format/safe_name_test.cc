#include "format/safe_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv27 {
namespace {

// The UTF-8 form of a code point (surrogates included, as some writers produce them).
std::string Utf8(uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

TEST(SafeName, SafeNamesAreThoseThatStayOneVisibleEntryInTheDirectory) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      // The direction marks are split over two literals, so that the source holds none.
      {"Holiday photo 2026.jpg", true},
      {"quarterly-report.final.pdf", true},
      {"a+b.tar.gz", true},
      {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", true},
      {"\xF0\x9F\x98\x80", true},  // U+1F600, four bytes
      {std::string(255, 'x'), true},
      {"", false},
      {std::string(256, 'x'), false},
      {".", false},
      {"..", false},
      {".bashrc", false},
      {"../x", false},
      {"a/b", false},
      {"a\\b", false},
      {" lead", false},
      {"trail ", false},
      {"new\nline", false},
      {std::string("nul\0in", 6), false},
      {"del\x7F", false},
      {"c1\xC2\x85", false},  // U+0085
      {"c1\xC2\x9F", false},
      {"ok\xC2\xA0", false},                                // U+00A0 at the end is a blank
      {"ok\xC2\xA0ok", true},                               // and a character inside
      {std::string("rtl\xE2\x80") + "\xAEtxt.exe", false},  // U+202E
      {std::string("\xE2\x80") + "\x8E", false},            // U+200E
      {std::string("\xE2\x81") + "\xA6x", false},           // U+2066
      {std::string("\xE2\x81") + "\xA9x", false},           // U+2069
      {"\xE2\x81\xAAx", true},                              // U+206A, past the isolates
      {"bad\xFF", false},
      {"overlong\xC0\xAF", false},  // '/' in two bytes
      {"overlong\xE0\x80\xAF", false},
      {"surrogate\xED\xA0\x80", false},
      {"beyond\xF4\x90\x80\x80", false},
      {"cut\xE6\x97", false},
      {"lone\x80", false},
      // Joiners inside a name: a Persian word, a family emoji (man ZWJ woman ZWJ girl).
      {"\xD9\x85\xDB\x8C\xE2\x80\x8C\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85.txt", true},
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7.png", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeName(c.name), c.safe) << c.name;
}

// One case per row of the rule's table: code points at the row's edges are refused
// (anywhere, or at either end of a name only), and the code points beside them that no
// row refuses are allowed, so that a range one off shows.
TEST(SafeName, EveryRowOfTheTableRefusesItsRangeAndNoMore) {
  const struct {
    const char* what;
    std::vector<uint32_t> refused;
    bool at_ends_only;
    std::vector<uint32_t> beside;
  } rows[] = {
      {"C0 controls", {0x00, 0x1B, 0x1F}, false, {0x21}},
      {"space", {0x20}, true, {0x21}},
      {"solidus", {0x2F}, false, {0x2E, 0x30}},
      {"reverse solidus", {0x5C}, false, {0x5B, 0x5D}},
      {"DEL and C1 controls", {0x7F, 0x85, 0x9B, 0x9F}, false, {0x7E, 0xA1}},
      {"no-break space", {0xA0}, true, {0xA1}},
      {"soft hyphen", {0xAD}, false, {0xAC, 0xAE}},
      {"combining grapheme joiner", {0x34F}, false, {0x34E, 0x350}},
      {"Arabic letter mark", {0x61C}, false, {0x61B, 0x61D}},
      {"Hangul fillers", {0x115F, 0x1160}, false, {0x115E, 0x1161}},
      {"Ogham space mark", {0x1680}, true, {0x167F, 0x1681}},
      {"Khmer inherent vowels", {0x17B4, 0x17B5}, false, {0x17B3, 0x17B6}},
      {"Mongolian vowel separator", {0x180E}, false, {0x180D, 0x180F}},
      {"en quad to hair space", {0x2000, 0x2005, 0x200A}, true, {0x1FFE}},
      {"zero width space and joiners", {0x200B, 0x200C, 0x200D}, true, {}},
      {"direction marks", {0x200E, 0x200F}, false, {0x2010}},
      {"line and paragraph separators", {0x2028, 0x2029}, false, {0x2027}},
      {"embeddings and overrides", {0x202A, 0x202E}, false, {}},
      {"narrow no-break space", {0x202F}, true, {0x2030}},
      {"fraction slash", {0x2044}, false, {0x2043, 0x2045}},
      {"medium mathematical space", {0x205F}, true, {0x205E}},
      {"word joiner to invisible plus", {0x2060, 0x2064}, false, {}},
      {"isolates", {0x2066, 0x2069}, false, {0x206A}},
      {"division slash", {0x2215}, false, {0x2214, 0x2216}},
      {"reverse solidus operator", {0x29F5}, false, {0x29F4, 0x29F6}},
      {"big solidus", {0x29F8}, false, {0x29F7, 0x29F9}},
      {"ideographic space", {0x3000}, true, {0x3001}},
      {"Hangul filler", {0x3164}, false, {0x3163, 0x3165}},
      {"surrogates", {0xD800, 0xDBFF, 0xDC00, 0xDFFF}, false, {0xD7FB}},
      {"private use area", {0xE000, 0xF8FF}, false, {0xF900}},
      {"small reverse solidus", {0xFE68}, false, {0xFE69}},
      {"zero width no-break space", {0xFEFF}, false, {0xFEFC, 0xFF01}},
      {"fullwidth solidus", {0xFF0F}, false, {0xFF0E, 0xFF10}},
      {"fullwidth reverse solidus", {0xFF3C}, false, {0xFF3B, 0xFF3D}},
      {"halfwidth Hangul filler", {0xFFA0}, false, {0xFF9F, 0xFFA1}},
      {"supplementary private use", {0xF0000, 0xFFFFD, 0x100000, 0x10FFFD}, false, {0xE01EF}},
      // Outside the assigned code points of Unicode 15.0.0; 0x31350 and 0x1FAF8 are
      // new in that version.
      {"unassigned",
       {0x378, 0x2065, 0xFDD0, 0xFFFE, 0xFFFF, 0x1FFFE, 0x323B0, 0xE0080, 0x10FFFF},
       false,
       {0x377, 0x37A, 0x31350, 0x1FAF8, 0x2FA1D, 0xE0001}},
  };
  for (const auto& row : rows) {
    for (const uint32_t code : row.refused) {
      const std::string c = Utf8(code);
      EXPECT_FALSE(IsSafeName(c + "a")) << row.what << " " << std::hex << code;
      EXPECT_FALSE(IsSafeName("a" + c)) << row.what << " " << std::hex << code;
      EXPECT_EQ(IsSafeName("a" + c + "b"), row.at_ends_only) << row.what << " " << std::hex << code;
    }
    for (const uint32_t code : row.beside) {
      const std::string c = Utf8(code);
      EXPECT_TRUE(IsSafeName("a" + c + "b")) << row.what << " " << std::hex << code;
      if (code != '.') {  // refused at the start for a reason of its own
        EXPECT_TRUE(IsSafeName(c + "a" + c)) << row.what << " " << std::hex << code;
      }
    }
  }
}

TEST(SafeName, ShownNamesEscapeWhatTheRuleRefusesAndKeepTheRest) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"MYFILE.TXT", "MYFILE.TXT"},
      {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt",
       "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"a\xE2\x80\x8D"
       "b",
       "a\xE2\x80\x8D"
       "b"},                                 // a joiner inside stays
      {".bashrc", ".bashrc"},                // a leading dot hides nothing
      {"dir/sub\\IN.XX", "dir/sub\\IN.XX"},  // a path's separators stay
      {"\x1B[2J.001", "\\x1b[2J.001"},
      {"a\tb\x7F", "a\\x09b\\x7f"},
      {std::string("rtl\xE2\x80") + "\xAEtxt.exe", "rtl\\u202etxt.exe"},
      {"c1\xC2\x85", "c1\\u0085"},
      {"raw\x9B"
       "1m",
       "raw\\x9b1m"},  // a C1 byte that is no UTF-8
      {"bad\xFF\xFE", "bad\\xff\\xfe"},
      {"cut\xE6\x97", "cut\\xe6\\x97"},
      {" X", "\\x20X"},
      {"  X ", "\\x20\\x20X\\x20"},
      {"a b", "a b"},
      {"\xE3\x80\x80lead", "\\u3000lead"},
      {"ok\xC2\xA0", "ok\\u00a0"},
      {"ok\xC2\xA0ok", "ok\xC2\xA0ok"},
      {"end\xE2\x80\x8D", "end\\u200d"},
      {"pua\xF3\xB0\x80\x80", "pua\\U000f0000"},
      {"\xE3\x85\xA4", "\\u3164"},
      {"a\xEF\xBC\x8F"
       "b",
       "a\\uff0fb"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.name;
}

// A word from outside (a command-line word, a message id, a variable) is escaped as a
// name is, control bytes and bytes that are no UTF-8 among them, but for the blanks and
// joiners that a name may not hold only at its ends.
TEST(SafeName, ShownWordsEscapeAsNamesButKeepTheirEnds) {
  const struct {
    std::string word;
    std::string shown;
  } cases[] = {
      {"6 ", "6 "},
      {" AD1", " AD1"},
      {"end\xE2\x80\x8D", "end\xE2\x80\x8D"},
      {"id\x01@b", "id\\x01@b"},
      {"\x1B[2Jfast", "\\x1b[2Jfast"},
      {"x\x7F\xFF", "x\\x7f\\xff"},
      {"rtl\xE2\x80\xAE", "rtl\\u202e"},
      {"a/b", "a/b"},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownWord(c.word), c.shown) << c.word;
}

}  // namespace
}  // namespace qv27
