#include "core/finish.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "base/text.h"
#include "core/console.h"
#include "core/state.h"
#include "format/safe_name.h"

namespace qv27 {
namespace {

constexpr std::string_view kAttributeError = "  ERROR SETTING FILE-ATTRIBUTE";

// Removes the temporary output; false when it is still there.
bool DropTemp() {
  if (!State.TempPending) return true;
  State.TempPending = false;
  return Os().Delete(State.TempName);
}

// Removes the copy of a text read from standard input; false when it is still there.
bool DropInputTemp() {
  if (!State.InputTempPending) return true;
  State.InputTempPending = false;
  return Os().Delete(State.InputTempName);
}

OtherInput other_input;

// Closes file when open says it is open; false when the close failed.
bool CloseIfOpen(bool& open, FileHandle file) {
  if (!open) return true;
  open = false;
  return Os().Close(file);
}

bool CloseSource() { return CloseIfOpen(State.SourceOpen, State.SourceFile); }
bool CloseOtherInput() { return CloseIfOpen(OtherInputFile().open, OtherInputFile().file); }
bool CloseOutput() { return CloseIfOpen(State.OutputOpen, State.OutputFile); }

// Closes and removes the temporary output inside the clean-up.
void DiscardOutput() {
  CloseOutput();
  if (!DropTemp()) StopOnIoFailure(IoStep::kDelete, State.TempName);
}

// Names a file that could not be removed on standard error.
void NameFileLeft(const std::string& name) {
  WriteErrorLine("qv27: error removing " + ShownName(name) + ": " + Os().LastError());
}

// Closes both files and drops the temporary output, going on after any failure:
// used only on paths that already end the run with a failure code. A temporary
// output that cannot be removed is still named on standard error.
void AbandonFiles() {
  CloseOutput();
  if (!DropTemp()) NameFileLeft(State.TempName);
  // The next file of the text still reads it.
  if (!State.SeveralFiles) {
    CloseOtherInput();
    CloseSource();
    if (!DropInputTemp()) NameFileLeft(State.InputTempName);
  }
}

// Ends the run from inside the clean-up with message (after an empty line) and code.
[[noreturn]] void StopFinishing(std::string_view message, int code) {
  AbandonFiles();
  WriteText("\r\n\r\n");
  WriteText(message);
  WriteText("\r\n");
  MirrorToError(message);
  EndProgram(code);
}

// Erases the rebuilt file after a checksum failure and ends the run with 21. The
// existing file of that name, if any, is untouched, and the line says so: only our
// copy goes.
[[noreturn]] void EraseFailedOutput() {
  DiscardOutput();
  AbandonFiles();
  const std::string line =
      (State.OutputReplaces ? "  FILE UNCHANGED ---> " : "  FILE ERASED ---> ") +
      ShownName(State.OutputName);
  WriteText(line + "\r\n");
  MirrorToError(line);
  EndProgram(kExitFileErased);
}

// Gives the output the record's time; false when that fails. A time the file system
// cannot hold is set to one it can: standard error names the time written. (A file
// system of two-second steps rounds a time by a second; only a larger move counts.)
bool SetRecordTime(const FileRecord& record) {
  Platform& os = Os();
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  if (!os.SetTime(State.OutputFile, record.seconds, record.nanoseconds) ||
      !os.GetTime(State.OutputFile, &seconds, &nanoseconds)) {
    return false;
  }
  // The distance in 64 bits without overflow.
  const uint64_t moved =
      seconds >= record.seconds
          ? static_cast<uint64_t>(seconds) - static_cast<uint64_t>(record.seconds)
          : static_cast<uint64_t>(record.seconds) - static_cast<uint64_t>(seconds);
  if (moved > 2) {
    WriteErrorLine("qv27: the time of " + ShownName(State.OutputAlias) +
                   " in its record is outside this file system's range; written as " +
                   UtcText(seconds));
  }
  return true;
}

// Gives the complete output its date, moves it onto OutputName and closes it. The
// date and mode go on through the open handle, which stays open until the name is
// known to lead to it.
void MoveOutputIntoPlace() {
  Platform& os = Os();
  const FileRecord* record =
      !State.EncodeMode && State.OutputRecord ? &*State.OutputRecord : nullptr;
  // A record's time is the file's own; the header's date is the day alone.
  const bool dated = record != nullptr ? SetRecordTime(*record)
                                       : State.EncodeMode || !State.FileStampWorkedOut ||
                                             os.SetStamp(State.OutputFile, State.FileStamp);
  if (!dated) StopFinishing("  ERROR SETTING FILE-DATE/TIME", kExitDateFailed);
  if (!os.NameLeadsTo(State.TempName, State.OutputFile)) {
    StopOnIoFailure(IoStep::kCheck, State.TempName);
  }
  // A replaced file hands on its own bits (Replace); a new one takes the record's.
  if (record != nullptr && !State.OutputReplaces && !os.SetMode(State.OutputFile, record->mode)) {
    StopFinishing(kAttributeError, static_cast<int>(ErrorCode::kAttributeFailed));
  }
  if (!os.Replace(State.OutputFile, State.TempName, State.OutputName)) {
    StopOnIoFailure(IoStep::kRename, State.OutputName);
  }
  State.TempPending = false;
  if (!os.NameLeadsTo(State.OutputName, State.OutputFile)) {
    StopOnIoFailure(IoStep::kCheck, State.OutputName);
  }
  if (!CloseOutput()) StopOnIoFailure(IoStep::kClose, State.OutputName);
}

// Every error that has a message: its number and the message, which the caller's
// value (a name or a block number), if any, follows.
struct ErrorEntry {
  ErrorCode number;
  std::string_view message;
};

const ErrorEntry kErrorTable[] = {
    {ErrorCode::kFileNotFound, "  FILE NOT FOUND ---> "},
    {ErrorCode::kEmptyFile, "  ZERO BYTE FILE (CONTAINS NO DATA)"},
    {ErrorCode::kAttributeFailed, kAttributeError},
    {ErrorCode::kInputUnreadable, "  ERROR READING FILE"},
    {ErrorCode::kBlocksTooSmall, "  XX BLOCK-SIZE IS TOO SMALL TO ENCODE ---> "},
    {ErrorCode::kNoSpaceToEncode, "  INSUFFICIENT DISK SPACE TO CREATE NEW XX ENCODED FILE"},
    {ErrorCode::kCreationFailed, "  FILE CREATION ERROR"},
    {ErrorCode::kOverwritesInput, "   CANNOT OVERWRITE FILE TO ENCODE"},
    {ErrorCode::kHeaderNotFound, "  QV27 HEADER NOT FOUND"},
    {ErrorCode::kBadHeader, " INVALID QV27 HEADER FORMAT ---> BLOCK "},
    {ErrorCode::kSizesDiffer, "  XX HEADER FILE SIZES DO NOT MATCH ---> BLOCK "},
    {ErrorCode::kDatesDiffer, "  XX HEADER FILE DATES DO NOT MATCH ---> BLOCK "},
    {ErrorCode::kLayoutsDiffer, "  XX HEADER COLUMN/ROW SIZES DO NOT MATCH ---> BLOCK "},
    {ErrorCode::kNamesDiffer, "  XX HEADER FILE NAMES DO NOT MATCH ---> BLOCK "},
    {ErrorCode::kNoSpaceToDecode, "  INSUFFICIENT DISK SPACE TO DECODE XX-FILE"},
    {ErrorCode::kOverwritesBlockFile, "   CANNOT OVERWRITE FILE TO DECODE"},
    {ErrorCode::kBadDate, "  ERROR CONVERTING DATE-STRING ---> DATE-RECORD"},
    {ErrorCode::kCrcFailure, "  CRC FAILURE ---> BLOCK "},
    {ErrorCode::kNumberAboveTotal,
     "  BLOCK NUMBER GREATER THAN BLOCK TOTAL ---> PHYSICAL POSITION "},
    {ErrorCode::kFileTooLarge, "  FILE IS TOO LARGE TO ENCODE ---> "},
};

// The table's entry for n; nullptr for the numbers without a message.
const ErrorEntry* FindError(ErrorCode n) {
  for (const ErrorEntry& entry : kErrorTable) {
    if (entry.number == n) return &entry;
  }
  return nullptr;
}

}  // namespace

void MirrorToError(std::string_view line) {
  if (Os().IsTerminal(StdStream::kOutput)) return;
  size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return;
  WriteErrorLine("qv27: " + std::string(line.substr(start)));
}

std::string_view ErrorMessage(ErrorCode n) {
  const ErrorEntry* entry = FindError(n);
  return entry == nullptr ? std::string_view() : entry->message;
}

void ReportError(ErrorCode n, std::string_view value, ErrorHint hint) {
  WriteText("\r\n\r\n");
  if (const ErrorEntry* entry = FindError(n)) {
    std::string line(entry->message);
    line += ShownName(value);
    WriteText(line + "\r\n");
    if (!hint.replaces_mirror) MirrorToError(line);
    if (!hint.console.empty()) WriteText(hint.console);
  } else if (!value.empty()) {
    // A number without a message: its report stands on the console, and value is its
    // reason for standard error.
    MirrorToError(value);
  } else if (n == ErrorCode::kTotalsDiffer) {
    MirrorToError("error 22: the block totals disagree");
  } else if (n == ErrorCode::kBlocksMisnumbered) {
    MirrorToError("error 23: blocks are duplicated or missing");
  }
  if (!hint.mirror.empty()) {
    std::string_view mirror = hint.mirror;
    while (!mirror.empty() && (mirror.back() == '\n' || mirror.back() == '\r')) {
      mirror.remove_suffix(1);
    }
    MirrorToError(mirror);
  }
  if (!hint.line.empty()) WriteErrorLine(hint.line);
  FinishFiles();
  EndProgram(static_cast<int>(n));
}

void ReportError(ErrorCode n, uint32_t number) { ReportError(n, std::to_string(number)); }

void ReportLimit(uint64_t most, std::string_view what) {
  const std::string line = "qv27: more than " + std::to_string(most) + " " + std::string(what);
  ReportError(ErrorCode::kBadHeader, std::to_string(State.BlockNumber + 1U), ErrorHint{line, true});
}

void ReportPartsMissing() {
  WriteText("\r\n\r\n");
  MirrorToError("error 23: parts of a file are missing");
  FinishFiles();
  EndProgram(static_cast<int>(ErrorCode::kBlocksMisnumbered));
}

OtherInput& OtherInputFile() { return other_input; }

void FinishFiles() {
  if (!State.SeveralFiles) {
    if (!CloseOtherInput()) StopOnIoFailure(IoStep::kClose, OtherInputFile().name);
    if (!CloseSource()) StopOnIoFailure(IoStep::kClose, State.SourceName);
    if (!DropInputTemp()) StopOnIoFailure(IoStep::kDelete, State.InputTempName);
  }
  FinishOutput();
  WriteText("\r\n");
}

void FinishOutput() {
  if (!State.OutputOpen) return;
  if (!State.EncodeMode && State.CrcFailed) EraseFailedOutput();
  if (State.OutputComplete) {
    MoveOutputIntoPlace();
  } else {
    // An error stopped the pass: nothing of it may replace or create a file.
    DiscardOutput();
  }
}

void StopOnIoFailure(IoStep step, const std::string& file) {
  struct StepEntry {
    IoStep step;
    std::string_view verb;
    int code;
  };
  static constexpr StepEntry kSteps[] = {
      {IoStep::kRead, "reading", kExitReadFailed},
      {IoStep::kWrite, "writing", kExitWriteFailed},
      {IoStep::kSeek, "positioning in", kExitOtherIoFailed},
      {IoStep::kSize, "reading the size of", kExitOtherIoFailed},
      {IoStep::kClose, "closing", kExitOtherIoFailed},
      {IoStep::kDate, "reading the date of", kExitOtherIoFailed},
      {IoStep::kMode, "reading the permission bits of", kExitOtherIoFailed},
      {IoStep::kRename, "moving the finished output onto", kExitOtherIoFailed},
      {IoStep::kCheck, "checking the finished output under", kExitOtherIoFailed},
      {IoStep::kDelete, "removing", kExitOtherIoFailed},
  };
  Platform& os = Os();
  const std::string reason = os.LastError();
  const StepEntry* entry = std::find_if(std::begin(kSteps), std::end(kSteps),
                                        [step](const StepEntry& e) { return e.step == step; });
  const int code = entry->code;
  // A failed step ends the whole run, however many files the text holds.
  State.SeveralFiles = false;
  WriteErrorLine("qv27: error " + std::string(entry->verb) + " " + ShownName(file) + ": " + reason);
  AbandonFiles();
  EndProgram(code);
}

void EndProgram(int code) {
  if (State.SeveralFiles) throw FileEnded{code};
  Os().Exit(code);
  std::abort();  // Exit never returns; this tells the compiler so
}

}  // namespace qv27
