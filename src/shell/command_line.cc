#include "shell/command_line.h"

#include <string>
#include <vector>

#include "base/search.h"
#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/output.h"
#include "core/short_name.h"
#include "core/state.h"
#include "format/block.h"
#include "format/safe_name.h"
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
    "          qv27 D <filename> <more>...  decodes them as one mailbox: each\r\n"
    "                     more word is a file or a folder (a Maildir, an MH folder,\r\n"
    "                     .eml files), read after the ones before; words that name\r\n"
    "                     nothing are passed over (on Windows qv27 expands * and ?)\r\n"
    "          R1..R9     that many recovery blocks, which rebuild as many lost\r\n"
    "                     or damaged blocks\r\n"
    "          AD1..AD9 and R1..R9 may stand anywhere after <filename>; the other\r\n"
    "                     words are <columns>, <rows> and a delimiter, in order\r\n"
    "          <rows>     not given: the fewest that carry the file, else parts\r\n"
    "          qv27 --version  shows the version\r\n"
    "          Exit codes: 0 done, 64 unusable command line, others as in the\r\n"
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

// A word as a message shows it: an empty word as "", any other as ShownWord shows it.
std::string Shown(const std::string& word) {
  return word.empty() ? std::string("\"\"") : ShownWord(word);
}

// The usage screen's fifth word: the first of AD1 to AD9 that it holds at its start or at a
// multiple of three (A and AD select AD1, AD5AD6 AD5); any other word is misuse.
void ReadFifthWord(const std::string& word) {
  constexpr int kWordLength = 3;  // "AD" and the digit
  uint16_t p = FindText(kDelimiterWords.data(), kDelimiterWords.size(), UpperText(word));
  if (p == 0 || (p - 1) % kWordLength != 0) {
    ShowUsage(Shown(word) + " is no delimiter word (AD1 to AD9)");
  }
  SetDelimiter(kAlternativeDelimiters[(p + kWordLength - 1) / kWordLength - 1]);
}

// A CountTable cell from 10 to 200 sets the rows; anything else gives the default,
// which standard error names.
void ReadRowWord(const std::string& word) {
  State.RowCount = CountValue(word);
  State.RowsGiven = State.RowCount >= kMinRows && State.RowCount <= kMaxRows;
  if (!State.RowsGiven) {
    State.RowCount = kDefaultRows;
    WriteErrorLine("qv27: " + Shown(word) + " is no row count; using " +
                   std::to_string(kDefaultRows));
  }
  SetCountField(kRowField, State.RowCount);
}

// Columns from 60 to 100, rounded down to whole groups; anything else gives the
// default, which standard error names.
void ReadColumnWord(const std::string& word) {
  State.ColumnCount = 0;
  if (FindText(TwoDigitTable.data(), TwoDigitTable.size(), word) != 0) {
    const auto columns = static_cast<uint16_t>(TwoDigitValue(word) / kColumnStep * kColumnStep);
    if (columns >= kMinColumns && columns <= kMaxColumns) State.ColumnCount = columns;
  }
  if (State.ColumnCount == 0) {
    State.ColumnCount = kDefaultColumns;
    WriteErrorLine("qv27: " + Shown(word) + " is no column count; using " +
                   std::to_string(kDefaultColumns));
  }
  SetCountField(kColumnField, State.ColumnCount);
}

// AD1 to AD9 exactly, either case: the delimiter's number, else 0.
int DelimiterWordNumber(const std::string& word) {
  const std::string upper = UpperText(word);
  if (upper.size() != 3 || upper[0] != 'A' || upper[1] != 'D') return 0;
  return upper[2] >= '1' && upper[2] <= '9' ? upper[2] - '0' : 0;
}

// R1 to R9 exactly, either case: the number of recovery blocks, else 0.
int RecoveryWordNumber(const std::string& word) {
  if (word.size() != 2 || (word[0] != 'R' && word[0] != 'r')) return 0;
  return word[1] >= '1' && word[1] <= '9' ? word[1] - '0' : 0;
}

// An encode's words after the file word: AD1 to AD9 and R1 to R9 wherever they stand,
// the others in their places (the columns, the rows, the usage screen's delimiter word).
void ReadEncodeWords(const std::vector<std::string>& words) {
  constexpr size_t kPlaces = 3;
  std::vector<std::string> placed;
  const std::string* delimiter_word = nullptr;
  for (size_t k = 2; k < words.size(); ++k) {
    const std::string& word = words[k];
    if (const int d = DelimiterWordNumber(word); d != 0) {
      if (delimiter_word != nullptr) ShowUsage(Shown(word) + " is a second delimiter word");
      delimiter_word = &word;
      SetDelimiter(kAlternativeDelimiters[d - 1]);
    } else if (const int r = RecoveryWordNumber(word); r != 0) {
      if (State.RecoveryCount != 0) ShowUsage(Shown(word) + " is a second recovery word");
      State.RecoveryCount = static_cast<uint16_t>(r);
    } else if (placed.size() == kPlaces) {
      ShowUsage(Shown(word) + " is a word too many");
    } else {
      placed.push_back(word);
    }
  }
  if (placed.size() == kPlaces) {
    ReadFifthWord(placed[2]);
    // The word in the usage screen's place stands; the other one is the second.
    if (delimiter_word != nullptr)
      ShowUsage(Shown(*delimiter_word) + " is a second delimiter word");
  }
  if (placed.size() >= 1) ReadColumnWord(placed[0]);
  if (placed.size() >= 2) ReadRowWord(placed[1]);
}

}  // namespace

std::string_view UsageText() { return kUsage; }

std::string_view HelpText() { return kHelp; }

std::string VersionText() { return std::string("qv27 ") + QV27_VERSION; }

void ShowUsage(std::string_view why) {
  WriteText(kUsage);
  WriteErrorLine("qv27: " + std::string(why));
  EndProgram(kExitBadCommandLine);
}

void ParseCommandLine() {
  const std::vector<std::string>& words = Os().Words();
  const size_t n = words.size();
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
  const std::string mode = UpperText(words[0]);
  if (mode != "E" && mode != "D") ShowUsage(Shown(words[0]) + " is not E or D");
  if (n < 2) ShowUsage(Shown(words[0]) + " needs a file word after it");

  const std::string_view leaf = LeafName(words[1]);
  State.SourceWord = std::string(leaf);
  State.SourceDirectory = words[1].substr(0, words[1].size() - leaf.size());
  State.SourceName = UpperText(leaf).substr(0, kNameLength);

  // A decode reads every word after the file word as one more input (see text/inputs.h).
  if (mode == "D") return;
  State.EncodeMode = true;
  BuildOutputName();
  ReadEncodeWords(words);
}

}  // namespace qv27
