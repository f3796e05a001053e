// What gets installed: the files `cmake --install` puts in place, and the bash
// completion that comes with them, run by bash as it would complete a command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_util.h"

namespace qv27::test_support {
namespace {

const std::string kCompletion = std::string(QV27_SOURCE_DIR) + "/completion/qv27.bash";

TEST(Install, PutsTheProgramManualCompletionAndDocumentsInPlace) {
  ScratchDir prefix;
  ShellResult install =
      RunShell(ShellQuote(QV27_CMAKE) + " --install " + ShellQuote(QV27_BUILD_DIR) + " --prefix " +
               ShellQuote(prefix.path()));
  ASSERT_EQ(install.status, 0) << install.output;
  EXPECT_EQ(ReadFile(prefix / "bin/qv27"), ReadFile(QV27_BINARY));
  EXPECT_EQ(Mode(prefix / "bin/qv27") & 0111, 0111u);
  EXPECT_EQ(ReadFile(prefix / "share/man/man1/qv27.1"),
            ReadFile(std::string(QV27_SOURCE_DIR) + "/doc/qv27.1"));
  EXPECT_EQ(ReadFile(prefix / "share/bash-completion/completions/qv27"), ReadFile(kCompletion));
  EXPECT_EQ(ReadFile(prefix / "share/doc/qv27/LICENSE"),
            ReadFile(std::string(QV27_SOURCE_DIR) + "/LICENSE"));
  // The README for users: all of it up to the part for developers.
  std::string readme = ReadFile(std::string(QV27_SOURCE_DIR) + "/README.md");
  size_t developers = readme.find("\n# For developers");
  ASSERT_NE(developers, std::string::npos);
  EXPECT_EQ(ReadFile(prefix / "share/doc/qv27/README.md"), readme.substr(0, developers));
}

// The words bash offers for the last word of line, in a directory holding files;
// comp_type 63 is the listing of a second Tab.
std::vector<std::string> Complete(const std::string& dir, const std::vector<std::string>& line,
                                  int comp_type = 9) {
  std::string words;
  for (const std::string& word : line) {
    // Appended in two steps: `" " + ShellQuote(word)` draws a false -Wrestrict from
    // GCC 12 at -O3.
    words += ' ';
    words += ShellQuote(word);
  }
  // Bash calls the function with the command, the current word and the one before.
  std::string script = "source " + ShellQuote(kCompletion) + " && cd " + ShellQuote(dir) +
                       " && COMP_WORDS=(" + words +
                       ") && COMP_CWORD=" + std::to_string(line.size() - 1) +
                       " && COMP_TYPE=" + std::to_string(comp_type) +
                       " && _qv27 qv27 \"${COMP_WORDS[COMP_CWORD]}\" "
                       "\"${COMP_WORDS[COMP_CWORD-1]}\" && printf '%s\\n' \"${COMPREPLY[@]}\"";
  ShellResult run = RunShell("LC_ALL=C bash --norc --noprofile -c " + ShellQuote(script));
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> offered;
  size_t start = 0;
  for (size_t end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) offered.push_back(run.output.substr(start, end - start));
  }
  return offered;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::vector<std::string> Numbers(int from, int to, int step) {
  std::vector<std::string> numbers;
  for (int n = from; n <= to; n += step) numbers.push_back(std::to_string(n));
  return numbers;
}

TEST(Completion, IsRegisteredForQv27) {
  ShellResult run =
      RunShell("bash --norc --noprofile -c " +
               ShellQuote("source " + ShellQuote(kCompletion) + " && complete -p qv27"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "complete -F _qv27 qv27\n");
}

TEST(Completion, OffersTheWordsThatFitEachPlace) {
  ScratchDir dir;
  for (const char* name : {"A.TXT", "B.BIN", "long name.txt", ".HIDDEN"})
    WriteFile(dir / name, "x");
  mkdir((dir / "SUB").c_str(), 0755);  // offered to go into: bash shows it as SUB/
  const std::vector<std::string> delimiters = {"AD1", "AD2", "AD3", "AD4", "AD5",
                                               "AD6", "AD7", "AD8", "AD9"};
  const std::vector<std::string> recovery = {"R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9"};
  std::vector<std::string> both = delimiters;
  both.insert(both.end(), recovery.begin(), recovery.end());
  const std::vector<std::string> common_rows = {"10", "20", "50", "85", "100", "150", "200"};
  std::vector<std::string> rows_from_1 = Numbers(10, 19, 1);
  for (const std::string& n : Numbers(100, 199, 1)) rows_from_1.push_back(n);
  struct Case {
    std::vector<std::string> line;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {{"qv27", ""}, {"E", "D"}},
      {{"qv27", "d"}, {"D"}},
      {{"qv27", "X"}, {}},
      {{"qv27", "E", ""}, {"A.TXT", "B.BIN", "SUB", "long name.txt"}},
      {{"qv27", "D", "lo"}, {"long name.txt"}},
      {{"qv27", "E", "S"}, {"SUB"}},
      {{"qv27", "E", "su"}, {}},
      {{"qv27", "E", "."}, {".HIDDEN"}},
      {{"qv27", "E", "A.TXT", ""}, Numbers(60, 100, 4)},
      {{"qv27", "e", "A.TXT", "7"}, {"72", "76"}},
      // The common rows, and every row value once a digit is typed.
      {{"qv27", "E", "A.TXT", "68", ""}, common_rows},
      {{"qv27", "E", "A.TXT", "68", "1"}, rows_from_1},
      {{"qv27", "E", "A.TXT", "68", "19"},
       {"19", "190", "191", "192", "193", "194", "195", "196", "197", "198", "199"}},
      {{"qv27", "E", "A.TXT", "68", "85", ""}, both},
      {{"qv27", "E", "A.TXT", "68", "85", "ad"}, delimiters},
      {{"qv27", "E", "A.TXT", "68", "85", "AD3"}, {"AD3"}},
      // The delimiter and recovery words anywhere after the file, each once.
      {{"qv27", "E", "A.TXT", "68", "85", "AD1", ""}, recovery},
      {{"qv27", "E", "A.TXT", "a"}, delimiters},
      {{"qv27", "E", "A.TXT", "r"}, recovery},
      {{"qv27", "E", "A.TXT", "68", "R2"}, {"R2"}},
      {{"qv27", "E", "A.TXT", "R2", ""}, Numbers(60, 100, 4)},
      {{"qv27", "E", "A.TXT", "AD1", "72", ""}, common_rows},
      {{"qv27", "E", "A.TXT", "R2", "r"}, {}},
      {{"qv27", "E", "A.TXT", "AD2", "72", "90", "a"}, {}},
      {{"qv27", "E", "A.TXT", "68", "85", "AD1", "R9", ""}, {}},
      // A decode reads every word after the file as one more file or folder.
      {{"qv27", "D", "A.TXT", ""}, {"A.TXT", "B.BIN", "SUB", "long name.txt"}},
      {{"qv27", "D", "A.TXT", "68", "B"}, {"B.BIN"}},
      {{"qv27", "d", "SUB", "S"}, {"SUB"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& word : c.line) shown += "[" + word + "]";
    SCOPED_TRACE(shown);
    EXPECT_EQ(Complete(dir.path(), c.line), c.offered);
  }
  // A second Tab lists what the first offered: the seven common rows, not all 191.
  EXPECT_EQ(Complete(dir.path(), {"qv27", "E", "A.TXT", "68", ""}, 63), common_rows);
}

// Names with blanks and other quoted characters complete however they are typed so
// far, in the current directory and along a path.
TEST(Completion, NamesWithBlanksAndQuotedCharacters) {
  ScratchDir dir;
  for (const char* name : {"Holiday photos.tar", "Holiday plans.txt", "it's (mine).bin"})
    WriteFile(dir / name, "x");
  mkdir((dir / "my docs").c_str(), 0755);
  WriteFile(dir / "my docs/Report 1.pdf", "x");
  struct Case {
    std::string word;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"Holiday\\ p", {"Holiday photos.tar", "Holiday plans.txt"}},
      {"Holiday\\ ph", {"Holiday photos.tar"}},
      {"'Holiday pl", {"Holiday plans.txt"}},
      {"\"Holiday ", {"Holiday photos.tar", "Holiday plans.txt"}},
      {"it\\'s\\ \\(", {"it's (mine).bin"}},
      {"my\\ docs/", {"my docs/Report 1.pdf"}},
      {"my\\ docs/Report\\ ", {"my docs/Report 1.pdf"}},
      {"my", {"my docs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Complete(dir.path(), {"qv27", "E", c.word}), c.offered);
  }
}

// The README's example of the completion is what an interactive bash shows, Tab by
// Tab, on a terminal 80 columns wide.
TEST(Completion, TheReadmeShowsWhatBashShows) {
  if (RunShell("command -v python3 >/dev/null").status != 0)
    GTEST_SKIP() << "python3 is not installed";
  std::string readme = ReadFile(std::string(QV27_SOURCE_DIR) + "/README.md");
  size_t start = readme.find("```\n$ qv27 <Tab><Tab>\n");
  ASSERT_NE(start, std::string::npos);
  start += 4;
  std::string block = readme.substr(start, readme.find("```\n", start) - start);
  // Each typed line, and the screen lines the README shows after it.
  std::vector<std::pair<std::string, std::string>> shown;
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) {
    if (line.find("<Tab>") != std::string::npos) {
      shown.push_back({ReplaceAll(line.substr(2), "<Tab>", "\t"), ""});
    } else {
      ASSERT_FALSE(shown.empty());
      shown.back().second += line + "\n";
    }
  }
  ScratchDir dir;
  WriteFile(dir / "REPORT.PDF", "x");
  mkdir((dir / "subdir").c_str(), 0755);
  for (const auto& [typed, screen] : shown) {
    SCOPED_TRACE(typed);
    ShellResult run = RunShell(
        "python3 " + ShellQuote(std::string(QV27_SOURCE_DIR) + "/tests/support/bash_tab.py") + " " +
        ShellQuote(kCompletion) + " " + ShellQuote(dir.path()) + " " + ShellQuote(typed));
    ASSERT_EQ(run.status, 0) << run.output;
    // The typed line as bash echoes it is left out where Tab did not change it.
    std::string as_typed = "$ " + ReplaceAll(typed, "\t", "");
    while (!as_typed.empty() && as_typed.back() == ' ') as_typed.pop_back();
    std::string expected = run.output;
    if (expected.rfind(as_typed + "\n", 0) == 0) expected.erase(0, as_typed.size() + 1);
    EXPECT_EQ(expected, screen);
  }
}

}  // namespace
}  // namespace qv27::test_support
