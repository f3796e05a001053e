// The manual page and the README against the real program: the page renders
// cleanly, both list every exit code, and what they quote (messages, the prompt,
// the delimiters) is what the binary prints and writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/finish.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

const std::string kManPage = std::string(QV27_SOURCE_DIR) + "/doc/qv27.1";
const std::string kReadme = std::string(QV27_SOURCE_DIR) + "/README.md";

// Every exit code the program can end with; 128 stands for 128 + signal.
const std::set<int> kExitCodes = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13, 14,
                                  15, 16, 17, 19, 20, 21, 22, 23, 24, 64, 100, 101, 102, 128};

// The prompt as both documents quote it, NAME standing for the output's name.
const std::string kPrompt = " Overwrite NAME file ??? (Y/N) ";

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Roff source to the text a reader sees, for the escapes the page uses.
std::string Unescape(std::string text) {
  for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) text = ReplaceAll(text, font, "");
  text = ReplaceAll(text, "\\&", "");
  text = ReplaceAll(text, "\\%", "");
  text = ReplaceAll(text, "\\|", "");
  text = ReplaceAll(text, "\\-", "-");
  text = ReplaceAll(text, "\\~", " ");
  return ReplaceAll(text, "\\e", "\\");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string TrimLeft(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? "" : text.substr(start);
}

// The source lines of the manual page's section title, up to the next section.
std::string ManSection(const std::string& title) {
  std::string page = ReadFile(kManPage);
  size_t start = page.find(".SH \"" + title + "\"\n");
  if (start == std::string::npos) start = page.find(".SH " + title + "\n");
  if (start == std::string::npos) return "";
  size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The EXIT STATUS list: code -> the roff source of its entry (128 for 128 + n).
std::map<int, std::string> ManExitEntries() {
  std::map<int, std::string> entries;
  std::vector<std::string> lines = Lines(ManSection("EXIT STATUS"));
  int current = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == ".TP" && i + 1 < lines.size()) {
      std::smatch m;
      std::regex label(R"(^\.BI? (\d+))");
      if (std::regex_search(lines[i + 1], m, label)) {
        current = std::stoi(m[1]);
        EXPECT_EQ(entries.count(current), 0u) << "code " << current << " listed twice";
        entries[current];
        ++i;
        continue;
      }
    }
    if (lines[i].rfind(".PP", 0) == 0) current = -1;
    if (current >= 0) entries[current] += lines[i] + "\n";
  }
  return entries;
}

// The README's exit code table: "7", "11 to 14", "100, 101, 102", "128 + n".
std::set<int> ReadmeExitCodes() {
  std::string readme = ReadFile(kReadme);
  size_t start = readme.find("## Exit codes");
  size_t end = readme.find("\n#", start + 1);
  std::set<int> codes;
  std::regex range(R"(^(\d+) to (\d+)$)");
  std::regex number(R"(\d+)");
  for (const std::string& line : Lines(readme.substr(start, end - start))) {
    if (line.rfind("| ", 0) != 0) continue;
    std::string cell = line.substr(2, line.find(" |", 2) - 2);
    std::smatch m;
    if (std::regex_match(cell, m, range)) {
      for (int c = std::stoi(m[1]); c <= std::stoi(m[2]); ++c) codes.insert(c);
    } else if (cell.rfind("128 +", 0) == 0) {
      codes.insert(128);
    } else {
      for (std::sregex_iterator it(cell.begin(), cell.end(), number), stop; it != stop; ++it) {
        codes.insert(std::stoi(it->str()));
      }
    }
  }
  return codes;
}

// A message the manual page quotes: its bold text and the italic placeholder after
// it ("name", "n") or nothing.
struct Quoted {
  std::string text;
  std::string placeholder;
};

std::vector<Quoted> QuotedMessages(const std::string& entry) {
  std::vector<Quoted> quoted;
  std::regex pattern(R"(\\fB(.*?)\\fP(?:\\fI(\w+)\\fP)?)");
  for (std::sregex_iterator it(entry.begin(), entry.end(), pattern), stop; it != stop; ++it) {
    quoted.push_back({Unescape((*it)[1]), (*it)[2]});
  }
  return quoted;
}

// A line of the program's output shows a quoted message when, without its leading
// blanks, it is the text followed by one word for the placeholder, if any.
bool Shows(const std::string& line, const Quoted& message) {
  std::string shown = TrimLeft(line);
  if (shown.rfind(message.text, 0) != 0) return false;
  std::string value = shown.substr(message.text.size());
  return message.placeholder.empty() ? value.empty()
                                     : !value.empty() && value.find(' ') == std::string::npos;
}

// The page's checkers, as a Debian package check runs man: every one prints nothing.
TEST(Docs, ManualPageRendersWithoutWarnings) {
  const std::string page = ShellQuote(kManPage);
  const struct {
    const char* tool;
    std::string command;
  } checks[] = {
      {"groff", "groff -ww -z -man " + page},
      {"mandoc", "mandoc -Tlint " + page},
      {"man", "LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
                  page + " >/dev/null"},
  };
  std::string missing;
  for (const auto& check : checks) {
    if (!HaveTool(check.tool)) {
      missing += std::string(missing.empty() ? "" : ", ") + check.tool;
      continue;
    }
    SCOPED_TRACE(check.command);
    ShellResult run = RunShell(check.command);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed, so not checked: " << missing;
}

// As man shows the page on a terminal 80 columns wide, no line ends inside a word
// (hyphenated, or at a hyphen the source did not mean as a break).
TEST(Docs, RenderedManualBreaksNoWord) {
  if (!HaveTool("man")) GTEST_SKIP() << "man is not installed, so not checked";
  ShellResult run = RunShell("LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l " + ShellQuote(kManPage) +
                             " 2>/dev/null");
  ASSERT_EQ(run.status, 0);
  int number = 0;
  for (const std::string& line : Lines(run.output)) {
    ++number;
    // A hyphen (U+2010) is three bytes in UTF-8; the regex reads bytes.
    bool ends_in_hyphen = line.size() >= 4 && line.compare(line.size() - 3, 3, "\xe2\x80\x90") == 0;
    char before = ends_in_hyphen                           ? line[line.size() - 4]
                  : line.size() >= 2 && line.back() == '-' ? line[line.size() - 2]
                                                           : ' ';
    EXPECT_TRUE(!std::isalnum(static_cast<unsigned char>(before)) && before != '(')
        << "line " << number << " ends inside a word: " << line;
  }
  EXPECT_GT(number, 100);
}

#ifndef _WIN32
// Not on Windows: the recipe is a POSIX shell's, and the modes are POSIX permission bits.

// The ```sh blocks of the README's section title, in order.
std::vector<std::string> ReadmeShellBlocks(const std::string& title) {
  std::string readme = ReadFile(kReadme);
  size_t start = readme.find("## " + title + "\n");
  if (start == std::string::npos) return {};
  size_t end = readme.find("\n#", start + 1);
  std::vector<std::string> blocks;
  bool inside = false;
  for (const std::string& line : Lines(readme.substr(start, end - start))) {
    if (line == "```sh" || line == "```") {
      if (line == "```sh") blocks.emplace_back();
      inside = line == "```sh";
    } else if (inside) {
      blocks.back() += line + "\n";
    }
  }
  return blocks;
}

// The README's way of sending a file above the limit, run as it stands: the sender's
// commands on a 3 MB file, the receiver's on the XX files alone.
TEST(Docs, SplitRecipeRebuildsAFileAboveTheLimit) {
  std::vector<std::string> blocks = ReadmeShellBlocks("Files above 999,999 bytes");
  ASSERT_EQ(blocks.size(), 2u);
  const std::string original = RandomBytes(3000000, 17);
  std::string binary_dir = QV27_BINARY;
  binary_dir.erase(binary_dir.rfind('/'));
  auto run = [&](const std::string& dir, const std::string& commands) {
    ShellResult result =
        RunShell("cd " + ShellQuote(dir) + " && PATH=" + ShellQuote(binary_dir) +
                 ":\"$PATH\" && set -e && (\n" + commands + ") </dev/null >/dev/null");
    EXPECT_EQ(result.status, 0) << commands << result.output;
  };
  ScratchDir sender, receiver;
  WriteFile(sender / "BACKUP.TGZ", original);
  run(sender.path(), blocks[0]);
  // The parts arrive as messages of one mailbox.
  std::vector<std::string> sent;
  std::string inbox;
  for (const std::string& name : ListDir(sender.path())) {
    if (name.size() > 3 && name.substr(name.size() - 3) == ".XX") {
      sent.push_back(name);
      inbox += "From sender@example.org Thu Dec 24 08:00:00 2026\nSubject: " + name + "\n\n" +
               ReadFile(sender / name) + "\n";
    }
  }
  WriteFile(receiver / "inbox", inbox);
  EXPECT_EQ(sent,
            (std::vector<std::string>{"BACKU001.XX", "BACKU002.XX", "BACKU003.XX", "BACKU004.XX"}));
  run(receiver.path(), blocks[1]);
  EXPECT_TRUE(ReadFile(receiver / "BACKUP.TGZ") == original);
}

// The README's way of sending a file by mail, run as it stands with a real mutt whose
// mail goes, instead of to a server, into the receiver's saved mailbox; the message
// piped to `qv27 D -` as mutt's `|` pipes it gives the file too.
TEST(Docs, MailRecipeGivesTheFileBack) {
  if (!HaveTool("mutt")) GTEST_SKIP() << "mutt is not installed, so the mail recipe is not run";
  std::vector<std::string> blocks = ReadmeShellBlocks("Send a file by mail and get it back");
  ASSERT_EQ(blocks.size(), 2u);
  const std::string original = RandomBytes(40000, 23);
  std::string binary_dir = QV27_BINARY;
  binary_dir.erase(binary_dir.rfind('/'));
  ScratchDir home, sender, receiver, piped;
  // The mail "server": one mbox message for each mail sent.
  WriteFile(home / "sendmail",
            "#!/bin/sh\n{ echo 'From bob@example.org Mon Jan  4 10:00:00 2027'; "
            "sed 's/^From />From /'; echo; } >>\"$HOME/report.mbox\"\n");
  chmod((home / "sendmail").c_str(), 0755);
  WriteFile(home / ".muttrc",
            "set sendmail=\"" + (home / "sendmail") + "\"\nset from=bob@example.org\n");
  auto run = [&](const std::string& dir, const std::string& commands) {
    ShellResult result =
        RunShell("cd " + ShellQuote(dir) + " && HOME=" + ShellQuote(home.path()) +
                 " PATH=" + ShellQuote(binary_dir) + ":\"$PATH\" && set -e && (\n" + commands +
                 ") </dev/null >/dev/null");
    EXPECT_EQ(result.status, 0) << commands << result.output;
  };
  WriteFile(sender / "REPORT.PDF", original);
  run(sender.path(), blocks[0]);
  run(receiver.path(), blocks[1]);
  EXPECT_TRUE(ReadFile(receiver / "REPORT.PDF") == original);
  run(piped.path(), "qv27 D - < " + ShellQuote(home / "report.mbox") + "\n");
  EXPECT_TRUE(ReadFile(piped / "REPORT.PDF") == original);
}

// What the manual's BUGS section warns of: the two-digit year, the modes that do
// not travel without a record, the same block twice.
TEST(Docs, BugsAreWhatTheProgramDoes) {
  const mode_t mask = umask(0);
  umask(mask);
  struct Case {
    int year, month, day;
    int back_year, back_month, back_day;
  };
  const Case cases[] = {
      {2079, 12, 31, 2079, 12, 31}, {2085, 6, 1, 1985, 6, 1}, {1975, 3, 4, 1980, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    ScratchDir sender, receiver;
    WriteFile(sender / "PROG.SH", "#!/bin/sh\necho hello\n");
    chmod((sender / "PROG.SH").c_str(), 0600);
    SetLocalMtime(sender / "PROG.SH", c.year, c.month, c.day);
    ASSERT_EQ(RunQv27(sender.path(), {"E", "PROG.SH"}).exit_code, 0);
    WriteFile(receiver / "PROG.XX", ReadFile(sender / "PROG.XX"));
    ASSERT_EQ(RunQv27(receiver.path(), {"D", "PROG.XX"}).exit_code, 0);
    std::tm midnight{};
    midnight.tm_year = c.back_year - 1900;
    midnight.tm_mon = c.back_month - 1;
    midnight.tm_mday = c.back_day;
    midnight.tm_isdst = -1;
    EXPECT_EQ(Mtime(receiver / "PROG.SH"), std::mktime(&midnight));
    EXPECT_EQ(Mode(receiver / "PROG.SH"), 0666u & ~mask);
  }
  // The same block twice is one block, a full one (4,284 bytes) or a short one (21
  // bytes) whose copy lies within a block's length behind its header.
  for (const int size : {4284, 21}) {
    SCOPED_TRACE(size);
    ScratchDir sender, twice;
    WriteFile(sender / "ONE.BIN", RandomBytes(size, 5));
    ASSERT_EQ(RunQv27(sender.path(), {"E", "ONE.BIN"}).exit_code, 0);
    const std::string xx = ReadFile(sender / "ONE.XX");
    WriteFile(twice / "TWICE.TXT", xx + xx);
    EXPECT_EQ(RunQv27(twice.path(), {"D", "TWICE.TXT"}).exit_code, 0);
    EXPECT_EQ(ReadFile(twice / "ONE.BIN"), ReadFile(sender / "ONE.BIN"));
  }
}

#endif  // _WIN32

TEST(Docs, BothDocumentsListEveryExitCodeOnce) {
  std::map<int, std::string> entries = ManExitEntries();
  std::set<int> man_codes;
  for (const auto& [code, text] : entries) man_codes.insert(code);
  EXPECT_EQ(man_codes, kExitCodes);
  EXPECT_EQ(ReadmeExitCodes(), kExitCodes);
}

TEST(Docs, ManualPageQuotesEveryNumberedMessageUnderItsCode) {
  std::map<int, std::string> entries = ManExitEntries();
  for (int n = 1; n <= 255; ++n) {
    std::string message(ErrorMessage(static_cast<ErrorCode>(n)));
    if (message.empty()) continue;
    int code = n == 18 ? kExitFileErased : n;  // a checksum failure ends with 21
    bool found = false;
    for (const Quoted& quoted : QuotedMessages(entries[code])) {
      found = found || quoted.text == TrimLeft(message);
    }
    EXPECT_TRUE(found) << "the entry for exit code " << code << " does not quote \"" << message
                       << "\"";
  }
}

// Runs that end in a numbered error; every message the page quotes under the exit
// code must be a line of the run's output.
TEST(Docs, QuotedMessagesAreWhatTheProgramPrints) {
  std::string hello_xx =
      "\r\n\r\n*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n"
      "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n";
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    std::string stdin_data;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"missing file", {}, {"E", "NOPE.BIN"}, "", 1},
      {"empty file", {{"EMPTY.BIN", ""}}, {"E", "EMPTY.BIN"}, "", 2},
      {"encode onto itself", {{"SELF.XX", "text"}}, {"E", "SELF.XX"}, "y", 8},
      {"no header", {{"NOTE.TXT", "no blocks in here\r\n"}}, {"D", "NOTE.TXT"}, "", 9},
      {"checksum failure",
       {{"HELLO.XX", ReplaceAll(hello_xx, "O4Jg", "P4Jg")}},
       {"D", "HELLO.XX"},
       "",
       21},
      {"too large", {{"HUGE.BIN", ""}}, {"E", "HUGE.BIN", "60", "10"}, "", 24},
  };
  std::map<int, std::string> entries = ManExitEntries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const auto& [name, data] : c.files) WriteFile(dir / name, data);
    // More than 999 parts of 40,095 bytes, without writing them.
    if (c.exit_code == 24) WriteSizedFile(dir / "HUGE.BIN", 40054906);
    RunResult run = RunQv27(dir.path(), c.args, c.stdin_data);
    EXPECT_EQ(run.exit_code, c.exit_code);
    std::vector<Quoted> quoted = QuotedMessages(entries[c.exit_code]);
    ASSERT_FALSE(quoted.empty());
    for (const Quoted& message : quoted) {
      bool shown = false;
      for (const std::string& line : Lines(run.out)) shown = shown || Shows(line, message);
      EXPECT_TRUE(shown) << "\"" << message.text << message.placeholder << "\" not in:\n"
                         << run.out;
    }
  }
}

TEST(Docs, OverwritePromptIsAnsweredByStandardInput) {
  std::string man = Unescape(ManSection("OVERWRITING"));
  std::string readme = ReadFile(kReadme);
  EXPECT_NE(man.find(TrimLeft(ReplaceAll(kPrompt, " (Y/N) ", " (Y/N)"))), std::string::npos);
  EXPECT_NE(readme.find("`" + kPrompt + "`"), std::string::npos);
  EXPECT_NE(man.find("echo y | qv27 D FILE.XX"), std::string::npos);
  EXPECT_NE(readme.find("echo y | qv27 D\nFILE.XX"), std::string::npos);

  ScratchDir dir;
  WriteFile(dir / "A.TXT", "new");
  WriteFile(dir / "A.XX", "old");
  std::string prompt = ReplaceAll(kPrompt, "NAME", "A.XX");
  RunResult refused = RunQv27(dir.path(), {"E", "A.TXT"}, "");  // end of input: N
  EXPECT_EQ(refused.exit_code, 0);
  EXPECT_NE(refused.out.find(prompt), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("Encoding Aborted"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "A.XX"), "old");

  RunResult accepted = RunQv27(dir.path(), {"E", "A.TXT"}, "y\n");
  EXPECT_EQ(accepted.exit_code, 0);
  EXPECT_NE(accepted.out.find(prompt), std::string::npos);
  EXPECT_NE(ReadFile(dir / "A.XX"), "old");
}

// The delimiters AD1 to AD9 as both documents give them, and as the program writes.
TEST(Docs, DelimitersAreTheOnesTheProgramWrites) {
  std::string options = Unescape(ManSection("OPTIONS"));
  std::string man_delimiters;
  std::regex pair(R"(AD(\d) (\S))");
  for (const std::string& line : Lines(options)) {
    if (line.rfind("AD", 0) != 0) continue;  // the lines of the delimiter table
    for (std::sregex_iterator it(line.begin(), line.end(), pair), stop; it != stop; ++it) {
      man_delimiters += (*it)[2];
    }
  }
  std::string readme_delimiters;
  for (const std::string& line : Lines(ReadFile(kReadme))) {
    if (line.rfind("| `AD1`..`AD9` |", 0) != 0) continue;
    std::regex quoted_char("`(.)`");
    for (std::sregex_iterator it(line.begin(), line.end(), quoted_char), stop; it != stop; ++it) {
      readme_delimiters += (*it)[1];
    }
  }
  EXPECT_EQ(readme_delimiters, man_delimiters + "*");  // the row ends with the default
  ASSERT_EQ(man_delimiters.size(), 9u) << options;

  ScratchDir dir;
  WriteFile(dir / "H.TXT", "hello");
  for (int k = 1; k <= 9; ++k) {
    char delimiter = man_delimiters[k - 1];
    SCOPED_TRACE(std::string("AD") + std::to_string(k));
    RunResult run = RunQv27(dir.path(), {"E", "H.TXT", "68", "85", "ad" + std::to_string(k)}, "y");
    EXPECT_EQ(run.exit_code, 0);
    std::string xx = ReadFile(dir / "H.XX");
    ASSERT_GT(xx.size(), 4u);
    EXPECT_EQ(xx.substr(4, 7), std::string(1, delimiter) + "QV2701");
    std::string runs(5, delimiter);
    EXPECT_NE(xx.find(runs + " END OF XX-BLOCK " + runs), std::string::npos);
  }
}

// Blanks and line breaks as one blank, so that a line quoted across lines is found.
std::string Flowed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (!blank) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

// The lines on standard error that the documents quote, from the runs that write them.
TEST(Docs, QuotedStandardErrorLinesAreWhatTheProgramWrites) {
  struct Case {
    const char* what;
    std::string file;
    uint64_t size;
    bool console_gone;  // standard output on a pipe whose reader has gone
    std::string line;
    bool in_man;
  };
  const Case cases[] = {
      {"a long name", "my-holiday-photos-2026.tar.gz", 10, false,
       "qv27: my-holiday-photos-2026.tar.gz is carried as MY-HOL~1.GZ", true},
      {"the console gone", "A.TXT", 10, true,
       "qv27: standard output: Broken pipe; going on without progress", true},
      {"rows that carry the file", "BIG.BIN", 424117, false,
       "qv27: 424117 bytes need 68 86; using it", true},
      {"error 24", "BIG.BIN", uint64_t{999} * 999999 + 1, false,
       "qv27: a file goes in at most 999 parts of 999999 bytes: split -b 998999001 -d -a 1 FILE "
       "P, then qv27 E Pn 100 for each piece",
       true},
  };
  const std::string readme = Flowed(ReadFile(kReadme));
  const std::string man = Flowed(Unescape(ReadFile(kManPage)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(readme.find(c.line), std::string::npos);
    if (c.in_man) {
      EXPECT_NE(man.find(c.line), std::string::npos);
    }
    ScratchDir dir;
    if (c.size > 1000000) {
      WriteSizedFile(dir / c.file, c.size);
    } else {
      WriteFile(dir / c.file, std::string(c.size, 'x'));
    }
#ifdef _WIN32
    // The reason for a pipe without a reader is Windows' own text there; the Win32
    // platform's tests run that case.
    if (c.console_gone) continue;
    RunResult run = RunQv27(dir.path(), {"E", c.file});
#else
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    RunResult run = c.console_gone ? RunQv27WithOutput(dir.path(), {"E", c.file}, ends[1])
                                   : RunQv27(dir.path(), {"E", c.file});
    close(ends[1]);
#endif
    EXPECT_EQ(run.err, MirroredError(run.exit_code, run.out) + c.line + "\n");
  }
}

// The README's console example that starts with start_lines (after an empty line or
// not): the lines of its ``` block, CR LF ended as the program writes them.
std::string ReadmeConsoleExample(const std::string& start_lines) {
  std::string readme = ReadFile(kReadme);
  size_t start = readme.find("```\n" + start_lines);
  if (start == std::string::npos) start = readme.find("```\n\n" + start_lines);
  if (start == std::string::npos) return "";
  start += 4;
  std::string example = readme.substr(start, readme.find("\n```\n", start) - start + 1);
  return ReplaceAll(example, "\n", "\r\n");
}

// Whether line is the example's line, where " ..." inside it stands for any text.
bool ShowsLine(const std::string& example, const std::string& line) {
  const size_t dots = example.find(" ...");
  if (dots == std::string::npos) return example == line;
  const std::string head = example.substr(0, dots), tail = example.substr(dots + 4);
  return line.size() >= head.size() + tail.size() && line.compare(0, head.size(), head) == 0 &&
         line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether the console's lines from `at` on are the example's from `from` on, where an
// example line "..." stands for any lines.
bool ShowsLines(const std::vector<std::string>& example, size_t from,
                const std::vector<std::string>& console, size_t at) {
  for (; from < example.size(); ++from, ++at) {
    if (TrimLeft(example[from]) == "...") {
      for (size_t skip = at; skip <= console.size(); ++skip) {
        if (ShowsLines(example, from + 1, console, skip)) return true;
      }
      return false;
    }
    if (at >= console.size() || !ShowsLine(example[from], console[at])) return false;
  }
  return at == console.size();
}

// Whether console is the example, byte for byte but for what "..." leaves out: both
// end every line with CR LF.
bool ShowsExample(const std::string& example, const std::string& console) {
  if (console.size() < 2 || console.compare(console.size() - 2, 2, "\r\n") != 0) return false;
  for (size_t at = console.find('\n'); at != std::string::npos; at = console.find('\n', at + 1)) {
    if (at == 0 || console[at - 1] != '\r') return false;
  }
  return ShowsLines(Lines(example), 0, Lines(console), 0);
}

// Every console example of the README is what the program writes for the case it
// describes, byte for byte but for the lines it leaves out with "...".
TEST(Docs, ConsoleExamplesAreWhatTheProgramPrints) {
  ScratchDir dir;
  // Several files: REPORT.PDF whole, BACKUP.ZIP with two differing copies of block 2
  // (block 2 of another version of the file, of the same size and date).
  WriteFile(dir / "REPORT.PDF", RandomBytes(10000, 1));
  WriteFile(dir / "BACKUP.ZIP", RandomBytes(6000, 2));
  SetLocalMtime(dir / "REPORT.PDF", 2026, 12, 24);
  SetLocalMtime(dir / "BACKUP.ZIP", 2026, 12, 24);
  ASSERT_EQ(RunQv27(dir.path(), {"E", "REPORT.PDF"}).exit_code, 0);
  ASSERT_EQ(RunQv27(dir.path(), {"E", "BACKUP.ZIP"}).exit_code, 0);
  const std::string first_backup = ReadFile(dir / "BACKUP.XX");
  WriteFile(dir / "BACKUP.ZIP", RandomBytes(6000, 3));
  SetLocalMtime(dir / "BACKUP.ZIP", 2026, 12, 24);
  ASSERT_EQ(RunQv27(dir.path(), {"E", "BACKUP.ZIP"}, "y").exit_code, 0);
  const std::string second_backup = ReadFile(dir / "BACKUP.XX");
  const size_t block2 = second_backup.find("*QV2701", second_backup.find("--1-OF--2") + 1);
  ASSERT_NE(block2, std::string::npos);
  WriteFile(dir / "TWO.TXT",
            ReadFile(dir / "REPORT.XX") + first_backup + second_backup.substr(block2));
  ScratchDir out;
  RunResult several = RunQv27(out.path(), {"D", dir / "TWO.TXT"});
  EXPECT_EQ(several.exit_code, 23);
  std::string example = ReadmeConsoleExample(
      " SCANNING FOR BLOCK IDENTIFIER   OK\n SCANNING FOR BLOCK HEADERS      OK\n\n FILE 1");
  ASSERT_NE(example, "");
  EXPECT_TRUE(ShowsExample(example, several.out)) << example << "---\n" << several.out;

  // Recovery blocks: eight blocks with R2, blocks 3 and 7 lost.
  WriteFile(dir / "LOST.PDF", RandomBytes(34000, 4));
  ASSERT_EQ(RunQv27(dir.path(), {"E", "LOST.PDF", "R2"}).exit_code, 0);
  std::string lost = ReadFile(dir / "LOST.XX");
  for (const char* number : {"--3-OF--8", "--7-OF--8"}) {
    size_t at = lost.rfind("*QV2701", lost.find(number));
    size_t end = lost.find("\r\n", lost.find("END OF XX-BLOCK", at)) + 2;
    lost.erase(at, end - at);
  }
  WriteFile(dir / "LOST.XX", lost);
  RunResult rebuilt = RunQv27(out.path(), {"D", dir / "LOST.XX"});
  EXPECT_EQ(rebuilt.exit_code, 0);
  example = ReadmeConsoleExample(
      " SCANNING FOR BLOCK IDENTIFIER   OK\n SCANNING FOR BLOCK HEADERS      OK\n CHECKING");
  ASSERT_NE(example, "");
  EXPECT_TRUE(ShowsExample(example, rebuilt.out)) << example << "---\n" << rebuilt.out;

  // A file in 51 parts, encoded and joined.
  WriteFile(dir / "BACKUP.TGZ", RandomBytes(50049999, 5));
  RunResult parts = RunQv27(dir.path(), {"E", "BACKUP.TGZ"});
  EXPECT_EQ(parts.exit_code, 0);
  example = ReadmeConsoleExample(" ENCODING BACKUP.TGZ IN 51 PARTS :");
  ASSERT_NE(example, "");
  EXPECT_TRUE(ShowsExample(example, parts.out)) << example << "---\n" << parts.out;
  std::string inbox;
  for (int n = 1; n <= 51; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "BACKU%03d.XX", n);
    inbox += ReadFile(dir / name);
  }
  WriteFile(dir / "inbox", inbox);
  ScratchDir joined;
  RunResult join = RunQv27(joined.path(), {"D", dir / "inbox"});
  EXPECT_EQ(join.exit_code, 0);
  example = ReadmeConsoleExample(
      " SCANNING FOR BLOCK IDENTIFIER   OK\n SCANNING FOR BLOCK HEADERS      OK\n\n JOINING");
  ASSERT_NE(example, "");
  EXPECT_TRUE(ShowsExample(example, join.out)) << example << "---\n" << join.out;
}

// The version has one source, the build's: the package, the manual page and the
// README name the one that --version prints.
TEST(Docs, OneVersionEverywhere) {
  const std::string version = QV27_VERSION;
  ScratchDir dir;
  RunResult r = RunQv27(dir.path(), {"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "qv27 " + version + "\r\n");
  const std::string changelog = ReadFile(std::string(QV27_SOURCE_DIR) + "/debian/changelog");
  EXPECT_EQ(changelog.substr(0, changelog.find('\n')).rfind("qv27 (" + version + ") ", 0), 0u);
  const std::string man = ReadFile(kManPage);
  EXPECT_NE(man.find(".TH QV27 1 "), std::string::npos);
  EXPECT_NE(man.find("\"qv27 " + version + "\""), std::string::npos);
  const std::string readme = Flowed(ReadFile(kReadme));
  EXPECT_NE(readme.find("`qv27 --version` prints `qv27 " + version + "`"), std::string::npos);
  EXPECT_NE(readme.find("qv27_" + version + "_<arch>.deb"), std::string::npos);
  EXPECT_NE(readme.find("qv27-" + version + "-win64.zip"), std::string::npos);
  // No other version is named for the package.
  std::regex named(R"(qv27[_-](\d+\.\d+\.\d+))");
  for (std::sregex_iterator it(readme.begin(), readme.end(), named), stop; it != stop; ++it) {
    EXPECT_EQ((*it)[1], version);
  }
}

}  // namespace
}  // namespace qv27::test_support
