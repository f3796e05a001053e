#include "core/console.h"

#include "core/state.h"

namespace qv27 {

void WriteText(std::string_view text) {
  if (State.ConsoleLost) return;
  Platform& os = Os();
  if (!os.WriteConsole(text)) {
    // The output file is the product and the console only its report: the job goes on.
    State.ConsoleLost = true;
    os.WriteErrorLine("qv27: standard output: " + os.LastError() + "; going on without progress");
  }
}

bool KeyWaiting() { return Os().KeyWaiting(); }

int ReadKeyRaw() { return Os().ReadKeyRaw(); }

bool AskYesNo() {
  while (KeyWaiting()) {
    if (ReadKeyRaw() < 0) return false;
  }
  for (;;) {
    int key = ReadKeyRaw();
    if (key < 0) return false;
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if (key == 'Y') return true;
    if (key == 'N') return false;
  }
}

}  // namespace qv27
