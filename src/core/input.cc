#include "core/input.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/finish.h"
#include "core/output.h"
#include "core/short_name.h"
#include "core/state.h"

namespace qv27 {
namespace {

// The name field cannot carry the input's name: SourceName becomes its short alias
// among the other entries of the directory (all entries count as others when none
// can be read).
// Returns the entry's own name.
std::string CarryUnderAlias() {
  Platform& os = Os();
  std::vector<std::string> names;
  if (!os.ListNames(&names)) names.clear();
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

// The input under its whole name, else under the 12-character name; a name that the
// header's name field cannot carry is then carried under its short alias. Returns the
// entry's name when it is.
std::string FindInput() {
  Platform& os = Os();
  State.SourceEntry = State.SourceWord;
  if (!os.GetAttr(State.SourceEntry, &State.SourceAttr)) {
    State.SourceEntry = State.SourceName;
    if (State.SourceWord == State.SourceName || !os.GetAttr(State.SourceEntry, &State.SourceAttr)) {
      if (!State.SourceDirectory.empty()) {
        std::string directory = State.SourceDirectory;
        if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) {
          directory.pop_back();
        }
        os.WriteErrorLine("qv27: files are looked for in the current directory; change to " +
                          Printable(directory) + " first");
      }
      ReportError(ErrorCode::kFileNotFound, State.SourceName);
    }
  }
  return FieldCarries(State.SourceEntry) ? "" : CarryUnderAlias();
}

void OpenInput() {
  Platform& os = Os();
  const std::string long_name = FindInput();
  // The input is only read, so a read-only input needs no change of attribute.
  if (!os.OpenRead(State.SourceEntry, &State.SourceFile)) ReportError(ErrorCode::kInputUnreadable);
  State.SourceOpen = true;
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

}  // namespace qv27
