// The command line, read in-process on the fake platform: the settings it fills
// and the bytes it writes into the header template, identifier and end marker.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "platform/fake_platform.h"

namespace qv27 {
namespace {

// Drives ParseCommandLine in-process and checks what it leaves behind: the settings in the global
// State, the bytes of its header template, identifier and end marker, and the text sent to the
// fake platform's console and error stream. A test hands a word list to Parse, which resets State,
// runs the parser and turns an ended run into true. After a false result the test reads State
// directly or through Template, Marker and Identifier. State is shared and reset by the next
// Parse, so results must be read, or copied, before that call.
class CommandLineTest : public ::testing::Test {
 protected:
  // Parses words; true when the usage screen ended the run (screen checked, exit code 0
  // for a bare command line, else 2).
  bool Parse(const std::vector<std::string>& words) {
    // Starting afresh lets one test loop over many cases. With a RecoveryCount left over from an
    // earlier case, for example, the next R word would be refused as a second recovery word.
    UsePlatform(&fake_);
    ResetState();
    fake_.console.clear();
    fake_.errors.clear();
    fake_.words = words;
    try {
      // Ending the program surfaces here as an ExitCalled exception, which leaves the parser
      // midway with State partly filled. That is why the tests look at State only after Parse has
      // returned false.
      ParseCommandLine();
    } catch (const ExitCalled& exit) {
      EXPECT_EQ(exit.code, words.empty() ? 0 : kExitBadCommandLine);
      // Exact equality limits Parse to bare and refused command lines: --help adds the help text
      // after the usage screen and --version prints no usage screen, so either would fail here.
      EXPECT_EQ(fake_.console, UsageText());
      // Misuse names its word on standard error, in one line.
      if (!words.empty()) {
        EXPECT_EQ(fake_.errors.rfind("qv27: ", 0), 0u) << fake_.errors;
        // The first newline must also be the last byte. This holds even for a line with a bad
        // column word and a bad delimiter word, because ReadEncodeWords settles the delimiter
        // before it reads columns and rows, so no fallback message comes first.
        EXPECT_EQ(fake_.errors.find('\n'), fake_.errors.size() - 1) << fake_.errors;
      }
      return true;
    }
    // Fallback messages for columns and rows go to standard error, so a run that continues may
    // fill errors but must leave the console empty.
    EXPECT_EQ(fake_.console, "") << "only the usage screen writes";
    return false;
  }
  // Copies count bytes without looking for a terminator, so offset plus count must stay inside the
  // template.
  std::string Template(size_t offset, size_t count) const {
    return std::string(State.Texts.HeaderTemplate.data() + offset, count);
  }
  // The length comes from the array itself, so the line ends after the marker text are part of the
  // comparison.
  std::string Marker() const {
    return std::string(State.Texts.EndMarker.data(), State.Texts.EndMarker.size());
  }
  std::string Identifier() const {
    return std::string(State.Texts.BlockIdentifier.data(), State.Texts.BlockIdentifier.size());
  }

  // Parse passes this object's address to UsePlatform on each call; gtest builds a new fixture,
  // and with it a new fake, for every test.
  FakePlatform fake_;
};

// The header line with default settings, 62 bytes including its line end. Offset 0 holds the
// delimiter, 22 to 24 the columns and 26 to 28 the rows, padded on the left with '-' to three
// cells, so 68 reads "-68".
constexpr const char* kHeader = "*QV2701-000000-000000--68--85-00000--------------------OF---\r\n";

TEST_F(CommandLineTest, WordCountAndModeWord) {
  struct Case {
    std::vector<std::string> words;
    bool usage;
    bool encode;
  };
  // The mode word is compared whole, so ENCODE and DE fail. In the six-word encode, AD1 is taken
  // out as a delimiter word, which leaves X in the third place, where it is refused as no
  // delimiter word.
  const Case cases[] = {
      {{}, true, false},
      {{"E"}, true, false},
      {{"E", "A", "60", "10", "AD1", "X"}, true, false},
      // A decode reads the words after the file as more inputs.
      {{"D", "A.XX", "1", "2", "3", "4", "5", "6"}, false, false},
      {{"ENCODE", "A"}, true, false},
      {{"DE", "A"}, true, false},
      {{"X", "A"}, true, false},
      {{"E", "A"}, false, true},
      {{"e", "A"}, false, true},
      {{"D", "A"}, false, false},
      {{"d", "A"}, false, false},
      {{"E", "A", "60", "10", "AD1"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(Parse(c.words), c.usage);
    if (!c.usage) {
      EXPECT_EQ(State.EncodeMode, c.encode);
    }
  }
}

// Decode mode returns before BuildOutputName and ReadEncodeWords, so XYZ, which an encode would
// refuse in that place, passes, the output name stays empty and the layout keeps its defaults.
TEST_F(CommandLineTest, DecodeIgnoresWordsThreeToFive) {
  for (const auto& words :
       std::vector<std::vector<std::string>>{{"D", "myfile.xx", "72", "90", "XYZ"},
                                             {"D", "MYFILE.XX", "1AD"},
                                             {"d", "MYFILE.XX", "x", "y"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    ASSERT_FALSE(Parse(words));
    EXPECT_FALSE(State.EncodeMode);
    EXPECT_EQ(State.SourceName, "MYFILE.XX");
    EXPECT_EQ(State.OutputName, "");
    EXPECT_EQ(State.ColumnCount, 68);
    EXPECT_EQ(State.RowCount, 85);
    EXPECT_EQ(State.Delimiter, '*');
    EXPECT_EQ(Template(0, 62), kHeader);
    EXPECT_EQ(Identifier(), "*QV2701");
    EXPECT_EQ(Marker(), "***** END OF XX-BLOCK *****\r\n\r\n\r\n");
  }
}

TEST_F(CommandLineTest, SourceAndOutputNames) {
  struct Case {
    std::string mode, word, source, output;
  };
  // The source name loses its directory, then is upper-cased, then cut to 12. ABCDEFGHIJ.ZIP thus
  // becomes ABCDEFGHIJ.Z, and its output name, ABCDEFGHIJ.XX before the cut, ends in a single X.
  const Case cases[] = {
      {"E", "MYFILE.ZIP", "MYFILE.ZIP", "MYFILE.XX"},
      {"E", "myfile.zip", "MYFILE.ZIP", "MYFILE.XX"},
      {"E", "README", "README", "README.XX"},
      {"E", "LONGFILENAME", "LONGFILENAME", "LONGFILE.XX"},
      {"E", "MYFILE.XX", "MYFILE.XX", "MYFILE.XX"},
      {"E", "C:\\DATA\\MYFILE.ZIP", "MYFILE.ZIP", "MYFILE.XX"},
      {"E", "A:X.BIN", "X.BIN", "X.XX"},
      {"E", "dir/sub\\x:y/Data.Bin", "DATA.BIN", "DATA.XX"},
      {"E", "a.b.c", "A.B.C", "A.XX"},
      // Cut to 12 after the directory is dropped; the output name is cut to 12 as well.
      {"E", "c:\\verylongfilename.txt", "VERYLONGFILE", "VERYLONG.XX"},
      {"E", "ABCDEFGHIJ.ZIP", "ABCDEFGHIJ.Z", "ABCDEFGHIJ.X"},
      {"E", ".profile", ".PROFILE", ".XX"},
      // Only a to z change case.
      {"E", "\xe9t\xe9-{`}.z", "\xe9T\xe9-{`}.Z", "\xe9T\xe9-{`}.XX"},
      {"D", "c:\\in\\block.xx", "BLOCK.XX", ""},
      {"D", "../up/longer_than_twelve.xx", "LONGER_THAN_", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.word);
    ASSERT_FALSE(Parse({c.mode, c.word}));
    EXPECT_EQ(State.SourceName, c.source);
    EXPECT_EQ(State.OutputName, c.output);
  }
}

TEST_F(CommandLineTest, DelimiterWord) {
  struct Case {
    std::string word;
    char delimiter;  // 0: usage screen
  };
  // Exact AD words are recognised anywhere; the rest reach ReadFifthWord, which searches
  // "AD1AD2...AD9" with positions counted from 1. AD5AD6 is found at 13, and (13 + 2) / 3 - 1 = 4
  // picks the fifth delimiter, '$'. D1 is found at 2, which is not the start of a three-letter
  // group, so it is refused.
  const Case cases[] = {
      {"AD1", ':'}, {"ad2", '#'}, {"AD3", '@'},    {"AD4", '='}, {"AD5", '$'},
      {"AD6", '?'}, {"AD7", '%'}, {"AD8", '&'},    {"ad9", '!'}, {"A", ':'},
      {"AD", ':'},  {"a", ':'},   {"AD5AD6", '$'}, {"D1", 0},    {"1AD", 0},
      {"AD10", 0},  {"XYZ", 0},   {"D", 0},        {"9", 0},     {"AD1 ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    bool usage = Parse({"E", "MYFILE.ZIP", "72", "90", c.word});
    ASSERT_EQ(usage, c.delimiter == 0);
    if (usage) continue;
    const char d = c.delimiter;
    EXPECT_EQ(State.Delimiter, d);
    EXPECT_EQ(Identifier(), d + std::string("QV2701"));
    std::string header = kHeader;
    header[0] = d;
    header.replace(22, 3, "-72");
    header.replace(26, 3, "-90");
    EXPECT_EQ(Template(0, 62), header);
    // SetDelimiter replaces just the '*' bytes of the marker, five on either side of the text.
    std::string five(5, d);
    EXPECT_EQ(Marker(), five + " END OF XX-BLOCK " + five + "\r\n\r\n\r\n");
  }
}

// A refused word is named as every word from outside is shown: a control byte or a byte
// that is no UTF-8 escaped, so that nothing of it acts on the terminal; blanks stay.
TEST_F(CommandLineTest, RefusedWordsAreShownEscaped) {
  // The first two words fall back to a default and the run goes on; the last two end it. The mode
  // word is checked before the word count, so a lone bad byte is reported as not E or D rather
  // than as lacking a file word.
  const struct {
    std::vector<std::string> words;
    bool usage;
    std::string error;
  } cases[] = {
      {{"E", "A.BIN", "6\x1b[2J"}, false, "qv27: 6\\x1b[2J is no column count; using 68\n"},
      {{"E", "A.BIN", "72", "9\x7f "}, false, "qv27: 9\\x7f  is no row count; using 85\n"},
      {{"E", "A.BIN", "72", "90", "AD\x01"},
       true,
       "qv27: AD\\x01 is no delimiter word (AD1 to AD9)\n"},
      {{"\xff"}, true, "qv27: \\xff is not E or D\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Parse(c.words), c.usage);
    EXPECT_EQ(fake_.errors, c.error);
  }
}

TEST_F(CommandLineTest, DefaultsAndLowerCaseWordsActAlike) {
  ASSERT_FALSE(Parse({"E", "MYFILE.ZIP"}));
  EXPECT_EQ(State.ColumnCount, 68);
  EXPECT_EQ(State.RowCount, 85);
  EXPECT_EQ(State.Delimiter, '*');
  EXPECT_EQ(State.OutputName, "MYFILE.XX");
  EXPECT_EQ(Template(0, 62), kHeader);
  EXPECT_EQ(Marker(), "***** END OF XX-BLOCK *****\r\n\r\n\r\n");

  ASSERT_FALSE(Parse({"E", "MYFILE.ZIP", "72", "90", "AD1"}));
  // Copied into a string because the next Parse resets the State these bytes come from.
  const std::string upper = Template(0, 62) + Marker() + Identifier();
  ASSERT_FALSE(Parse({"e", "myfile.zip", "72", "90", "ad1"}));
  EXPECT_EQ(Template(0, 62) + Marker() + Identifier(), upper);
  EXPECT_EQ(State.ColumnCount, 72);
  EXPECT_EQ(State.RowCount, 90);
  EXPECT_EQ(Marker(), "::::: END OF XX-BLOCK :::::\r\n\r\n\r\n");
}

TEST_F(CommandLineTest, ColumnWord) {
  struct Case {
    std::string word;
    uint16_t columns;
    const char* field;
  };
  // Values are rounded down before the range check: 99 becomes 96, while 59 becomes 56, falls
  // below 60 and gives the default 68.
  const Case cases[] = {
      {"60", 60, "-60"},
      {"61", 60, "-60"},
      {"63", 60, "-60"},
      {"64", 64, "-64"},
      {"72", 72, "-72"},
      {"99", 96, "-96"},
      {"100", 100, "100"},
      {"101", 68, "-68"},
      {"59", 68, "-68"},
      {"6", 68, "-68"},
      {"060", 68, "-68"},
      {"0", 68, "-68"},
      {"1", 68, "-68"},
      {"XY", 68, "-68"},
      {"68", 68, "-68"},
      {"6 ", 68, "-68"},
      // Only where the text first occurs counts: "|80" begins in the cell "79|".
      {"|80", 76, "-76"},
      {"0|1", 68, "-68"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_FALSE(Parse({"E", "A.BIN", c.word}));
    EXPECT_EQ(State.ColumnCount, c.columns);
    EXPECT_EQ(State.RowCount, 85);
    EXPECT_EQ(Template(22, 3), c.field);
    EXPECT_EQ(Template(26, 3), "-85");
    // A word the table refuses is named with the default it gets.
    const bool refused = c.columns == 68 && c.word != "68";
    EXPECT_EQ(fake_.errors, refused ? "qv27: " + c.word + " is no column count; using 68\n" : "");
  }
}

TEST_F(CommandLineTest, RowWord) {
  struct Case {
    std::string word;
    uint16_t rows;
    const char* field;
  };
  // The first table cell that contains the word gives the count, even when the word is just part
  // of it: "0" first occurs in "-10|" and gives 10, "08" occurs in "108|" and gives 108. "9" gives
  // 9, which is under the minimum of 10, so the default 85 is used.
  const Case cases[] = {
      {"10", 10, "-10"},
      {"85", 85, "-85"},
      {"90", 90, "-90"},
      {"100", 100, "100"},
      {"199", 199, "199"},
      {"200", 200, "200"},
      {"0", 10, "-10"},
      {"08", 108, "108"},
      {"00", 100, "100"},
      {"01", 101, "101"},
      {"-50", 50, "-50"},
      {"9", 85, "-85"},
      {"1", 85, "-85"},
      {"201", 85, "-85"},
      {"000", 85, "-85"},
      {"010", 85, "-85"},
      {"085", 85, "-85"},
      {"+85", 85, "-85"},
      {"ABC", 85, "-85"},
      {"1|-", 85, "-85"},
      // "-1" begins inside "--1|"; "|-12" begins at the bar of the cell "-11|".
      {"-1", 85, "-85"},
      {"|-12", 11, "-11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The valid column word 64 fills the first place without a message, so the word under test is
    // read as the rows and any error text comes from it.
    ASSERT_FALSE(Parse({"E", "A.BIN", "64", c.word}));
    EXPECT_EQ(State.RowCount, c.rows);
    EXPECT_EQ(State.ColumnCount, 64);
    EXPECT_EQ(Template(26, 3), c.field);
    EXPECT_EQ(Template(22, 3), "-64");
    const bool refused = c.rows == 85 && c.word != "85";
    EXPECT_EQ(fake_.errors, refused ? "qv27: " + c.word + " is no row count; using 85\n" : "");
    // "85" and "ABC" both end with 85 rows; RowsGiven is what tells a typed count from the
    // default.
    EXPECT_EQ(State.RowsGiven, !refused);
  }
}

// AD and R words wherever they stand after the file word; the others keep their places.
TEST_F(CommandLineTest, DelimiterAndRecoveryWordsInAnyPlace) {
  struct Case {
    std::vector<std::string> words;  // after "E A.BIN"
    char delimiter;
    uint16_t columns, rows, recovery;
  };
  // AD and R words take no place, so in "72 r9 90 ad3" the 90 is still the second placed word and
  // sets the rows. A bare "A" is not an exact delimiter word; it selects AD1 because it stands
  // third among the placed words.
  const Case cases[] = {
      {{"AD1"}, ':', 68, 85, 0},
      {{"72", "AD1"}, ':', 72, 85, 0},
      {{"R2", "72", "90"}, '*', 72, 90, 2},
      {{"72", "r9", "90", "ad3"}, '@', 72, 90, 9},
      {{"ad2", "R1"}, '#', 68, 85, 1},
      {{"64", "20", "A", "R3"}, ':', 64, 20, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::vector<std::string> words = {"E", "A.BIN"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    ASSERT_FALSE(Parse(words));
    EXPECT_EQ(State.Delimiter, c.delimiter);
    EXPECT_EQ(Template(0, 1), std::string(1, c.delimiter));
    EXPECT_EQ(State.ColumnCount, c.columns);
    EXPECT_EQ(State.RowCount, c.rows);
    EXPECT_EQ(State.RecoveryCount, c.recovery);
    EXPECT_EQ(fake_.errors, "");
  }
  // Decode mode reads none of them.
  ASSERT_FALSE(Parse({"D", "A.XX", "R2", "AD1"}));
  EXPECT_EQ(State.RecoveryCount, 0);
  EXPECT_EQ(State.Delimiter, '*');
}

TEST_F(CommandLineTest, LayoutWordsTouchOnlyTheirFields) {
  ASSERT_FALSE(Parse({"E", "A.BIN", "100", "200", "AD9"}));
  // Three-digit values fill their fields completely, so this catches a write that spills into the
  // dashes at offsets 25 and 29.
  std::string header = kHeader;
  header[0] = '!';
  header.replace(22, 3, "100");
  header.replace(26, 3, "200");
  EXPECT_EQ(Template(0, 62), header);
  // Three words: only the columns.
  ASSERT_FALSE(Parse({"E", "A.BIN", "80"}));
  // Rebuilt from the defaults because the second Parse resets State: the delimiter returns to '*'
  // and the rows to "-85".
  header = kHeader;
  header.replace(22, 3, "-80");
  EXPECT_EQ(Template(0, 62), header);
}

}  // namespace
}  // namespace qv27
