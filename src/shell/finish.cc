#include "shell/finish.h"

#include <cstdlib>
#include <string>

#include "shell/state.h"

namespace qv27 {
namespace {

constexpr std::string_view kAttributeError = "  ERROR SETTING FILE-ATTRIBUTE";

// Removes the temporary output; false when it is still there.
bool DropTemp() {
  if (!State.TempPending) return true;
  State.TempPending = false;
  return Os().Delete(State.TempName);
}

// Closes and removes the decoded mail text; false when it is still there.
bool DropMailText() {
  if (!State.MailTextOpen) return true;
  State.MailTextOpen = false;
  Os().Close(State.MailTextFile);
  return Os().Delete(State.MailTextName);
}

// Closes and removes the temporary output inside the clean-up.
void DiscardOutput() {
  State.OutputOpen = false;
  Os().Close(State.OutputFile);
  if (!DropTemp()) StopOnIoFailure(IoStep::kDelete, State.TempName);
}

// Closes both files and drops the temporary output, going on after any failure:
// used only on paths that already end the run with a failure code. A temporary
// output that cannot be removed is still named on standard error.
void AbandonFiles() {
  Platform& os = Os();
  if (State.OutputOpen) {
    State.OutputOpen = false;
    os.Close(State.OutputFile);
  }
  if (!DropTemp()) {
    os.WriteErrorLine("qv27: error removing " + State.TempName + ": " + os.LastError());
  }
  if (!DropMailText()) {
    os.WriteErrorLine("qv27: error removing " + State.MailTextName + ": " + os.LastError());
  }
  if (State.SourceOpen) {
    State.SourceOpen = false;
    os.Close(State.SourceFile);
  }
}

// Ends the run from inside the clean-up with message (after an empty line) and code.
[[noreturn]] void StopFinishing(std::string_view message, int code) {
  AbandonFiles();
  WriteText("\r\n\r\n");
  WriteText(message);
  WriteText("\r\n");
  EndProgram(code);
}

std::string ErrorValue(uint8_t n) {
  switch (n) {
    case 1:
    case 5:
    case 24:
      return State.SourceName;
    case 10:
      return std::to_string(State.BlockNumber + 1);
    case 11:
      return std::to_string(State.SizeMismatchBlock);
    case 12:
      return std::to_string(State.DateMismatchBlock);
    case 13:
      return std::to_string(State.LayoutMismatchBlock);
    case 14:
      return std::to_string(State.NameMismatchBlock);
    case 18:
      return std::to_string(State.BlockNumber);
    case 19:
      return std::to_string(State.HeadersFound);
    default:
      return "";
  }
}

}  // namespace

std::string_view ErrorMessage(uint8_t n) {
  switch (n) {
    case 1: return "  FILE NOT FOUND ---> ";
    case 2: return "  ZERO BYTE FILE (CONTAINS NO DATA)";
    case 3: return kAttributeError;
    case 4: return "  ERROR READING FILE";
    case 5: return "  XX BLOCK-SIZE IS TOO SMALL TO ENCODE ---> ";
    case 6: return "  INSUFFICIENT DISK SPACE TO CREATE NEW XX ENCODED FILE";
    case 7: return "  FILE CREATION ERROR";
    case 8: return "   CANNOT OVERWRITE FILE TO ENCODE";
    case 9: return "  QV27 HEADER NOT FOUND";
    case 10: return " INVALID QV27 HEADER FORMAT ---> BLOCK ";
    case 11: return "  XX HEADER FILE SIZES DO NOT MATCH ---> BLOCK ";
    case 12: return "  XX HEADER FILE DATES DO NOT MATCH ---> BLOCK ";
    case 13: return "  XX HEADER COLUMN/ROW SIZES DO NOT MATCH ---> BLOCK ";
    case 14: return "  XX HEADER FILE NAMES DO NOT MATCH ---> BLOCK ";
    case 15: return "  INSUFFICIENT DISK SPACE TO DECODE XX-FILE";
    case 16: return "   CANNOT OVERWRITE FILE TO DECODE";
    case 17: return "  ERROR CONVERTING DATE-STRING ---> DATE-RECORD";
    case 18: return "  CRC FAILURE ---> BLOCK ";
    case 19: return "  BLOCK NUMBER GREATER THAN BLOCK TOTAL ---> PHYSICAL POSITION ";
    case 24: return "  FILE IS TOO LARGE TO ENCODE ---> ";
    default: return "";
  }
}

void ReportError(uint8_t n) {
  WriteText("\r\n\r\n");
  std::string_view message = ErrorMessage(n);
  if (!message.empty()) {
    std::string line(message);
    line += ErrorValue(n);
    line += "\r\n";
    WriteText(line);
  }
  FinishFiles();
  EndProgram(n);
}

void FinishFiles() {
  Platform& os = Os();
  if (!DropMailText()) StopOnIoFailure(IoStep::kDelete, State.MailTextName);
  if (State.SourceOpen) {
    State.SourceOpen = false;
    if (!os.Close(State.SourceFile)) StopOnIoFailure(IoStep::kClose, State.SourceName);
  }
  if (State.OutputOpen) {
    if (!State.EncodeMode && State.CrcFailed) {
      // The existing file of that name, if any, is untouched: only our copy goes.
      DiscardOutput();
      AbandonFiles();
      WriteText("  FILE ERASED ---> " + State.OutputName + "\r\n");
      EndProgram(kExitFileErased);
    }
    if (!State.OutputComplete) {
      // An error stopped the pass: nothing of it may replace or create a file.
      DiscardOutput();
    } else {
      // The date and mode go on through the open handle, which stays open until the
      // name is known to lead to it.
      if (!State.EncodeMode && State.FileStampWorkedOut &&
          !os.SetStamp(State.OutputFile, State.FileStamp)) {
        StopFinishing("  ERROR SETTING FILE-DATE/TIME", kExitDateFailed);
      }
      if (!os.NameLeadsTo(State.TempName, State.OutputFile)) {
        StopOnIoFailure(IoStep::kCheck, State.TempName);
      }
      if (!os.Replace(State.OutputFile, State.TempName, State.OutputName)) {
        StopOnIoFailure(IoStep::kRename, State.OutputName);
      }
      State.TempPending = false;
      if (!os.NameLeadsTo(State.OutputName, State.OutputFile)) {
        StopOnIoFailure(IoStep::kCheck, State.OutputName);
      }
      State.OutputOpen = false;
      if (!os.Close(State.OutputFile)) StopOnIoFailure(IoStep::kClose, State.OutputName);
    }
  }
  WriteText("\r\n");
}

void WriteText(std::string_view text) {
  if (State.ConsoleLost) return;
  Platform& os = Os();
  if (!os.WriteConsole(text)) {
    // The output file is the product and the console only its report: the job goes on.
    State.ConsoleLost = true;
    os.WriteErrorLine("qv27: standard output: " + os.LastError() + "; going on without progress");
  }
}

void StopOnIoFailure(IoStep step, const std::string& file) {
  Platform& os = Os();
  std::string reason = os.LastError();
  const char* verb = "";
  int code = kExitOtherIoFailed;
  switch (step) {
    case IoStep::kRead: verb = "reading"; code = kExitReadFailed; break;
    case IoStep::kWrite: verb = "writing"; code = kExitWriteFailed; break;
    case IoStep::kSeek: verb = "positioning in"; break;
    case IoStep::kSize: verb = "reading the size of"; break;
    case IoStep::kClose: verb = "closing"; break;
    case IoStep::kDate: verb = "reading the date of"; break;
    case IoStep::kRename: verb = "moving the finished output onto"; break;
    case IoStep::kCheck: verb = "checking the finished output under"; break;
    case IoStep::kDelete: verb = "removing"; break;
  }
  os.WriteErrorLine(std::string("qv27: error ") + verb + " " + file + ": " + reason);
  AbandonFiles();
  EndProgram(code);
}

void EndProgram(int code) {
  Os().Exit(code);
  std::abort();  // Exit never returns; this tells the compiler so
}

}  // namespace qv27
