/*
 * Checks the header fields both ways: dates are turned into six-digit text, and complete header
 * lines are parsed back into numbers, text and rejection values. The parsing tests build their
 * lines as strings and pass them through one helper that makes the fixed-size array the reader
 * takes. Name trimming is also tested alone, on bare 12-character fields.
 */
#include "format/block.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "format/tables.h"

namespace qv27 {
namespace {

// The century is lost, so 1999 and 2199 both end in "99". For 2107, 107 mod 100 leaves 7, which
// must be padded to "07".
TEST(DateText, CarriesTheYearAsTwoDigits) {
  const struct {
    int year, month, day;
    const char* text;
  } cases[] = {
      {1993, 12, 21, "211293"}, {1999, 1, 1, "010199"},   {2000, 2, 29, "290200"},
      {2004, 3, 5, "050304"},   {2079, 12, 31, "311279"}, {2080, 6, 1, "010680"},
      {2100, 1, 1, "010100"},   {2107, 7, 7, "070707"},   {2199, 9, 9, "090999"},
  };
  for (const auto& c : cases) {
    const std::array<char, 6> text = DateTextOf({c.year, c.month, c.day});
    EXPECT_EQ(std::string(text.begin(), text.end()), c.text) << c.year;
  }
}

std::array<char, 62> HeaderOf(const std::string& text) {
  std::array<char, 62> header{};
  // ADD_FAILURE lets the function go on and return a value, which a fatal ASSERT could not. The
  // copy below is therefore bounded, and a short text leaves zero bytes at the end.
  if (text.size() != header.size()) ADD_FAILURE() << "a header is 62 bytes: " << text;
  std::copy_n(text.begin(), std::min(text.size(), header.size()), header.begin());
  return header;
}

TEST(HeaderReader, TakesBackTheWrittenFields) {
  const HeaderFields f = ReadHeaderFields(
      HeaderOf("*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n"));
  EXPECT_EQ(f.size, 5);
  EXPECT_EQ(std::string(f.date.begin(), f.date.end()), "211293");
  EXPECT_EQ(f.columns, 68);
  EXPECT_EQ(f.rows, 85);
  EXPECT_EQ(std::string(f.name.begin(), f.name.end()), "---HELLO.TXT");
  EXPECT_EQ(NameFromField(f.name), "HELLO.TXT");
  EXPECT_EQ(f.number, 1);
  EXPECT_EQ(f.total, 1);
  EXPECT_EQ(f.crc, 8423);

  const HeaderFields g = ReadHeaderFields(
      HeaderOf("*QV2701-999999-010100-100-200-00000ABCD-ABCDEFGH.XY-99XOF200\r\n"));
  EXPECT_EQ(g.size, 999999);
  EXPECT_EQ(g.columns, 100);
  EXPECT_EQ(g.rows, 200);
  EXPECT_EQ(g.number, 99);  // the fixed bytes are never looked at
  EXPECT_EQ(g.total, 200);
}

TEST(HeaderReader, KeepsTheLowBitsOfTheChecksumField) {
  const struct {
    const char* field;
    uint16_t crc;
  } cases[] = {{"65535", 65535}, {"99999", 34463}, {"00000", 0},
               {"ABCDE", 51769}, {"1 2 3", 51769}, {"  123", 123}};
  // 99999 exceeds 16 bits and wraps to 99999 - 65536 = 34463. Leading spaces are accepted, but a
  // space between digits rejects the field.
  for (const auto& c : cases) {
    std::string text(kInitialHeader);
    // Each replacement is exactly five characters, so the later fields keep their offsets.
    text.replace(kCrcField, 5, c.field);
    EXPECT_EQ(ReadHeaderFields(HeaderOf(text)).crc, c.crc) << c.field;
  }
}

TEST(HeaderReader, GivesZeroOrTheRejectionForDamagedFields) {
  std::string text = "*QV2701-00X005-211293-ABC-|||-08423-------HELLO.TXT?!?-OF---\r\n";
  const HeaderFields f = ReadHeaderFields(HeaderOf(text));
  EXPECT_EQ(f.size, kNotANumber);
  EXPECT_EQ(f.columns, 0);
  EXPECT_EQ(f.rows, 0);
  EXPECT_EQ(f.number, 0);
  EXPECT_EQ(f.total, 0);  // "---" matches no cell
}

// Dashes inside or at the end belong to the name, and a field of dashes alone gives an empty one.
TEST(HeaderReader, DropsOnlyTheLeadingDashesOfTheName) {
  const struct {
    const char* field;
    const char* name;
  } cases[] = {{"---HELLO.TXT", "HELLO.TXT"},
               {"-----------A", "A"},
               {"ABCDEFGH.XYZ", "ABCDEFGH.XYZ"},
               {"--A-B---C.D-", "A-B---C.D-"},
               {"------------", ""}};
  for (const auto& c : cases) {
    std::array<char, 12> field{};
    // Copies 12 characters without the terminator, so a shorter literal would be read past its
    // end.
    std::copy_n(c.field, 12, field.begin());
    EXPECT_EQ(NameFromField(field), c.name) << c.field;
  }
}

}  // namespace
}  // namespace qv27
