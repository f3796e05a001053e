// ParseCommandLine on random words (the input split at NUL or newline): it either
// ends with the usage screen, one line on standard error and exit code 64 (0 with no
// line when asked for), or leaves settings the program can use. The input word's name
// is also given its short alias among the other words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "core/short_name.h"
#include "core/state.h"
#include "format/tables.h"
#include "platform/fake_platform.h"
#include "shell/command_line.h"
#include "support/fuzz_util.h"

namespace {

using qv27::State;
using qv27::fuzz::Fail;

// Runs only after ParseCommandLine has returned normally, and reads what it left in the global
// State.
void CheckSettings() {
  if (State.SourceName.size() > 12) Fail("input name of %zu characters", State.SourceName.size());
  if (State.SourceName.find_first_of("/\\:") != std::string::npos) Fail("path in input name");
  if (State.RecoveryCount > 9) Fail("%u recovery blocks", State.RecoveryCount);
  // Decode mode is checked no further than this: output name, layout, delimiter and header
  // template are examined for encoding alone.
  if (!State.EncodeMode) {
    if (State.RecoveryCount != 0) Fail("recovery blocks in decode mode");
    return;
  }
  if (State.OutputName.size() > 12) Fail("output name of %zu characters", State.OutputName.size());
  // Accepts 60, 64, 68 and so on up to 100; 62 is in range but fails because it is not a multiple
  // of 4.
  if (State.ColumnCount < 60 || State.ColumnCount > 100 || State.ColumnCount % 4 != 0) {
    Fail("column count %u", State.ColumnCount);
  }
  if (State.RowCount < 10 || State.RowCount > 200) Fail("row count %u", State.RowCount);
  if (qv27::kDelimiters.find(State.Delimiter) == std::string_view::npos) Fail("bad delimiter");
  const auto& header = State.Texts.HeaderTemplate;
  if (header[0] != State.Delimiter || State.Texts.BlockIdentifier[0] != State.Delimiter) {
    Fail("delimiter not in the header template");
  }
  // The template holds the column count in characters 22 to 24 and the row count in 26 to 28, so
  // both must agree with the numeric settings.
  if (qv27::CountValue(std::string_view(header.data() + 22, 3)) != State.ColumnCount ||
      qv27::CountValue(std::string_view(header.data() + 26, 3)) != State.RowCount) {
    Fail("layout not in the header template");
  }
}

// The alias is a DOS name that none of the other names has.
void CheckAlias(const std::vector<std::string>& words) {
  // Needs at least two words: words[1] is the input, and everything from index 2 on, options
  // included, stands in for the other names in a directory.
  const std::string name(qv27::LeafName(words[1]));
  std::vector<std::string> others(words.begin() + 2, words.end());
  const std::string alias = qv27::ShortAlias(name, others);
  if (!qv27::IsDosName(alias)) Fail("alias %s is no DOS name", alias.c_str());
  if (alias != qv27::UpperText(alias)) Fail("alias %s is not upper case", alias.c_str());
  for (const std::string& other : others) {
    // The alias is already known to be upper case, so raising only the other name makes this
    // comparison ignore case.
    if (qv27::UpperText(other) == alias) Fail("alias %s is another entry's name", alias.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv27::FakePlatform fake;
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\0' || c == '\n') {
      fake.words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (size > 0) fake.words.push_back(word);

  qv27::UsePlatform(&fake);
  qv27::ResetState();
  try {
    qv27::ParseCommandLine();
  } catch (const qv27::ExitCalled& exit) {
    const std::vector<std::string>& w = fake.words;
    const bool asked =
        w.empty() || (w.size() == 1 && (w[0] == "-h" || w[0] == "--help" || w[0] == "--version"));
    if (exit.code != (asked ? 0 : qv27::kExitBadCommandLine)) {
      Fail("command line ended with %d", exit.code);
    }
    if (asked) {
      if (!fake.errors.empty()) Fail("a line on standard error for the screen asked for");
      return 0;
    }
    if (fake.console != qv27::UsageText()) Fail("exit without the usage screen");
    const std::string& why = fake.errors;
    if (why.rfind("qv27: ", 0) != 0 || why.find('\n') != why.size() - 1) {
      Fail("misuse without its one line on standard error");
    }
    return 0;
  }
  // Standard error holds only the lines of refused column and row words.
  for (size_t at = 0; at < fake.errors.size();) {
    const size_t end = fake.errors.find('\n', at);
    if (end == std::string::npos) Fail("a line on standard error without its end");
    const std::string line = fake.errors.substr(at, end - at);
    if (line.rfind("qv27: ", 0) != 0 ||
        (line.find(" is no column count; using 68") == std::string::npos &&
         line.find(" is no row count; using 85") == std::string::npos)) {
      Fail("unexpected line on standard error: %s", line.c_str());
    }
    at = end + 1;
  }
  if (!fake.console.empty()) Fail("output without exit");
  CheckSettings();
  CheckAlias(fake.words);
  return 0;
}
