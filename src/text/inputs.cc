#include "text/inputs.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/input.h"
#include "core/output.h"
#include "core/state.h"
#include "format/safe_name.h"
#include "format/tables.h"
#include "platform/platform.h"

namespace qv27 {
namespace {

// One file of the text: where its text starts (the LF before it, for any but the
// first), its size, its name in the pool and the folder it was listed from.
struct InputFile {
  int64_t start;
  int64_t size;
  uint32_t name;
  uint32_t folder;  // an index of folders, kWordPath or kStandardInput; kFailed may be set
};
static_assert(sizeof(InputFile) == kInputEntryBytes);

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
Inputs inputs;

const char* NameOf(const InputFile& f) { return inputs.names.At(f.name); }

std::string PathOf(const InputFile& f) {
  const uint32_t folder = f.folder & kFolderBits;
  if (folder == kStandardInput) return "-";
  if (folder == kWordPath) return NameOf(f);
  return inputs.folders[folder] + NameOf(f);
}

// The name that messages show: the first file's as the text word's; any other's path.
std::string ShownInput(size_t k) {
  if (k == 0 && inputs.first_is_source) return State.SourceName;
  return ShownName(PathOf(inputs.files[k]));
}

void AddFile(std::string_view name, uint32_t folder, int64_t size) {
  if (inputs.files.size() == kMaxInputs) ReportLimit(kMaxInputs, "input files");
  inputs.files.push_back({0, size, inputs.names.Add(name), folder});
}

bool IsNumber(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The entries of one folder that are messages: regular files whose names start with no
// dot. Maildir's two folders are noted.
class FolderList final : public FolderVisitor {
 public:
  explicit FolderList(uint32_t folder) : folder_(folder), first_(inputs.files.size()) {}
  void Entry(std::string_view name, EntryKind kind, int64_t size) override {
    if (kind == EntryKind::kFolder) {
      has_cur_ = has_cur_ || name == "cur";
      has_new_ = has_new_ || name == "new";
      return;
    }
    if (kind != EntryKind::kFile || name.empty() || name[0] == '.') return;
    all_numbers_ = all_numbers_ && IsNumber(name);
    AddFile(name, folder_, size);
  }
  bool IsMaildir() const { return has_cur_ && has_new_; }
  // Drops what was listed: a Maildir's own files are no messages.
  void Drop() {
    if (first_ == inputs.files.size()) return;
    inputs.names.DropFrom(inputs.files[first_].name);
    inputs.files.resize(first_);
  }
  // Byte order of the names, or number order when all are numbers.
  void Sort() const {
    auto begin = inputs.files.begin() + static_cast<std::ptrdiff_t>(first_);
    if (all_numbers_) {
      std::sort(begin, inputs.files.end(), [](const InputFile& a, const InputFile& b) {
        std::string_view x = NameOf(a);
        std::string_view y = NameOf(b);
        const std::string_view lx = x.substr(std::min(x.find_first_not_of('0'), x.size()));
        const std::string_view ly = y.substr(std::min(y.find_first_not_of('0'), y.size()));
        if (lx.size() != ly.size()) return lx.size() < ly.size();
        return lx != ly ? lx < ly : x < y;
      });
    } else {
      std::sort(begin, inputs.files.end(), [](const InputFile& a, const InputFile& b) {
        return std::strcmp(NameOf(a), NameOf(b)) < 0;
      });
    }
  }

 private:
  uint32_t folder_;
  size_t first_;
  bool has_cur_ = false;
  bool has_new_ = false;
  bool all_numbers_ = true;
};

uint32_t NewFolder(const std::string& path) {
  std::string prefix = path;
  if (Os().DirectoryPart(prefix).size() != prefix.size()) prefix += '/';
  inputs.folders.push_back(prefix);
  return static_cast<uint32_t>(inputs.folders.size() - 1);
}

// Lists the folder at path; false when it cannot be listed (path names no folder).
bool ListFolderAt(const std::string& path) {
  const uint32_t folder = NewFolder(path);
  FolderList list(folder);
  if (!Os().ListFolder(path, list)) {
    inputs.folders.pop_back();
    return false;
  }
  if (!list.IsMaildir()) {
    list.Sort();
    return true;
  }
  list.Drop();
  for (const char* sub : {"cur", "new"}) {
    const std::string sub_path = inputs.folders[folder] + sub;
    const uint32_t sub_folder = NewFolder(sub_path);
    FolderList messages(sub_folder);
    if (!Os().ListFolder(sub_path, messages)) {
      WriteErrorLine("qv27: " + ShownName(sub_path) + ": " + Os().LastError() + "; not read");
      continue;
    }
    messages.Sort();
  }
  return true;
}

// A later word: a file or folder read after the ones before, else passed over.
void AddWord(const std::string& word) {
  Platform& os = Os();
  if (word == "-") {
    if (State.InputFromStdin) {
      WriteErrorLine("qv27: - names standard input again; not read");
      return;
    }
    OtherInput& other = OtherInputFile();
    OpenStandardInputText(&other.file, &other.open);
    int64_t size = 0;
    if (!os.Size(other.file, &size)) StopOnIoFailure(IoStep::kSize, "standard input");
    other.open = false;
    if (!os.Close(other.file)) StopOnIoFailure(IoStep::kClose, "standard input");
    AddFile("", kStandardInput, size);
    return;
  }
  FileHandle file = kNoFile;
  if (os.OpenPath(word, &file, false)) {
    int64_t size = 0;
    const bool sized = os.Size(file, &size);
    os.Close(file);
    if (!sized) StopOnIoFailure(IoStep::kSize, word);
    AddFile(word, kWordPath, size);
    return;
  }
  const std::string reason = os.LastError();
  if (ListFolderAt(word)) return;
  if (!os.PathExists(word)) {
    WriteErrorLine("qv27: " + ShownName(word) + " names no file; not read");
    return;
  }
  WriteErrorLine("qv27: " + ShownName(word) + ": " + reason + "; not read");
}

#ifdef _WIN32
constexpr bool kExpandsPatterns = true;
#else
constexpr bool kExpandsPatterns = false;
#endif

// The entries of a folder whose names match a pattern.
class PatternList final : public FolderVisitor {
 public:
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the pattern, then its folder
  PatternList(std::string_view pattern, std::string_view directory)
      : pattern_(pattern), directory_(directory) {}
  void Entry(std::string_view name, EntryKind kind, int64_t /*size*/) override {
    if (kind != EntryKind::kOther && !name.empty() && name[0] != '.' &&
        MatchesPattern(pattern_, name)) {
      matches.push_back(std::string(directory_) + std::string(name));
    }
  }
  std::vector<std::string> matches;

 private:
  std::string_view pattern_;
  std::string_view directory_;
};

// The words that word stands for: itself, or on Windows the paths its pattern matches
// (none when it matches nothing).
std::vector<std::string> Expanded(const std::string& word) {
  const std::string_view directory = Os().DirectoryPart(word);
  const std::string_view leaf = std::string_view(word).substr(directory.size());
  if (!kExpandsPatterns || leaf.find_first_of("*?") == std::string_view::npos) return {word};
  PatternList list(leaf, directory);
  if (!Os().ListFolder(directory.empty() ? "." : std::string(directory), list)) return {};
  std::sort(list.matches.begin(), list.matches.end(),
            [](const std::string& a, const std::string& b) {
              const std::string ua = UpperText(a);
              const std::string ub = UpperText(b);
              return ua != ub ? ua < ub : a < b;
            });
  return list.matches;
}

// Opens file k (not the first when it is read through SourceFile) into `file`.
bool OpenFile(size_t k, FileHandle* file) {
  const InputFile& f = inputs.files[k];
  if ((f.folder & kFolderBits) == kStandardInput) {
    bool open = false;
    OpenStandardInputText(file, &open);
    return open;
  }
  // A folder's entries were told regular files by its listing; a word was opened once.
  return Os().OpenPath(PathOf(f), file, (f.folder & kFolderBits) != kWordPath);
}

// The handle that file k is read through; none when it cannot be opened at its first
// read, when it is named on standard error and passed over from then on.
bool HandleOf(size_t k, FileHandle* file) {
  if (k == 0 && inputs.first_is_source) {
    *file = State.SourceFile;
    return true;
  }
  OtherInput& other = OtherInputFile();
  if (inputs.open_file == k && other.open) {
    *file = other.file;
    return true;
  }
  if (other.open) {
    other.open = false;
    inputs.open_file = SIZE_MAX;
    if (!Os().Close(other.file)) StopOnIoFailure(IoStep::kClose, other.name);
  }
  InputFile& f = inputs.files[k];
  if (!OpenFile(k, &other.file)) {
    if ((f.folder & kOpened) != 0) StopOnIoFailure(IoStep::kRead, PathOf(f));
    f.folder |= kFailed;
    WriteErrorLine("qv27: " + ShownInput(k) + ": " + Os().LastError() + "; passed over");
    return false;
  }
  f.folder |= kOpened;
  other.open = true;
  other.name = PathOf(f);
  inputs.open_file = k;
  *file = other.file;
  return true;
}

// count bytes of file k from offset on; zeros where it could not be opened.
void ReadFile(size_t k, int64_t offset, uint8_t* into, size_t count) {
  FileHandle file = kNoFile;
  if (count > 0 && (inputs.files[k].folder & kFailed) == 0 && HandleOf(k, &file)) {
    const std::string name =
        k == 0 && inputs.first_is_source ? State.SourceName : PathOf(inputs.files[k]);
    if (!Os().Seek(file, offset)) StopOnIoFailure(IoStep::kSeek, name);
    if (!Os().Read(file, into, count)) StopOnIoFailure(IoStep::kRead, name);
    return;
  }
  std::memset(into, 0, count);
}

int64_t Separator(size_t k) { return k == 0 ? 0 : 1; }

// The file whose text holds offset (the last one for the text's end).
size_t FileAt(int64_t offset) {
  const std::deque<InputFile>& files = inputs.files;
  size_t k = inputs.last_at < files.size() ? inputs.last_at : 0;
  if (files[k].start <= offset && (k + 1 == files.size() || files[k + 1].start > offset)) {
    return k;
  }
  const auto after = std::upper_bound(files.begin(), files.end(), offset,
                                      [](int64_t o, const InputFile& f) { return o < f.start; });
  return after == files.begin() ? 0 : static_cast<size_t>(after - files.begin() - 1);
}

// Whether name leads to a file of the text besides the first.
bool LeadsToFileOfText(const std::string& name) {
  Platform& os = Os();
  if (!inputs.claimed) return false;
  for (size_t k = inputs.first_is_source ? 1 : 0; k < inputs.files.size(); ++k) {
    FileHandle file = kNoFile;
    if (!OpenFile(k, &file)) continue;
    const bool same = os.NameLeadsTo(name, file);
    os.Close(file);
    if (same) return true;
  }
  return false;
}

}  // namespace

void OpenInputs() {
  inputs = Inputs{};
  OtherInputFile() = OtherInput{};
  const std::vector<std::string>& words = Os().Words();
  std::vector<std::string> first = Expanded(words[1]);
  if (first.empty()) ReportError(ErrorCode::kFileNotFound, words[1]);
  if (first.front() != words[1]) {
    // The first path a pattern matched is the text word.
    const std::string_view leaf = LeafName(first.front());
    State.SourceWord = std::string(leaf);
    State.SourceDirectory = first.front().substr(0, first.front().size() - leaf.size());
    State.SourceName = UpperText(leaf).substr(0, kNameLength);
  }
  const std::string word = State.SourceDirectory + State.SourceWord;
  if (word == "-" || !ListFolderAt(word)) {
    const int64_t size = OpenInputFile(words.size() > 2 || first.size() > 1);
    inputs.first_is_source = true;
    AddFile(word, kWordPath, size);
  }
  for (size_t m = 1; m < first.size(); ++m) AddWord(first[m]);
  for (size_t w = 2; w < words.size(); ++w) {
    const std::vector<std::string> paths = Expanded(words[w]);
    if (paths.empty()) {
      WriteErrorLine("qv27: " + ShownName(words[w]) + " names no file; not read");
    }
    for (const std::string& path : paths) AddWord(path);
  }
  int64_t at = 0;
  int64_t bytes = 0;
  for (size_t k = 0; k < inputs.files.size(); ++k) {
    inputs.files[k].start = at;
    at += Separator(k) + inputs.files[k].size;
    bytes += inputs.files[k].size;
  }
  if (bytes == 0) ReportError(ErrorCode::kEmptyFile);
  State.XxFileSize = at;
  inputs.several = inputs.files.size() > 1 || !inputs.first_is_source;
  inputs.text_size = at;
  inputs.source_open = State.SourceOpen;
  inputs.source_file = State.SourceFile;
  SetOtherInputTest(inputs.several ? LeadsToFileOfText : nullptr);
}

size_t InputCount() { return inputs.files.size(); }

bool InputsClaimed() { return inputs.claimed; }

bool ClaimInputs() {
  inputs.claimed = inputs.several && inputs.source_open == State.SourceOpen &&
                   inputs.source_file == State.SourceFile && inputs.text_size == State.XxFileSize;
  return inputs.claimed;
}

void ReadInputs(int64_t offset, uint8_t* into, size_t count) {
  size_t k = FileAt(offset);
  while (count > 0) {
    const InputFile& f = inputs.files[k];
    int64_t local = offset - f.start;
    size_t n = 0;
    if (local < Separator(k)) {
      *into = '\n';
      n = 1;
    } else {
      local -= Separator(k);
      n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), f.size - local));
      ReadFile(k, local, into, n);
    }
    into += n;
    count -= n;
    offset += static_cast<int64_t>(n);
    while (k + 1 < inputs.files.size() && offset >= inputs.files[k + 1].start) ++k;
  }
  inputs.last_at = k;
}

int64_t NextInputStart(int64_t offset) {
  const size_t k = FileAt(offset);
  return k + 1 < inputs.files.size() ? inputs.files[k + 1].start : INT64_MAX;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // The last '*' met and where the name stood then: a mismatch goes back there with
  // one more character taken by the '*'.
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_name = 0;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string InputNameAt(int64_t offset) { return ShownInput(FileAt(offset)); }

}  // namespace qv27
