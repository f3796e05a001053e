#include "core/input.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "core/finish.h"
#include "core/kernels.h"
#include "core/output.h"
#include "core/short_name.h"
#include "core/state.h"
#include "format/record.h"

namespace qv27 {
namespace {

// The name field cannot carry the input's name: SourceName becomes its short alias
// among the other entries of its directory (all entries count as others when none can
// be read).
// Returns the entry's own name.
std::string CarryUnderAlias(const std::string& directory) {
  Platform& os = Os();
  std::vector<std::string> names;
  if (!os.ListNamesIn(directory, &names)) names.clear();
  // The entry the platform opens: the exact name, else the first in byte order that
  // matches ignoring case.
  auto own = std::find(names.begin(), names.end(), State.SourceEntry);
  if (own == names.end()) {
    for (auto it = names.begin(); it != names.end(); ++it) {
      if (SameIgnoringCase(*it, State.SourceEntry) && (own == names.end() || *it < *own)) {
        own = it;
      }
    }
  }
  std::string long_name = State.SourceEntry;
  if (own != names.end()) {
    long_name = *own;
    names.erase(own);
  }
  State.SourceName = ShortAlias(long_name, names);
  if (State.EncodeMode) BuildOutputName();
  return long_name;
}

// The current directory's entry that a lookup of name finds: the exact name, else
// the first in byte order that matches ignoring case; name itself when none can be told.
std::string EntryFound(const std::string& name) {
  std::vector<std::string> names;
  if (!Os().ListNames(&names)) return name;
  if (std::find(names.begin(), names.end(), name) != names.end()) return name;
  std::string best;
  for (const std::string& entry : names) {
    if (SameIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  return best.empty() ? name : best;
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
  os.WriteErrorLine("qv27: " + Printable(State.SourceWord) + " not found; using " +
                    Printable(State.SourceEntry));
}

// Decode mode's "-": the text on standard input. A regular file is read where it
// stands; anything else is first copied to a temporary file in the current directory,
// as the text is read more than once. The copy goes when the run ends, however it ends.
void OpenStandardInputText() {
  Platform& os = Os();
  State.InputFromStdin = true;
  State.SourceName.assign(1, '-');
  if (os.OpenStandardInput(&State.SourceFile)) {
    State.SourceOpen = true;
    return;
  }
  if (!os.CreateTemp(&State.SourceFile, &State.InputTempName)) {
    ReportError(ErrorCode::kCreationFailed);
  }
  State.SourceOpen = true;
  State.InputTempPending = true;
  for (;;) {
    size_t got = 0;
    if (!os.ReadStandardInput(State.RawBuffer.data(), State.RawBuffer.size(), &got)) {
      StopOnIoFailure(IoStep::kRead, "standard input");
    }
    if (got == 0) break;
    if (!os.Write(State.SourceFile, State.RawBuffer.data(), got)) {
      StopOnIoFailure(IoStep::kWrite, State.InputTempName);
    }
  }
  if (!os.Flush(State.SourceFile)) StopOnIoFailure(IoStep::kWrite, State.InputTempName);
  if (!os.Seek(State.SourceFile, 0)) StopOnIoFailure(IoStep::kSeek, State.InputTempName);
  State.RawBuffer.fill(0);
}

void OpenInput() {
  Platform& os = Os();
  if (!State.EncodeMode && State.SourceWord == "-" && State.SourceDirectory.empty()) {
    OpenStandardInputText();
    return;
  }
  // A word with a directory part is first a path; when that names no regular file,
  // the name is looked for in the current directory.
  std::string long_name;
  std::string directory;
  if (!State.SourceDirectory.empty() &&
      os.OpenPath(State.SourceDirectory + State.SourceWord, &State.SourceFile)) {
    State.SourceOpen = true;
    State.SourceEntry = State.SourceWord;
    directory = State.SourceDirectory;
  } else {
    FindInCurrentDirectory();
  }
  if (!FieldCarries(State.SourceEntry)) long_name = CarryUnderAlias(directory);
  State.SourceOwnName = long_name;
  // The input is only read, so a read-only input needs no change of attribute.
  if (!State.SourceOpen) {
    if (!os.OpenRead(State.SourceEntry, &State.SourceFile)) {
      ReportError(ErrorCode::kInputUnreadable);
    }
    State.SourceOpen = true;
  }
  if (!long_name.empty() && State.EncodeMode) {
    os.WriteErrorLine("qv27: " + Printable(long_name) + " is carried as " + State.SourceName);
  }
}

}  // namespace

int64_t OpenInputFile() {
  OpenInput();
  int64_t size = 0;
  if (!Os().Size(State.SourceFile, &size)) StopOnIoFailure(IoStep::kSize, State.SourceName);
  if (size == 0) ReportError(ErrorCode::kEmptyFile);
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

}  // namespace qv27
