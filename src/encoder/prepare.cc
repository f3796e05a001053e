#include "encoder/prepare.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/finish.h"
#include "core/output.h"
#include "core/short_name.h"
#include "core/state.h"
#include "format/block.h"
#include "platform/dos_date.h"

namespace qv27 {
namespace {

// A name for a line on standard error, with control bytes shown as '?'.
std::string Printable(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return out;
}

// The input is no DOS name: SourceName becomes its short alias among the other
// entries of the directory (all entries count as others when none can be read).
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

// The input under its whole name, else under the 12-character name; a name that is no
// DOS name is then carried under its short alias. Returns the entry's name when it is.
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
      ReportError(ErrorCode::kFileNotFound);
    }
  }
  return IsDosName(State.SourceEntry) ? "" : CarryUnderAlias();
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

int64_t InputSize() {
  int64_t size = 0;
  if (!Os().Size(State.SourceFile, &size)) StopOnIoFailure(IoStep::kSize, State.SourceName);
  return size;
}

// The hint after error 5.
void ShowLayoutThatCarries() {
  if (std::optional<Layout> fit = LayoutThatCarries(State.DataSize, State.ColumnCount)) {
    Os().WriteErrorLine("qv27: the layout " + std::to_string(fit->columns) + " " +
                        std::to_string(fit->rows) + " carries this file");
  }
}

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

  if (size > kLargestDataSize) ReportError(ErrorCode::kFileTooLarge);
  State.BlockChars = static_cast<uint16_t>((State.RowCount - 1) * State.ColumnCount);
  State.BlockBytes = static_cast<uint16_t>(State.BlockChars / 4 * 3);
  State.DataSize = static_cast<int32_t>(size);
  if (State.DataSize > kMaxBlocks * static_cast<int32_t>(State.BlockBytes)) {
    ShowLayoutThatCarries();
    ReportError(ErrorCode::kBlocksTooSmall);
  }

  if (!Os().GetStamp(State.SourceFile, &State.FileStamp)) {
    StopOnIoFailure(IoStep::kDate, State.SourceName);
  }
  State.DateRecord = UnpackStamp(State.FileStamp);
  State.DateText = DateTextOf(State.DateRecord);
  SetDateField(State.Texts.HeaderTemplate, State.DateText);
  SetSizeField(State.Texts.HeaderTemplate, State.DataSize);
  SetNameField(State.Texts.HeaderTemplate, State.SourceName);
  State.BlockTotal = static_cast<uint16_t>(State.DataSize / State.BlockBytes +
                                           (State.DataSize % State.BlockBytes != 0 ? 1 : 0));
  State.SpaceNeeded = EstimateSpaceNeeded(State.DataSize, State.ColumnCount, State.BlockTotal);
  // Today's disks hold more than a 32-bit count; anything above the need is enough.
  int64_t free_space = std::min<int64_t>(Os().FreeSpace(), INT32_MAX);
  if (free_space < State.SpaceNeeded) ReportError(ErrorCode::kNoSpaceToEncode);
  SetTotalField(State.Texts.HeaderTemplate, State.BlockTotal);

  OpenOutputFile();
}

}  // namespace qv27
