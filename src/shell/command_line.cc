#include "shell/command_line.h"

#include "base/search.h"
#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/output.h"
#include "core/short_name.h"
#include "core/state.h"
#include "format/block.h"
#include "format/tables.h"

namespace qv27 {
namespace {

constexpr std::string_view kUsage =
    "\r\n"
    "    QV27  (Binary/XX-format Converter)  Version 0.1\r\n"
    "    Written by the QV27 developers, released 22 December 2026\r\n"
    "\r\n"
    "      (Syntax)\r\n"
    "          QV27 [E,D] <filename> <columns> <rows> [AD1..AD9]\r\n"
    "\r\n"
    "               [E,D] - Encode = E   Decode = D\r\n"
    "          <filename> - Any valid filename\r\n"
    "\r\n"
    "      (Encode options)\r\n"
    "           <columns> - Min 60  Max 100  (Default 68)\r\n"
    "              <rows> - Min 10  Max 200  (Default 85)\r\n"
    "          [AD1..AD9] - Alternative XxBlock Delimiter\r\n"
    "\r\n"
    "      (Sample Useage)\r\n"
    "           QV27 E MYFILE.ZIP        ( Xx-Encode MYFILE.ZIP       )\r\n"
    "           QV27 D MYFILE.XX         ( Xx-Decode MYFILE.XX        )\r\n"
    "\r\n"
    "           QV27 E MYFILE.ZIP 72 90 AD1\r\n"
    "              ( Xx-Encode MYFILE.ZIP into XxBlocks 72 chars wide )\r\n"
    "              ( by 90 Rows long, using alternative delimiter 1.  )\r\n";

constexpr std::string_view kHelp =
    "\r\n"
    "      (Beyond the syntax)\r\n"
    "          <filename> may be a path: the file it names is read, and the output\r\n"
    "                     is written in the current directory\r\n"
    "          qv27 D -   decodes the text on standard input; the overwrite\r\n"
    "                     question is asked on the terminal, else answered N\r\n"
    "          R1..R9     as the last word of an encode: that many recovery\r\n                    "
    " blocks, which rebuild as many lost or damaged blocks\r\n          qv27 --version  shows the "
    "version\r\n"
    "          Exit codes: 0 done, 2 unusable command line, others as in the\r\n"
    "                     manual (man qv27)\r\n";

constexpr std::string_view kDelimiterWords = "AD1AD2AD3AD4AD5AD6AD7AD8AD9";

void SetCountField(int offset, uint16_t value) {
  std::string_view cell = CountText(value);
  for (int i = 0; i < 3; ++i) State.Texts.HeaderTemplate[offset + i] = cell[i];
}

void SetDelimiter(char delimiter) {
  State.Delimiter = delimiter;
  State.Texts.BlockIdentifier[0] = delimiter;
  State.Texts.HeaderTemplate[0] = delimiter;
  std::string marker = ReplaceChar(
      std::string_view(State.Texts.EndMarker.data(), State.Texts.EndMarker.size()), '*', delimiter);
  for (size_t i = 0; i < marker.size(); ++i) State.Texts.EndMarker[i] = marker[i];
}

// AD1 to AD9 choose an alternative delimiter; any other word is a bad command line.
void ReadDelimiterWord(const std::string& word) {
  constexpr int kWordLength = 3;  // "AD" and the digit
  uint16_t p = FindText(kDelimiterWords.data(), kDelimiterWords.size(), UpperText(word));
  if (p == 0 || (p - 1) % kWordLength != 0) ShowUsage();
  SetDelimiter(kAlternativeDelimiters[(p + kWordLength - 1) / kWordLength - 1]);
}

// A CountTable cell from 10 to 200 sets the rows; anything else gives the default.
void ReadRowWord(const std::string& word) {
  State.RowCount = CountValue(word);
  State.RowsGiven = State.RowCount >= kMinRows && State.RowCount <= kMaxRows;
  if (!State.RowsGiven) State.RowCount = kDefaultRows;
  SetCountField(kRowField, State.RowCount);
}

// Columns from 60 to 100, rounded down to whole groups; anything else gives the default.
void ReadColumnWord(const std::string& word) {
  State.ColumnCount = kDefaultColumns;
  if (FindText(TwoDigitTable.data(), TwoDigitTable.size(), word) != 0) {
    const auto columns = static_cast<uint16_t>(TwoDigitValue(word) / kColumnStep * kColumnStep);
    if (columns >= kMinColumns && columns <= kMaxColumns) State.ColumnCount = columns;
  }
  SetCountField(kColumnField, State.ColumnCount);
}

// A word of the form R, R0 to R99...: a recovery word, usable or not.
bool LooksLikeRecoveryWord(const std::string& word) {
  if (word.empty() || (word[0] != 'R' && word[0] != 'r')) return false;
  for (size_t i = 1; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
  }
  return true;
}

// Takes a last word R1 to R9 out of the words and keeps its number; any other
// recovery word in an encode's words (R, R0, R10, a second one) is a bad command line.
std::vector<std::string> TakeRecoveryWord(std::vector<std::string> words) {
  if (words.size() >= 3 && words.back().size() == 2 && LooksLikeRecoveryWord(words.back()) &&
      words.back()[1] != '0') {
    State.RecoveryCount = static_cast<uint16_t>(words.back()[1] - '0');
    words.pop_back();
  }
  if (UpperText(words[0]) == "E") {
    for (size_t k = 2; k < words.size(); ++k) {
      if (LooksLikeRecoveryWord(words[k])) ShowUsage();
    }
  } else {
    State.RecoveryCount = 0;  // decode mode ignores it
  }
  return words;
}

}  // namespace

std::string_view UsageText() { return kUsage; }

std::string_view HelpText() { return kHelp; }

std::string VersionText() { return std::string("qv27 ") + QV27_VERSION; }

void ShowUsage() {
  WriteText(kUsage);
  EndProgram(kExitBadCommandLine);
}

void ParseCommandLine() {
  const std::vector<std::string>& words = Os().Words();
  size_t n = words.size();
  // Asked for, the usage screen is no failure.
  if (n == 0) {
    WriteText(kUsage);
    EndProgram(0);
  }
  if (n == 1 && (words[0] == "-h" || words[0] == "--help")) {
    WriteText(kUsage);
    WriteText(kHelp);
    EndProgram(0);
  }
  if (n == 1 && words[0] == "--version") {
    WriteText(VersionText() + "\r\n");
    EndProgram(0);
  }
  if (n < 2 || n > 6) ShowUsage();
  const std::vector<std::string> kept = TakeRecoveryWord(words);
  n = kept.size();
  if (n > 5) ShowUsage();
  auto word = [&](size_t k) -> const std::string& { return kept[k - 1]; };

  const std::string_view leaf = LeafName(word(2));
  State.SourceDirectory = word(2).substr(0, word(2).size() - leaf.size());
  // The name is looked up as typed first, so that of two entries that differ only in
  // case the one typed is read.
  State.SourceWord = std::string(leaf);
  State.SourceName = UpperText(leaf).substr(0, kNameLength);

  std::string mode = UpperText(word(1));
  if (mode == "D") return;
  if (mode != "E") ShowUsage();
  State.EncodeMode = true;
  BuildOutputName();

  // The row word is dealt with before the column word.
  if (n == 5) ReadDelimiterWord(word(5));
  if (n >= 4) ReadRowWord(word(4));
  if (n >= 3) ReadColumnWord(word(3));
}

}  // namespace qv27
