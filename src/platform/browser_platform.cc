/*
 * Gives the program a file system held in memory: one flat directory, files_, in which given files
 * refer to the caller's bytes and made files own theirs. A handle stores a name and a position,
 * and the file is looked up by that name at each use, so renaming or deleting an entry affects the
 * handles open on it. The page adds its files, input and answers before the run and collects what
 * was made with Outputs afterwards. Failing calls return false and leave their reason in
 * last_error_.
 */
#include "platform/browser_platform.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace qv27 {
namespace {

// The temporary files of a run: never offered to the user.
constexpr std::string_view kTempPrefix = ".qv27-tmp";
// The key under which OpenStandardInput files the input among the others; ListNames leaves it out
// and AcceptsName refuses it, so that no output takes its place.
constexpr const char* kStandardInputKey = "<standard input>";

}  // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): name, bytes, then the times
void BrowserPlatform::AddGivenFile(const std::string& name, const uint8_t* data, size_t size,
                                   uint32_t stamp, int64_t seconds, uint32_t nanoseconds) {
  // An entry of the same name is reset first, so that nothing of the earlier file remains. Only
  // the pointer to the bytes is kept: they must outlive every read of the file.
  BrowserFile& f = files_[name];
  f = BrowserFile{};
  f.data = data;
  f.size = size;
  f.given = true;
  f.stamp = stamp;
  f.seconds = seconds;
  f.nanoseconds = nanoseconds;
  f.id = next_id_++;
}

void BrowserPlatform::SetStandardInput(const uint8_t* data, size_t size) {
  input_ = data;
  input_size_ = size;
  has_input_ = true;
}

void BrowserPlatform::SetAnswers(std::string_view keys) {
  answers_.assign(keys.begin(), keys.end());
}

// The pointers lead into files_, so they hold only while the entries stay there. A temporary file
// counts as an output once Replace has given it another name.
std::vector<std::pair<std::string, const BrowserFile*>> BrowserPlatform::Outputs() const {
  std::vector<std::pair<std::string, const BrowserFile*>> made;
  for (const auto& [name, file] : files_) {
    if (!file.given && name.compare(0, kTempPrefix.size(), kTempPrefix) != 0) {
      made.emplace_back(name, &file);
    }
  }
  return made;
}

std::optional<std::string> BrowserPlatform::Variable(const std::string& name) const {
  const auto it = variables.find(name);
  return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Returns false so that a check can end in "|| Fail(...)", which records the reason only when the
// check fails.
bool BrowserPlatform::Fail(const char* why) {
  last_error_ = why;
  return false;
}

// An exact match goes first, so that names differing only in case stay apart when both exist;
// otherwise the first entry equal under UpperText is taken. key receives the stored spelling,
// which handles need because FileOf searches exactly; it is left alone when nothing is found.
BrowserFile* BrowserPlatform::Find(const std::string& name, std::string* key) {
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  auto it = files_.find(name);
  if (it == files_.end()) {
    const std::string folded = UpperText(name);
    it = std::find_if(files_.begin(), files_.end(),
                      [&](const auto& entry) { return UpperText(entry.first) == folded; });
  }
  if (it == files_.end()) return nullptr;
  if (key != nullptr) *key = it->first;
  return &it->second;
}

BrowserPlatform::Handle* BrowserPlatform::Get(FileHandle file) {
  auto it = handles_.find(file);
  return it == handles_.end() ? nullptr : &it->second;
}

// Null for a handle that is not open, and also for an open one whose file has been deleted.
BrowserFile* BrowserPlatform::FileOf(FileHandle file) {
  Handle* h = Get(file);
  if (h == nullptr) return nullptr;
  auto it = files_.find(h->name);
  return it == files_.end() ? nullptr : &it->second;
}

// Tells the page how far a given file has been read, once per 1/256 of it.
void BrowserPlatform::Reached(const Handle& handle) {
  if (progress == nullptr) return;
  const BrowserFile& f = files_[handle.name];
  // An empty file has no progress to tell, and its size would be a zero divisor below.
  if (!f.given || f.size == 0) return;
  const auto total = static_cast<int64_t>(f.size);
  // Seek may set a position past the end, so it is cut to the size. With 1000 bytes, position 500
  // gives step 128; the end gives 256.
  const int64_t step = static_cast<int64_t>(std::min(handle.pos, f.size)) * 256 / total;
  if (step == reported_) return;
  reported_ = step;
  progress(static_cast<int64_t>(std::min(handle.pos, f.size)), total);
}

bool BrowserPlatform::WriteConsole(std::string_view text) {
  console_.append(text);
  if (console_hook != nullptr) console_hook(text);
  return true;
}

void BrowserPlatform::WriteErrorLine(std::string_view line) {
  errors_.append(line);
  errors_ += '\n';
}

void BrowserPlatform::WriteError(std::string_view text) { errors_.append(text); }

// Only the input can be a terminal, and only while answers are left to be read as keys.
bool BrowserPlatform::IsTerminal(StdStream stream) {
  return stream == StdStream::kInput && !answers_.empty();
}

int BrowserPlatform::ReadKeyRaw() {
  if (answers_.empty()) return -1;
  const int key = answers_.front();
  answers_.pop_front();
  return key;
}

bool BrowserPlatform::GetAttr(const std::string& name, uint16_t* attr) {
  *attr = 0;
  return Find(name) != nullptr || Fail("No such file or directory");
}

bool BrowserPlatform::MayChangeAttr(const std::string& name) {
  return Find(name) != nullptr || Fail("No such file or directory");
}

// There are no folders here: a name is a file or absent, and one with a '/' is absent, as Find
// refuses it.
NameStatus BrowserPlatform::Probe(const std::string& name) {
  return Find(name) == nullptr ? NameStatus::kAbsent : NameStatus::kFile;
}

bool BrowserPlatform::ListNames(std::vector<std::string>* names) {
  names->clear();
  for (const auto& entry : files_) {
    if (entry.first != kStandardInputKey) names->push_back(entry.first);
  }
  return true;
}

bool BrowserPlatform::ListNamesIn(const std::string& directory, std::vector<std::string>* names) {
  if (directory.empty()) return ListNames(names);
  names->clear();
  return Fail("No such file or directory");
}

bool BrowserPlatform::ListFolder(const std::string& /*path*/, FolderVisitor& /*visitor*/) {
  return Fail("No such file or directory");
}

// Compares ids, not names, since two spellings may lead to one entry through Find's case folding.
bool BrowserPlatform::SameFile(const std::string& a, const std::string& b) {
  const BrowserFile* fa = Find(a);
  const BrowserFile* fb = Find(b);
  return fa != nullptr && fb != nullptr && fa->id == fb->id;
}

bool BrowserPlatform::Delete(const std::string& name) {
  auto it = files_.find(name);
  if (it == files_.end()) return Fail("No such file or directory");
  // The user's own files stay: the page cannot take them from the user's disk.
  if (it->second.given) return Fail("Permission denied");
  files_.erase(it);
  return true;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the order of the platform interface
bool BrowserPlatform::Replace(FileHandle file, const std::string& temp, const std::string& target) {
  auto it = files_.find(temp);
  if (Get(file) == nullptr || it == files_.end()) return Fail("No such file or directory");
  // Find changes key to the spelling of an existing entry, so the new file takes that entry's
  // place instead of standing beside it under another case.
  std::string key = target;
  const BrowserFile* old = Find(target, &key);
  if (old != nullptr && old->given) return Fail("Permission denied");
  // The contents are taken out before the erase destroys the entry. Both refusals come earlier, so
  // a failed call leaves the temporary file as it was.
  BrowserFile moved = std::move(it->second);
  files_.erase(it);
  files_[key] = std::move(moved);
  // Handles open on the temporary name follow the file; without this FileOf would no longer find
  // it. The id moved along too, so NameLeadsTo holds for the new name.
  for (auto& entry : handles_) {
    if (entry.second.name == temp) entry.second.name = key;
  }
  return true;
}

bool BrowserPlatform::NameLeadsTo(const std::string& name, FileHandle file) {
  const BrowserFile* f = Find(name);
  const BrowserFile* open = FileOf(file);
  if (f == nullptr || open == nullptr) return Fail("No such file or directory");
  return f->id == open->id || Fail("the name leads to another file");
}

bool BrowserPlatform::OpenRead(const std::string& name, FileHandle* file) {
  std::string key;
  if (Find(name, &key) == nullptr) return Fail("No such file or directory");
  *file = next_handle_++;
  handles_[*file] = Handle{key, 0};
  return true;
}

// Takes the exact spelling only, unlike Find; OpenPath relies on this and stores path as the
// handle's name unchanged.
bool BrowserPlatform::PathExists(const std::string& path) {
  return path.find('/') == std::string::npos && files_.count(path) != 0;
}

bool BrowserPlatform::OpenPath(const std::string& path, FileHandle* file, bool /*listed_file*/) {
  if (!PathExists(path)) return Fail("No such file or directory");
  *file = next_handle_++;
  handles_[*file] = Handle{path, 0};
  return true;
}

bool BrowserPlatform::OpenStandardInput(FileHandle* file) {
  if (!has_input_) return Fail("no standard input");
  // Entered as a given file, the input can be sought and sized like any other, while Write refuses
  // it and Outputs passes it over.
  AddGivenFile(kStandardInputKey, input_, input_size_, 0, 0, 0);
  *file = next_handle_++;
  handles_[*file] = Handle{kStandardInputKey, 0};
  return true;
}

// The end of the input is a success with *got at 0: ten bytes read with a capacity of 4 come as 4,
// 4, 2 and 0. The position is separate from that of any handle.
bool BrowserPlatform::ReadStandardInput(void* data, size_t capacity, size_t* got) {
  *got = std::min(capacity, input_size_ - input_read_);
  if (*got > 0) std::memcpy(data, input_ + input_read_, *got);
  input_read_ += *got;
  return true;
}

// The answers given to the page stand for the terminal's keys.
bool BrowserPlatform::UseTerminalForKeys() { return !answers_.empty() || Fail("no terminal"); }

bool BrowserPlatform::CreateTemp(FileHandle* file, std::string* name) {
  *name = std::string(kTempPrefix) + std::to_string(next_temp_++);
  BrowserFile& f = files_[*name];
  f = BrowserFile{};
  f.id = next_id_++;
  *file = next_handle_++;
  handles_[*file] = Handle{*name, 0};
  return true;
}

bool BrowserPlatform::Read(FileHandle file, void* data, size_t count) {
  Handle* h = Get(file);
  const BrowserFile* f = FileOf(file);
  if (h == nullptr || f == nullptr) return Fail("Bad file descriptor");
  const std::string_view bytes = f->View();
  // All of count or nothing: at position 8 of 10 bytes, a read of 3 fails and the position stays.
  // The first test keeps the subtraction from wrapping after a seek past the end.
  if (h->pos > bytes.size() || bytes.size() - h->pos < count) return Fail("unexpected end of file");
  if (count > 0) std::memcpy(data, bytes.data() + h->pos, count);
  h->pos += count;
  Reached(*h);
  return true;
}

bool BrowserPlatform::Write(FileHandle file, const void* data, size_t count) {
  Handle* h = Get(file);
  BrowserFile* f = FileOf(file);
  if (h == nullptr || f == nullptr) return Fail("Bad file descriptor");
  if (f->given) return Fail("Permission denied");
  std::string& bytes = f->bytes;
  // A gap left by a seek past the end is filled with zero bytes, as replace needs a position
  // inside the string.
  if (bytes.size() < h->pos) bytes.resize(h->pos);
  // Overwrites what overlaps and appends the rest: 5 bytes written at position 8 of 10 replace the
  // last 2 and make 13.
  bytes.replace(h->pos, std::min(count, bytes.size() - h->pos), static_cast<const char*>(data),
                count);
  h->pos += count;
  return true;
}

bool BrowserPlatform::Flush(FileHandle file) {
  return Get(file) != nullptr || Fail("Bad file descriptor");
}

bool BrowserPlatform::Seek(FileHandle file, int64_t offset) {
  Handle* h = Get(file);
  // A negative offset would become a huge position in the cast below; one past the end is allowed.
  if (h == nullptr || offset < 0) return Fail("Invalid argument");
  h->pos = static_cast<size_t>(offset);
  Reached(*h);
  return true;
}

bool BrowserPlatform::Size(FileHandle file, int64_t* size) {
  const BrowserFile* f = FileOf(file);
  if (f == nullptr) return Fail("Bad file descriptor");
  *size = static_cast<int64_t>(f->View().size());
  return true;
}

// Ends the handle only; the file stays in files_, a temporary one until it is deleted or replaced.
bool BrowserPlatform::Close(FileHandle file) {
  return handles_.erase(file) != 0 || Fail("Bad file descriptor");
}

bool BrowserPlatform::GetStamp(FileHandle file, uint32_t* stamp) {
  const BrowserFile* f = FileOf(file);
  if (f == nullptr) return Fail("Bad file descriptor");
  *stamp = f->stamp;
  return true;
}

bool BrowserPlatform::SetStamp(FileHandle file, uint32_t stamp) {
  BrowserFile* f = FileOf(file);
  if (f == nullptr) return Fail("Bad file descriptor");
  f->stamp = stamp;
  return true;
}

bool BrowserPlatform::GetTime(FileHandle file, int64_t* seconds, uint32_t* nanoseconds) {
  const BrowserFile* f = FileOf(file);
  if (f == nullptr) return Fail("Bad file descriptor");
  *seconds = f->seconds;
  *nanoseconds = f->nanoseconds;
  return true;
}

bool BrowserPlatform::SetTime(FileHandle file, int64_t seconds, uint32_t nanoseconds) {
  BrowserFile* f = FileOf(file);
  if (f == nullptr) return Fail("Bad file descriptor");
  f->seconds = seconds;
  f->nanoseconds = nanoseconds;
  return true;
}

bool BrowserPlatform::GetMode(FileHandle file, uint16_t* mode) {
  const BrowserFile* f = FileOf(file);
  if (f == nullptr) return Fail("Bad file descriptor");
  *mode = f->mode;
  return true;
}

bool BrowserPlatform::SetMode(FileHandle file, uint16_t mode) {
  BrowserFile* f = FileOf(file);
  if (f == nullptr) return Fail("Bad file descriptor");
  // Drops write permission for group and others and the bits above the nine permission bits: 0666
  // becomes 0644.
  f->mode = static_cast<uint16_t>(mode & 0755);
  return true;
}

bool BrowserPlatform::AcceptsName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != kStandardInputKey;
}

// Ends the run by an exception, so code between here and the page's call must let BrowserExit
// pass.
void BrowserPlatform::Exit(int code) { throw BrowserExit{code}; }

}  // namespace qv27
