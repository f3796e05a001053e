#include "encoder/prepare.h"

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/encode.h"
#include "format/block.h"
#include "platform/dos_date.h"
#include "shell/finish.h"
#include "shell/output.h"
#include "shell/short_name.h"
#include "shell/state.h"
#include "shell/text.h"

namespace qv27 {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return UpperText(a) == UpperText(b);
}

// A name for a line on standard error, with control bytes shown as '?'.
std::string Printable(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return out;
}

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
  if (State.SourceWord.size() <= kNameLength) ReportError(ErrorCode::kFileNotFound);
  State.SourceEntry = State.SourceWord.substr(0, kNameLength);
  if (!os.GetAttr(State.SourceEntry, &State.SourceAttr)) ReportError(ErrorCode::kFileNotFound);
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

int64_t InputSize() {
  int64_t size = 0;
  if (!Os().Size(State.SourceFile, &size)) StopOnIoFailure(IoStep::kSize, State.SourceName);
  return size;
}

// The hint after error 5.
std::string LayoutHint() {
  if (std::optional<Layout> fit = LayoutThatCarries(State.DataSize, State.ColumnCount)) {
    return "qv27: the layout " + std::to_string(fit->columns) + " " + std::to_string(fit->rows) +
           " carries this file";
  }
  return "";
}

// The hint after error 24: parts that the largest layout carries.
constexpr std::string_view kSplitHint =
    "qv27: send it in parts: split -b 999999 -d FILE PART, then qv27 E PARTnn 100 200 for "
    "each part";

}  // namespace

int32_t LargestCarried(uint16_t columns, uint16_t rows) {
  return kMaxBlocks * static_cast<int32_t>((rows - 1) * columns / kGroupChars * kGroupBytes);
}

std::optional<Layout> LayoutThatCarries(int32_t size, uint16_t columns) {
  for (uint16_t rows = kMinRows; rows <= kMaxRows; ++rows) {
    if (LargestCarried(columns, rows) >= size) return Layout{columns, rows};
  }
  for (uint16_t wider = kMinColumns; wider <= kMaxColumns; wider += kColumnStep) {
    if (LargestCarried(wider, kMaxRows) >= size) return Layout{wider, kMaxRows};
  }
  return std::nullopt;
}

int32_t EstimateSpaceNeeded(int32_t size, uint16_t columns, uint16_t block_total) {
  // Two line-end bytes per line, the header and end marker with room to spare per
  // block, and a margin for the directory entry and the leading line ends.
  constexpr int32_t kLineEndChars = 2 * kGroupChars;
  constexpr int32_t kFramePerBlock = 102;
  constexpr int32_t kMargin = 2048;
  int32_t groups = size / kGroupBytes + (size % kGroupBytes != 0 ? 1 : 0);
  return kGroupChars * groups + (kLineEndChars * groups) / columns + kFramePerBlock * block_total +
         kMargin;
}

void PrepareFiles() {
  OpenInput();
  int64_t size = InputSize();
  if (size == 0) ReportError(ErrorCode::kEmptyFile);
  if (!State.EncodeMode) {
    State.XxFileSize = size;
    return;
  }

  if (size > kLargestDataSize) ReportError(ErrorCode::kFileTooLarge, kSplitHint);
  State.BlockChars = static_cast<uint16_t>((State.RowCount - 1) * State.ColumnCount);
  State.BlockBytes = static_cast<uint16_t>(State.BlockChars / 4 * 3);
  State.DataSize = static_cast<int32_t>(size);
  if (State.DataSize > kMaxBlocks * static_cast<int32_t>(State.BlockBytes)) {
    ReportError(ErrorCode::kBlocksTooSmall, LayoutHint());
  }

  if (!Os().GetStamp(State.SourceFile, &State.FileStamp)) {
    StopOnIoFailure(IoStep::kDate, State.SourceName);
  }
  State.DateRecord = UnpackStamp(State.FileStamp);
  State.DateText = DateTextOf(State.DateRecord);
  SetDateField(State.DateText);
  SetSizeField(State.DataSize);
  SetNameField(State.SourceName);
  State.BlockTotal = static_cast<uint16_t>(State.DataSize / State.BlockBytes +
                                           (State.DataSize % State.BlockBytes != 0 ? 1 : 0));
  State.SpaceNeeded = EstimateSpaceNeeded(State.DataSize, State.ColumnCount, State.BlockTotal) +
                      RecoveryTextLength(State.ColumnCount, State.RowCount, State.RecoveryCount);
  // Today's disks hold more than a 32-bit count; anything above the need is enough.
  int64_t free_space = std::min<int64_t>(Os().FreeSpace(), INT32_MAX);
  if (free_space < State.SpaceNeeded) ReportError(ErrorCode::kNoSpaceToEncode);
  SetTotalField(State.BlockTotal);

  OpenOutputFile();
}

}  // namespace qv27
