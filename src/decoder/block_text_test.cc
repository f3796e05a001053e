// Where a block's data end: its own lines only, however its end marker and the next
// header's line come through a channel.
#include "decoder/block_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/codec.h"

namespace qv27 {
namespace {

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

struct EndCase {
  const char* what;
  std::string text;  // '|' marks where the data end; it is not part of the text
  bool header_follows = false;
  bool line_start = false;
};

TEST(BlockDataEnd, TheDataEndWithTheBlocksOwnLines) {
  const EndCase cases[] = {
      {"a short line before the end marker", "ABCD\r\nEFG\r\n|***** END OF XX-BLOCK *****\r\n"},
      {"LF line ends", "ABCD\nEFG\n|***** END OF XX-BLOCK *****\n\n\nforeign text"},
      {"CR line ends", "ABCD\rEFG\r|***** END OF XX-BLOCK *****\r\r\r"},
      {"quoted", "> ABCD\n> EFG\n|> ***** END OF XX-BLOCK *****\n"},
      {"quoted with initials", "AE> ABCD\nAE> EFG\n|AE> ***** END OF XX-BLOCK *****\n"},
      {"quoted-printable delimiter", "ABCD\nEFG\n|=3D=3D=3D=3D=3D END OF XX-BLOCK =3D=3D\n"},
      {"the marker cut by fold", "ABCD\nEFG\n|***** END OF XX-BLOC\nK *****\n"},
      {"tabs in the marker", "ABCD\nEFG\n|*****\tEND\tOF\tXX-BLOCK\n"},
      {"END as data is no marker", "ABCD\nEND\nENDOFXX\n|***** END OF XX-BLOCK *****\n"},
      {"another header directly behind", "ABCD\nEFG\n|AE> ", true},
      {"another header, CR LF", "ABCD\r\nEFG\r\n|", true},
      {"another header cut, kept after its first piece",
       "ABCD\nEFG\n|Bob> AE> *QV2701-000\nBob> AE> ", true},
      {"the text's end behind", "ABCD\nEFG|"},
      {"the marker on the data's line", "ABCDEFG|***** END OF XX-BLOCK *****"},
      {"a header on the data's line", "ABCDEFG|> ", true},
      {"a piece that starts at the marker's line", "|AE> ***** END OF XX-BLOCK *****\n", false,
       true},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    const size_t expected = text.find('|');
    text.erase(expected, 1);
    EXPECT_EQ(BlockDataEnd(Bytes(text), 0, text.size(), c.header_follows, c.line_start), expected);
  }
}

// The data start behind the header, from. Characters on the marker's line are no data
// (as "3D" of a quoted-printable "=3D" delimiter); only when the header, the data and
// the marker share one line do the data end at the marker's delimiters. The end is
// never before the data's start.
TEST(BlockDataEnd, TheMarkersLineIsNoData) {
  const std::string lines = "HEADER\nAB***** END OF XX-BLOCK *****\n";
  EXPECT_EQ(BlockDataEnd(Bytes(lines), 7, lines.size(), false, false), 7u);
  const std::string one_line = "HEADERAB***** END OF XX-BLOCK *****\n";
  EXPECT_EQ(BlockDataEnd(Bytes(one_line), 6, one_line.size(), false, false), 8u);
  EXPECT_EQ(BlockDataEnd(Bytes(one_line), 9, one_line.size(), false, false), 9u);
}

// A line short of a character ends the block: the reader does not take the E of END.
TEST(BlockDataEnd, AShortLineIsNotCompleted) {
  const std::string text = "ABCDEFG\r\n***** END OF XX-BLOCK *****\r\n";
  const size_t end = BlockDataEnd(Bytes(text), 0, text.size(), false, false);
  uint8_t out[6];
  size_t pos = 0;
  size_t produced = 0;
  EXPECT_FALSE(DecodeBlockTextReference(Bytes(text), &pos, end, 8, out, &produced));
  EXPECT_EQ(produced, 3u);
}

// Dropping prose (page headers) keeps the end marker's line, which ends the data.
TEST(BlockDataEnd, TheMarkerLineIsNoProse) {
  std::string text = "Page 3\nABCD\n***** END OF XX-BLOCK *****\n";
  BlockReading reading;
  reading.drop_prose = true;
  CleanBlockText(&reading, 0, reinterpret_cast<uint8_t*>(text.data()), text.size(), true);
  EXPECT_EQ(text, "      \nABCD\n***** END OF XX-BLOCK *****\n");
  EXPECT_TRUE(HoldsEndMarker(Bytes(text) + 12, text.size() - 12));
  EXPECT_FALSE(HoldsEndMarker(Bytes(text), 12));
}

// The cleaning passes over runs with nothing to change eight bytes at a time: what it
// changes is found at every place in such a run, and a text it leaves as it stands
// says so.
TEST(CleanBlockText, FindsWhatItChangesAnywhereInALongRun) {
  const struct {
    std::string bit, cleaned;
  } cases[] = {
      {"=41", "  A"},
      {"&#43;", "    +"},
      {"<b>", "   "},
      {"\nPage 3\n", "\n      \n"},
      {"\n12:30\n", "\n     \n"},
      {"\n- ", "\n  "},
      {"\xE2\x80\x93", "-- "},
      {"&mdash;", "---    "},
  };
  for (const auto& c : cases) {
    for (size_t before = 0; before < 20; ++before) {
      const std::string run(before, 'Q'), after(17, 'z');
      std::string text = run + c.bit + after;
      BlockReading reading;
      reading.drop_prose = true;
      CleanBlockText(&reading, 0, reinterpret_cast<uint8_t*>(text.data()), text.size(), false);
      EXPECT_EQ(text, run + c.cleaned + after) << c.bit << " after " << before;
      EXPECT_TRUE(reading.changed) << c.bit << " after " << before;
    }
  }
  std::string data =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-abc\nABCD\n***** END OF XX-BLOCK *****\n";
  const std::string as_it_was = data;
  BlockReading reading;
  reading.drop_prose = true;
  CleanBlockText(&reading, 0, reinterpret_cast<uint8_t*>(data.data()), data.size(), true);
  EXPECT_EQ(data, as_it_was);
  EXPECT_FALSE(reading.changed);
}

// Typographers' dashes in a block's lines become the hyphens they stand for. A form
// shorter than its hyphens (Windows-1252's one byte) takes its room from the blanks or
// the CR of its own line, behind it first, moving the bytes between; without room, or
// behind another byte above 127 (a UTF-8 character's), it stays.
TEST(CleanBlockText, TypographersDashesBecomeHyphens) {
  const struct {
    const char* what;
    std::string text, cleaned;
  } cases[] = {
      {"UTF-8, both dashes",
       "AB\xE2\x80\x93"
       "CD\xE2\x80\x94"
       "EF\r\n",
       "AB-- CD---EF\r\n"},
      {"references", "A&ndash;B&#8212;C&#x2013;D\n", "A--     B---    C--      D\n"},
      {"Windows-1252 with the CR behind",
       "AB\x96"
       "CD\r\n",
       "AB--CD\n"},
      {"Windows-1252 em dash, two blanks behind",
       "A\x97"
       "B C \n",
       "A---BC\n"},
      {"Windows-1252 with room before only",
       "   A\x96"
       "B\nCD\n",
       "  A--B\nCD\n"},
      {"Windows-1252 without room",
       "AB\x96"
       "CD\nEF \n",
       "AB\x96"
       "CD\nEF \n"},
      {"a UTF-8 character's last byte",
       "AB\xC4\x97"
       "CD\r\n",
       "AB\xC4\x97"
       "CD\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    BlockReading reading;
    CleanBlockText(&reading, 0, reinterpret_cast<uint8_t*>(text.data()), text.size(), true);
    EXPECT_EQ(text, c.cleaned);
    EXPECT_EQ(reading.changed, c.cleaned != c.text);
  }
}

// A browser flows a short last line into the end marker's: read cleaned, the
// characters before the marker on its line are data; as it stands, and where only the
// quoting prefix stands before the marker, they are not.
TEST(BlockDataEnd, AFlowedLastLineIsDataWhenReadCleaned) {
  const struct {
    const char* what;
    std::string text;  // '|' marks where the cleaned data end
    size_t plain_end;
  } cases[] = {
      {"a short last line", "ABCD\nEF|  **** END OF XX-BLOCK *****\n", 5},
      {"lynx's indent", "   ABCD\n   EF| **** END OF XX-BLOCK *****\n", 8},
      {"a prefix dropped before the marker", "ABCD\nEF\n|    ***** END OF XX-BLOCK *****\n", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    const size_t expected = text.find('|');
    text.erase(expected, 1);
    EXPECT_EQ(BlockDataEnd(Bytes(text), 0, text.size(), false, false, true), expected);
    EXPECT_EQ(BlockDataEnd(Bytes(text), 0, text.size(), false, false, false), c.plain_end);
  }
}

// The look that spares a failing block its cleaning says "kept" exactly when neither
// cleaning (with the lines of prose or without) would rewrite a byte.
TEST(CleanBlockText, KeepsTextExactlyWhenNeitherCleaningChangesIt) {
  const std::string data = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-abc\r\n";
  const std::string marker = "***** END OF XX-BLOCK *****\r\n\r\n\r\n";
  const std::string bits[] = {
      "",
      "=41",
      "&#43;",
      "<b>",
      "\nPage 3\n",
      "\n12:30\n",
      "\n- ABC\n",
      "\n-ABC\n",
      "\n-\n",
      "ABCD  \r\n",
      "AB CD\r\n",
      "12/26/26\r\n",
      "A/B\r\n",
      "\t\r\n",
      "- ",
      "Page 3",
      "-ABC",
      "ABCD\n- ",
      "x:y 1:2\r\n",
      "\n\n",
      "AB\xE2\x80\x93"
      "CD",
      "AB\x96 CD\r\n",
      "A\x97"
      "B C \n",
  };
  for (const std::string& bit : bits) {
    for (const std::string& text : {bit + data + data, data + bit + data, data + data + bit,
                                    data + bit + marker, bit + marker}) {
      for (const bool line_start : {false, true}) {
        bool changes = false;
        for (const bool drop_prose : {false, true}) {
          std::string copy = text;
          BlockReading reading;
          reading.drop_prose = drop_prose;
          CleanBlockText(&reading, 0, reinterpret_cast<uint8_t*>(copy.data()), copy.size(),
                         line_start);
          changes = changes || reading.changed || copy != text;
        }
        EXPECT_EQ(CleaningKeepsText(BlockReading{}, Bytes(text), text.size(), line_start), !changes)
            << "'" << text << "' line_start " << line_start;
      }
    }
  }
  // With a prefix to drop, the text is always cleaned.
  BlockReading quoted;
  quoted.prefix[0] = '>';
  quoted.prefix_length = 1;
  EXPECT_FALSE(CleaningKeepsText(quoted, Bytes(data), data.size(), true));
}

}  // namespace
}  // namespace qv27
