#include "core/output.h"

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/state.h"
#include "format/safe_name.h"

namespace qv27 {
namespace {

// Error 7 for the output, with the name and the system's reason on standard error.
[[noreturn]] void FailToCreate() {
  ReportError(ErrorCode::kCreationFailed, {},
              ErrorHint{"qv27: " + ShownName(State.OutputName) + ": " + Os().LastError()});
}

}  // namespace

void CreateTempOutput() {
  if (!Os().CreateTemp(&State.OutputFile, &State.TempName)) FailToCreate();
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
  if (IsSafeName(record.name) && Os().AcceptsName(record.name)) {
    State.OutputName = record.name;
    return;
  }
  // The name the file falls back to (a joined file's, from its parts' name field) is
  // held to the rule a header's name is.
  if (!IsSafeName(State.OutputName)) {
    ReportError(
        ErrorCode::kCreationFailed, {},
        ErrorHint{"qv27: the name " + ShownName(State.OutputName) + " from the parts' name field " +
                  std::string(NameFault(State.OutputName))});
  }
  // The refused name itself is not shown: the alias tells which file this is.
  WriteErrorLine("qv27: the name in the record cannot be used here; written as " +
                 ShownName(State.OutputName));
}

namespace {
LeadsToInput other_input_test = nullptr;
const void* other_input_context = nullptr;
}  // namespace

void SetOtherInputTest(LeadsToInput test, const void* context) {
  other_input_test = test;
  other_input_context = context;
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
      FailToCreate();
    case NameStatus::kFile:
      break;
  }
  State.OutputReplaces = true;
  // The output that would be the input itself (the same file, whatever its name) is
  // refused before anything is asked.
  if ((State.SourceOpen && os.NameLeadsTo(State.OutputName, State.SourceFile)) ||
      (other_input_test != nullptr && other_input_test(other_input_context, State.OutputName))) {
    ReportError(State.EncodeMode ? ErrorCode::kOverwritesInput : ErrorCode::kOverwritesBlockFile);
  }
  return true;
}

void ConfirmOutputName() {
  if (RefuseUnusableOutput()) AskToOverwrite();
}

void AskToOverwrite() {
  Platform& os = Os();
  const std::string question = " Overwrite " + ShownName(State.OutputName) + " file ??? (Y/N) ";
  // Standard input that held the text cannot answer: the terminal does, and without
  // one the answer is N.
  const bool can_answer = !State.InputFromStdin || os.UseTerminalForKeys();
  WriteText("\r\n" + question);
  // Standard output may go to a file or a pipe: the one who answers must see the
  // question, unless standard error goes there too.
  const bool echoed = can_answer && !os.IsTerminal(StdStream::kOutput) &&
                      os.IsTerminal(StdStream::kInput) && !os.ErrorSharesOutput();
  if (echoed) WriteErrorText(question);
  bool input_ended = !can_answer;
  const bool yes = can_answer && AskYesNo(&input_ended);
  if (echoed) WriteErrorText("\n");
  if (!yes) {
    WriteText(State.EncodeMode ? "\r\n\r\n Encoding Aborted\r\n" : "\r\n\r\n Decoding Aborted\r\n");
    // Nobody said N: a script must learn that the old file stays.
    if (input_ended) {
      const bool terminal = can_answer && os.IsTerminal(StdStream::kInput);
      WriteErrorLine("qv27: " + State.OutputName + " exists; not overwritten (" +
                     (terminal ? "the input ended" : "no terminal to ask") + ")");
    }
    if (State.EncodeMode) {
      FinishFiles();
      EndProgram(0);
    }
    ReportError(ErrorCode::kStopped);
  }
  WriteText("\r\n");
}

void OpenOutputFile() {
  ConfirmOutputName();
  CreateTempOutput();
}

void WriteOutput(const void* data, size_t count) {
  if (!Os().Write(State.OutputFile, data, count)) StopOnIoFailure(IoStep::kWrite, State.OutputName);
}

void SeekOutput(int64_t place) {
  if (!Os().Seek(State.OutputFile, place)) StopOnIoFailure(IoStep::kSeek, State.OutputName);
}

void FlushOutput() {
  if (!Os().Flush(State.OutputFile)) StopOnIoFailure(IoStep::kWrite, State.OutputName);
}

}  // namespace qv27
