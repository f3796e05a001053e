// The inputs' own state: the files a decode's text is read from, their names and the
// folders they were listed from. It is the text layer's (see text_state.h): the driver
// owns it, and the inputs' routines take it.
#ifndef QV27_TEXT_INPUTS_STATE_H_
#define QV27_TEXT_INPUTS_STATE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace qv27 {

// One file of the text: where its text starts (the LF before it, for any but the
// first), its size, its name in the pool and the folder it was listed from.
struct InputFile {
  int64_t start;
  int64_t size;
  uint32_t name;
  uint32_t folder;  // an index of folders, kWordPath or kStandardInput; kFailed may be set
};

// Could not be opened at its first read: read as 0. Opened once: a later failure to
// open or read it again ends the run, as the failure of any read does.
constexpr uint32_t kFailed = 0x80000000U;
constexpr uint32_t kOpened = 0x40000000U;
constexpr uint32_t kFolderBits = 0x3FFFFFFFU;
constexpr uint32_t kWordPath = kFolderBits;  // the name is the whole path, as typed
constexpr uint32_t kStandardInput = kFolderBits - 1;

// The names, each ending with a NUL, in pieces of kNamePiece bytes that are never moved
// (a longer name has a piece of its own): a table that grows copies nothing, so that
// its memory at its peak is what it holds. A name's place: its piece in the high 16
// bits, its offset there in the low 16.
constexpr size_t kNamePiece = size_t{64} * 1024;
class NamePool {
 public:
  uint32_t Add(std::string_view name) {
    const size_t need = name.size() + 1;
    if (pieces_.empty() || used_ + need > kNamePiece) {
      // Left uninitialized: a zeroed piece would be resident whole, not as it fills.
      pieces_.emplace_back(new char[std::max(need, kNamePiece)]);  // NOLINT(modernize-make-unique)
      used_ = 0;
    }
    const auto at = static_cast<uint32_t>((pieces_.size() - 1) << 16 | used_);
    std::memcpy(pieces_.back().get() + used_, name.data(), name.size());
    pieces_.back()[used_ + name.size()] = '\0';
    // A piece of its own holds nothing more.
    used_ = need > kNamePiece ? kNamePiece : used_ + need;
    return at;
  }
  const char* At(uint32_t at) const { return pieces_[at >> 16].get() + (at & 0xFFFF); }
  // Back to where it stood before the name at `at` was added.
  void DropFrom(uint32_t at) {
    pieces_.resize((at >> 16) + 1);
    used_ = at & 0xFFFF;
  }

 private:
  std::vector<std::unique_ptr<char[]>> pieces_;
  size_t used_ = 0;
};

struct Inputs {
  std::deque<InputFile> files;  // grows in pieces too
  NamePool names;
  std::vector<std::string> folders;  // each ends with a separator
  // Word 2 named a file: the first file is read through SourceFile, open all along.
  bool first_is_source = false;
  // The file read through OtherInputFile(), when one is open.
  size_t open_file = SIZE_MAX;
  size_t last_at = 0;  // the file the last read ended in
  // The text these inputs make up, as OpenInputs left it: a text opened by other means
  // since (a test's) is read as it stands.
  bool several = false;
  bool claimed = false;
  int64_t text_size = 0;
  bool source_open = false;
  FileHandle source_file = kNoFile;
};
}  // namespace qv27

#endif  // QV27_TEXT_INPUTS_STATE_H_
