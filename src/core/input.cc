#include "core/input.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/kernels.h"
#include "core/output.h"
#include "core/short_name.h"
#include "core/state.h"
#include "format/record.h"
#include "format/safe_name.h"

namespace qv27 {
namespace {

// The entry among names that a lookup of name opens: the exact name, else the first
// in byte order that matches ignoring case; names.end() when none matches.
std::vector<std::string>::iterator EntryOf(std::vector<std::string>& names,
                                           const std::string& name) {
  auto found = std::find(names.begin(), names.end(), name);
  if (found != names.end()) return found;
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (SameIgnoringCase(*it, name) && (found == names.end() || *it < *found)) found = it;
  }
  return found;
}

// The current directory's entry that a lookup of name finds; name itself when none
// can be told.
std::string EntryFound(const std::string& name) {
  std::vector<std::string> names;
  if (!Os().ListNames(&names)) return name;
  const auto found = EntryOf(names, name);
  return found == names.end() ? name : *found;
}

// The input in the current directory under its whole name, else under its first 12
// characters, which standard error then names.
void FindInCurrentDirectory() {
  Platform& os = Os();
  // Callers that set SourceName alone look the input up under it.
  if (State.SourceWord.empty()) State.SourceWord = State.SourceName;
  State.SourceEntry = State.SourceWord;
  if (os.GetAttr(State.SourceEntry, &State.SourceAttr)) return;
  if (State.SourceWord.size() <= kNameLength)
    ReportError(ErrorCode::kFileNotFound, State.SourceName);
  State.SourceEntry = State.SourceWord.substr(0, kNameLength);
  if (!os.GetAttr(State.SourceEntry, &State.SourceAttr))
    ReportError(ErrorCode::kFileNotFound, State.SourceName);
  State.SourceEntry = EntryFound(State.SourceEntry);
  WriteErrorLine("qv27: " + ShownName(State.SourceWord) + " not found; using " +
                 ShownName(State.SourceEntry));
}

// Decode mode's "-" as the text word.
void OpenStandardInputWord() {
  State.SourceName.assign(1, '-');
  OpenStandardInputText(&State.SourceFile, &State.SourceOpen);
}

// The input's own name, SourceOwnName: entry as its directory holds it (the name
// typed may differ in case). When the name field cannot carry the name, SourceName becomes
// the short alias of its last part among the directory's other entries (all count as
// others when none can be read); true then.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the directory, then its entry
bool TakeOwnName(const std::string& directory, const std::string& entry) {
  const bool aliased = !FieldCarries(State.SourceEntry);
  // A decode needs the name only for the alias; an encode compares it with the header's.
  if (!aliased && !State.EncodeMode) return false;
  std::vector<std::string> names;
  if (!Os().ListNamesIn(directory, &names)) names.clear();
  const auto own = EntryOf(names, entry);
  State.SourceOwnName = own == names.end() ? entry : *own;
  if (own != names.end()) names.erase(own);
  if (!aliased) return false;
  State.SourceName = ShortAlias(LeafName(State.SourceOwnName), names);
  if (State.EncodeMode) BuildOutputName();
  return true;
}

void OpenInput() {
  Platform& os = Os();
  const std::string word = State.SourceDirectory + State.SourceWord;
  if (!State.EncodeMode && word == "-") {
    OpenStandardInputWord();
    return;
  }
  // A path is read where it leads or not at all: a typo in a folder must not send
  // a file of the same name from the current directory.
  const std::string directory(os.DirectoryPart(word));
  std::string entry = word.substr(directory.size());
  if (!directory.empty()) {
    if (!os.OpenPath(word, &State.SourceFile, false)) {
      if (os.PathExists(word)) ReportError(ErrorCode::kInputUnreadable);
      ReportError(ErrorCode::kFileNotFound, word);
    }
    State.SourceOpen = true;
    State.SourceEntry = State.SourceWord;
  } else if (!State.SourceDirectory.empty() && os.OpenPath(word, &State.SourceFile, false)) {
    // A name that holds another system's separators is first the entry of that name.
    State.SourceOpen = true;
    State.SourceEntry = State.SourceWord;
  } else {
    FindInCurrentDirectory();
    entry = State.SourceEntry;
  }
  const bool aliased = TakeOwnName(directory, entry);
  // The input is only read, so a read-only input needs no change of attribute.
  if (!State.SourceOpen) {
    if (!os.OpenRead(State.SourceEntry, &State.SourceFile)) {
      ReportError(ErrorCode::kInputUnreadable, {},
                  ErrorHint{"qv27: " + ShownName(State.SourceEntry) + ": " + os.LastError()});
    }
    State.SourceOpen = true;
  }
  if (aliased && State.EncodeMode) {
    WriteErrorLine("qv27: " + ShownName(State.SourceOwnName) + " is carried as " +
                   State.SourceName);
  }
}

}  // namespace

// A regular file is read where it stands; anything else is first copied to a temporary
// file in the current directory, as the text is read more than once. The copy goes when
// the run ends, however it ends.
void OpenStandardInputText(FileHandle* file, bool* open) {
  Platform& os = Os();
  State.InputFromStdin = true;
  if (State.InputTempPending) {
    if (!os.OpenPath(State.InputTempName, file, false))
      StopOnIoFailure(IoStep::kRead, "standard input");
    *open = true;
    return;
  }
  if (os.OpenStandardInput(file)) {
    *open = true;
    return;
  }
  if (!os.CreateTemp(file, &State.InputTempName)) {
    const std::string hint =
        "qv27: the copy of standard input (a .qv27-XXXXXX file in the current "
        "directory): " +
        os.LastError();
    ReportError(ErrorCode::kCreationFailed, {}, ErrorHint{hint});
  }
  *open = true;
  State.InputTempPending = true;
  // Typed text has no end of its own: the one who types must know how to end it.
  if (os.IsTerminal(StdStream::kInput)) {
    WriteErrorLine("qv27: reading the text from the terminal until " +
                   std::string(kEndOfTypedText));
  }
  for (;;) {
    size_t got = 0;
    if (!os.ReadStandardInput(State.RawBuffer.data(), State.RawBuffer.size(), &got)) {
      StopOnIoFailure(IoStep::kRead, "standard input");
    }
    if (got == 0) break;
    if (!os.Write(*file, State.RawBuffer.data(), got)) {
      StopOnIoFailure(IoStep::kWrite, State.InputTempName);
    }
  }
  if (!os.Flush(*file)) StopOnIoFailure(IoStep::kWrite, State.InputTempName);
  if (!os.Seek(*file, 0)) StopOnIoFailure(IoStep::kSeek, State.InputTempName);
  State.RawBuffer.fill(0);
}

int64_t OpenInputFile(bool empty_allowed) {
  OpenInput();
  int64_t size = 0;
  if (!Os().Size(State.SourceFile, &size)) StopOnIoFailure(IoStep::kSize, State.SourceName);
  if (size == 0 && !empty_allowed) ReportError(ErrorCode::kEmptyFile);
  if (!State.EncodeMode) State.XxFileSize = size;
  return size;
}

FileRecord InputRecord(std::string name) {
  FileRecord record;
  record.name = std::move(name);
  if (!Os().GetTime(State.SourceFile, &record.seconds, &record.nanoseconds)) {
    StopOnIoFailure(IoStep::kDate, State.SourceName);
  }
  if (!Os().GetMode(State.SourceFile, &record.mode)) {
    StopOnIoFailure(IoStep::kMode, State.SourceName);
  }
  record.mode &= 0777;
  return record;
}

uint32_t ReadCrc32(FileHandle file, const std::string& name, uint64_t size) {
  uint32_t crc = 0;
  for (uint64_t done = 0; done < size;) {
    const auto count = static_cast<size_t>(std::min<uint64_t>(size - done, kRawBufferSize));
    if (!Os().Read(file, State.RawBuffer.data(), count)) StopOnIoFailure(IoStep::kRead, name);
    crc = FileCrcUpdate(crc, State.RawBuffer.data(), count);
    done += count;
  }
  return crc;
}

uint32_t OutputCrc32(uint64_t size) {
  SeekOutput(0);
  return ReadCrc32(State.OutputFile, State.OutputName, size);
}

}  // namespace qv27
