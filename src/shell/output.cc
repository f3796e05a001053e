/*
 * Readies the output: a free name gets a temporary file at once, while an existing file needs a Y
 * first. No data goes under the final name here; FinishFiles later moves the completed temporary
 * file onto it.
 */
#include "shell/output.h"

#include "shell/finish.h"
#include "shell/state.h"
#include "shell/text.h"

namespace qv27 {
namespace {

void CreateTempOutput() {
  if (!Os().CreateTemp(&State.OutputFile, &State.TempName)) ReportError(7);
  // Set only after success, so the clean-up closes and deletes only a temporary file that exists.
  State.OutputOpen = true;
  State.TempPending = true;
}

}  // namespace

void OpenOutputFile() {
  Platform& os = Os();
  if (os.GetAttr(State.OutputName, &State.OutputAttr)) {
    if (State.OutputAttr & kReadOnly) {
      // Flag first, so that the clean-up puts the attribute back even if clearing fails.
      State.OutputReadOnlyCleared = true;
      if (!os.SetAttr(State.OutputName, State.OutputAttr & ~kReadOnly)) ReportError(3);
    }
  } else {
    State.OutputAttr = 0;
  }

  switch (os.Probe(State.OutputName)) {
    case NameStatus::kAbsent:
      CreateTempOutput();
      return;
    case NameStatus::kBlocked:
      ReportError(7);
    case NameStatus::kFile:
      break;
  }

  WriteText("\r\n Overwrite " + State.OutputName + " file ??? (Y/N) ");
  if (!AskYesNo()) {
    if (State.EncodeMode) {
      WriteText("\r\n\r\n Encoding Aborted\r\n");
      FinishFiles();
      EndProgram(0);
    }
    WriteText("\r\n\r\n Decoding Aborted\r\n");
    // Code 0 has no message: this prints empty lines, cleans up and exits with 0.
    ReportError(0);
  }
  if (State.SourceName == State.OutputName || os.SameFile(State.SourceName, State.OutputName)) {
    ReportError(State.EncodeMode ? 8 : 16);
  }
  WriteText("\r\n");
  CreateTempOutput();
}

}  // namespace qv27
