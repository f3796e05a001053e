#include "core/output.h"

#include "core/console.h"
#include "core/finish.h"
#include "core/state.h"

namespace qv27 {

void CreateTempOutput() {
  if (!Os().CreateTemp(&State.OutputFile, &State.TempName)) ReportError(ErrorCode::kCreationFailed);
  State.OutputOpen = true;
  State.TempPending = true;
}

void BuildOutputName() {
  const std::string& source = State.SourceName;
  size_t dot = source.find('.');
  std::string name = dot != std::string::npos ? source.substr(0, dot + 1) + "XX"
                                              : source.substr(0, kStemLength) + ".XX";
  State.OutputName = name.substr(0, kNameLength);
}

void UseRecordForOutput(const FileRecord& record) {
  State.OutputRecord = record;
  State.OutputAlias = State.OutputName;
  if (IsSafeRecordName(record.name) && Os().AcceptsName(record.name)) {
    State.OutputName = record.name;
    return;
  }
  // The refused name itself is not shown: it may hold what a terminal acts on.
  Os().WriteErrorLine("qv27: the name in the record cannot be used here; written as " +
                      State.OutputName);
}

bool RefuseUnusableOutput() {
  Platform& os = Os();

  // The existing output is never changed: the finished file takes its name, and
  // its read-only attribute with it. A read-only file that this user could not
  // have made writable is still refused, before anything is asked or changed.
  if (!os.GetAttr(State.OutputName, &State.OutputAttr)) State.OutputAttr = 0;
  if ((State.OutputAttr & kReadOnly) != 0 && !os.MayChangeAttr(State.OutputName)) {
    ReportError(ErrorCode::kAttributeFailed);
  }

  switch (os.Probe(State.OutputName)) {
    case NameStatus::kAbsent:
      return false;
    case NameStatus::kBlocked:
      ReportError(ErrorCode::kCreationFailed);
    case NameStatus::kFile:
      break;
  }
  State.OutputReplaces = true;
  // The output that would be the input itself (the same file, whatever its name) is
  // refused before anything is asked.
  if (os.NameLeadsTo(State.OutputName, State.SourceFile)) {
    ReportError(State.EncodeMode ? ErrorCode::kOverwritesInput : ErrorCode::kOverwritesBlockFile);
  }
  return true;
}

void ConfirmOutputName() {
  Platform& os = Os();
  if (!RefuseUnusableOutput()) return;

  const std::string question = " Overwrite " + State.OutputName + " file ??? (Y/N) ";
  // Standard input that held the text cannot answer: the terminal does, and without
  // one the answer is N.
  const bool can_answer = !State.InputFromStdin || os.UseTerminalForKeys();
  WriteText("\r\n" + question);
  // Standard output may go to a file or a pipe: the one who answers must see the question.
  const bool echoed =
      can_answer && !os.IsTerminal(StdStream::kOutput) && os.IsTerminal(StdStream::kInput);
  if (echoed) os.WriteError(question);
  const bool yes = can_answer && AskYesNo();
  if (echoed) os.WriteError("\n");
  if (!yes) {
    if (State.EncodeMode) {
      WriteText("\r\n\r\n Encoding Aborted\r\n");
      FinishFiles();
      EndProgram(0);
    }
    WriteText("\r\n\r\n Decoding Aborted\r\n");
    ReportError(ErrorCode::kStopped);
  }
  WriteText("\r\n");
}

void OpenOutputFile() {
  ConfirmOutputName();
  CreateTempOutput();
}

}  // namespace qv27
