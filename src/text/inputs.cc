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
#include "text/inputs_state.h"

namespace qv27 {

static_assert(sizeof(InputFile) == kInputEntryBytes);

namespace {

const char* NameOf(const Inputs& inputs, const InputFile& f) { return inputs.names.At(f.name); }

std::string PathOf(const Inputs& inputs, const InputFile& f) {
  const uint32_t folder = f.folder & kFolderBits;
  if (folder == kStandardInput) return "-";
  if (folder == kWordPath) return NameOf(inputs, f);
  return inputs.folders[folder] + NameOf(inputs, f);
}

// The name that messages show: the first file's as the text word's; any other's path.
std::string ShownInput(const Inputs& inputs, size_t k) {
  if (k == 0 && inputs.first_is_source) return State.SourceName;
  return ShownName(PathOf(inputs, inputs.files[k]));
}

void AddFile(Inputs& inputs, std::string_view name, uint32_t folder, int64_t size) {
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
  FolderList(Inputs& inputs, uint32_t folder)
      : inputs_(inputs), folder_(folder), first_(inputs.files.size()) {}
  void Entry(std::string_view name, EntryKind kind, int64_t size) override {
    if (kind == EntryKind::kFolder) {
      has_cur_ = has_cur_ || name == "cur";
      has_new_ = has_new_ || name == "new";
      return;
    }
    if (kind != EntryKind::kFile || name.empty() || name[0] == '.') return;
    all_numbers_ = all_numbers_ && IsNumber(name);
    AddFile(inputs_, name, folder_, size);
  }
  bool IsMaildir() const { return has_cur_ && has_new_; }
  // Drops what was listed: a Maildir's own files are no messages.
  void Drop() {
    if (first_ == inputs_.files.size()) return;
    inputs_.names.DropFrom(inputs_.files[first_].name);
    inputs_.files.resize(first_);
  }
  // Byte order of the names, or number order when all are numbers.
  void Sort() const {
    auto begin = inputs_.files.begin() + static_cast<std::ptrdiff_t>(first_);
    const Inputs& inputs = inputs_;
    if (all_numbers_) {
      std::sort(begin, inputs_.files.end(), [&inputs](const InputFile& a, const InputFile& b) {
        std::string_view x = NameOf(inputs, a);
        std::string_view y = NameOf(inputs, b);
        const std::string_view lx = x.substr(std::min(x.find_first_not_of('0'), x.size()));
        const std::string_view ly = y.substr(std::min(y.find_first_not_of('0'), y.size()));
        if (lx.size() != ly.size()) return lx.size() < ly.size();
        return lx != ly ? lx < ly : x < y;
      });
    } else {
      std::sort(begin, inputs_.files.end(), [&inputs](const InputFile& a, const InputFile& b) {
        return std::strcmp(NameOf(inputs, a), NameOf(inputs, b)) < 0;
      });
    }
  }

 private:
  Inputs& inputs_;
  uint32_t folder_;
  size_t first_;
  bool has_cur_ = false;
  bool has_new_ = false;
  bool all_numbers_ = true;
};

uint32_t NewFolder(Inputs& inputs, const std::string& path) {
  std::string prefix = path;
  if (Os().DirectoryPart(prefix).size() != prefix.size()) prefix += '/';
  inputs.folders.push_back(prefix);
  return static_cast<uint32_t>(inputs.folders.size() - 1);
}

// Lists the folder at path; false when it cannot be listed (path names no folder).
bool ListFolderAt(Inputs& inputs, const std::string& path) {
  const uint32_t folder = NewFolder(inputs, path);
  FolderList list(inputs, folder);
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
    const uint32_t sub_folder = NewFolder(inputs, sub_path);
    FolderList messages(inputs, sub_folder);
    if (!Os().ListFolder(sub_path, messages)) {
      WriteErrorLine("qv27: " + ShownName(sub_path) + ": " + Os().LastError() + "; not read");
      continue;
    }
    messages.Sort();
  }
  return true;
}

// A later word: a file or folder read after the ones before, else passed over.
void AddWord(Inputs& inputs, const std::string& word) {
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
    AddFile(inputs, "", kStandardInput, size);
    return;
  }
  FileHandle file = kNoFile;
  if (os.OpenPath(word, &file, false)) {
    int64_t size = 0;
    const bool sized = os.Size(file, &size);
    os.Close(file);
    if (!sized) StopOnIoFailure(IoStep::kSize, word);
    AddFile(inputs, word, kWordPath, size);
    return;
  }
  const std::string reason = os.LastError();
  if (ListFolderAt(inputs, word)) return;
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
bool OpenFile(const Inputs& inputs, size_t k, FileHandle* file) {
  const InputFile& f = inputs.files[k];
  if ((f.folder & kFolderBits) == kStandardInput) {
    bool open = false;
    OpenStandardInputText(file, &open);
    return open;
  }
  // A folder's entries were told regular files by its listing; a word was opened once.
  return Os().OpenPath(PathOf(inputs, f), file, (f.folder & kFolderBits) != kWordPath);
}

// The handle that file k is read through; none when it cannot be opened at its first
// read, when it is named on standard error and passed over from then on.
bool HandleOf(Inputs& inputs, size_t k, FileHandle* file) {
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
  if (!OpenFile(inputs, k, &other.file)) {
    if ((f.folder & kOpened) != 0) StopOnIoFailure(IoStep::kRead, PathOf(inputs, f));
    f.folder |= kFailed;
    WriteErrorLine("qv27: " + ShownInput(inputs, k) + ": " + Os().LastError() + "; passed over");
    return false;
  }
  f.folder |= kOpened;
  other.open = true;
  other.name = PathOf(inputs, f);
  inputs.open_file = k;
  *file = other.file;
  return true;
}

// count bytes of file k from offset on; zeros where it could not be opened.
void ReadFile(Inputs& inputs, size_t k, int64_t offset, uint8_t* into, size_t count) {
  FileHandle file = kNoFile;
  if (count > 0 && (inputs.files[k].folder & kFailed) == 0 && HandleOf(inputs, k, &file)) {
    const std::string name =
        k == 0 && inputs.first_is_source ? State.SourceName : PathOf(inputs, inputs.files[k]);
    if (!Os().Seek(file, offset)) StopOnIoFailure(IoStep::kSeek, name);
    if (!Os().Read(file, into, count)) StopOnIoFailure(IoStep::kRead, name);
    return;
  }
  std::memset(into, 0, count);
}

int64_t Separator(size_t k) { return k == 0 ? 0 : 1; }

// The file whose text holds offset (the last one for the text's end).
size_t FileAt(const Inputs& inputs, int64_t offset) {
  const std::deque<InputFile>& files = inputs.files;
  size_t k = inputs.last_at < files.size() ? inputs.last_at : 0;
  if (files[k].start <= offset && (k + 1 == files.size() || files[k + 1].start > offset)) {
    return k;
  }
  const auto after = std::upper_bound(files.begin(), files.end(), offset,
                                      [](int64_t o, const InputFile& f) { return o < f.start; });
  return after == files.begin() ? 0 : static_cast<size_t>(after - files.begin() - 1);
}

// Whether name leads to a file of the text besides the first (the hook's context is
// the inputs).
bool LeadsToFileOfText(const void* context, const std::string& name) {
  const Inputs& inputs = *static_cast<const Inputs*>(context);
  Platform& os = Os();
  if (!inputs.claimed) return false;
  for (size_t k = inputs.first_is_source ? 1 : 0; k < inputs.files.size(); ++k) {
    FileHandle file = kNoFile;
    if (!OpenFile(inputs, k, &file)) continue;
    const bool same = os.NameLeadsTo(name, file);
    os.Close(file);
    if (same) return true;
  }
  return false;
}

}  // namespace

void OpenInputs(Inputs& inputs) {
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
  if (word == "-" || !ListFolderAt(inputs, word)) {
    const int64_t size = OpenInputFile(words.size() > 2 || first.size() > 1);
    inputs.first_is_source = true;
    AddFile(inputs, word, kWordPath, size);
  }
  for (size_t m = 1; m < first.size(); ++m) AddWord(inputs, first[m]);
  for (size_t w = 2; w < words.size(); ++w) {
    const std::vector<std::string> paths = Expanded(words[w]);
    if (paths.empty()) {
      WriteErrorLine("qv27: " + ShownName(words[w]) + " names no file; not read");
    }
    for (const std::string& path : paths) AddWord(inputs, path);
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
  SetOtherInputTest(inputs.several ? LeadsToFileOfText : nullptr, &inputs);
}

size_t InputCount(const Inputs& inputs) { return inputs.files.size(); }

bool InputsClaimed(const Inputs& inputs) { return inputs.claimed; }

bool ClaimInputs(Inputs& inputs) {
  inputs.claimed = inputs.several && inputs.source_open == State.SourceOpen &&
                   inputs.source_file == State.SourceFile && inputs.text_size == State.XxFileSize;
  return inputs.claimed;
}

void ReadInputs(Inputs& inputs, int64_t offset, uint8_t* into, size_t count) {
  size_t k = FileAt(inputs, offset);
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
      ReadFile(inputs, k, local, into, n);
    }
    into += n;
    count -= n;
    offset += static_cast<int64_t>(n);
    while (k + 1 < inputs.files.size() && offset >= inputs.files[k + 1].start) ++k;
  }
  inputs.last_at = k;
}

int64_t NextInputStart(const Inputs& inputs, int64_t offset) {
  const size_t k = FileAt(inputs, offset);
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

std::string InputNameAt(const Inputs& inputs, int64_t offset) {
  return ShownInput(inputs, FileAt(inputs, offset));
}

}  // namespace qv27
