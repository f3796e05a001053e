#include "core/console.h"

#include "base/text.h"
#include "core/state.h"

namespace qv27 {

void WriteText(std::string_view text) {
  if (State.ConsoleLost) return;
  Platform& os = Os();
  if (!os.WriteConsole(text)) {
    // The output file is the product and the console only its report: the job goes on.
    State.ConsoleLost = true;
    WriteErrorLine("qv27: standard output: " + os.LastError() + "; going on without progress");
    return;
  }
  if (!text.empty()) State.ConsoleLineOpen = text.back() != '\n';
}

namespace {

// Ends standard output's open line in the one file both streams write to.
void StartErrorOnOwnLine() {
  if (!State.ConsoleLineOpen) return;
  State.ConsoleLineOpen = false;
  if (Os().ErrorSharesOutput()) Os().WriteError("\n");
}

}  // namespace

void WriteErrorLine(std::string_view line) {
  StartErrorOnOwnLine();
  Os().WriteErrorLine(line);
}

void WriteErrorText(std::string_view text) {
  StartErrorOnOwnLine();
  Os().WriteError(text);
}

bool KeyWaiting() { return Os().KeyWaiting(); }

int ReadKeyRaw() { return Os().ReadKeyRaw(); }

bool AskYesNo(bool* input_ended) {
  bool ended = false;
  bool& nobody_answered = input_ended != nullptr ? *input_ended : ended;
  nobody_answered = false;
  const auto no_answer = [&nobody_answered] {
    nobody_answered = true;
    return false;
  };
  while (KeyWaiting()) {
    if (ReadKeyRaw() < 0) return no_answer();
  }
  for (;;) {
    int key = ReadKeyRaw();
    if (key < 0) return no_answer();
    key = AsciiUpper(key);
    if (key == 'Y') return true;
    if (key == 'N') return false;
  }
}

}  // namespace qv27
