/*
 * Answers the platform interface from one ordered map of names to entries, so a test can set up
 * files, run the program and look at what it left. An open handle holds a key of that map and a
 * position, not a pointer, and the calls on a handle look the entry up again by that key. Calls
 * that can be made to fail ask Injected before touching the files, and other failures go through
 * Fail, which keeps the reason for LastError. Lookups by name go through Find, which ignores case
 * and refuses folders, while the path calls compare whole keys.
 */
#include "platform/fake_platform.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace qv27 {
namespace {

// A name as the case-blind lookup compares it.
std::string Folded(const std::string& name) { return UpperText(name); }

}  // namespace

FakePlatform::FakePlatform() = default;

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): name, then contents, in every test
void FakePlatform::AddFile(const std::string& name, std::string data, uint32_t stamp,
                           bool read_only) {
  // An entry already under this name is reused: the fields not set here, such as mode and seconds,
  // keep their values. The inode is fresh, counted from 1, so entries put straight into files keep
  // 0 unless the test sets one.
  FakeFile& f = files[name];
  f.data = std::move(data);
  f.stamp = stamp;
  f.read_only = read_only;
  f.inode = next_inode_++;
}

int FakePlatform::CallCount(FakeCall call) const {
  auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

// Counts the call whether or not it fails, from the platform's creation and not from FailCall.
// With FailCall(kRead, 3) the third read fails and the fourth works again. A setting of 0 never
// matches, because the count is at least 1 here.
bool FakePlatform::Injected(FakeCall call) {
  int n = ++calls_[call];
  auto it = fail_at_.find(call);
  if (it != fail_at_.end() && it->second == n) {
    last_error_ = "injected failure";
    return true;
  }
  return false;
}

// The result is false so that callers can record the reason and fail in one expression, as in
// "return ok || Fail(why)".
bool FakePlatform::Fail(const char* why) {
  last_error_ = why;
  return false;
}

// A name with a slash is never found here, so an entry such as "sub/A.BIN" is reached only by the
// calls that take paths.
FakeFile* FakePlatform::Find(const std::string& name, std::string* key) {
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  auto it = files.find(name);
  if (it == files.end()) {
    std::string folded = Folded(name);
    it = std::find_if(files.begin(), files.end(),
                      [&](const auto& entry) { return Folded(entry.first) == folded; });
  }
  if (it == files.end()) return nullptr;
  // The caller gets the stored spelling, which it must use for handles and map lookups. When
  // nothing is found, key is left as it was; Replace relies on that.
  if (key != nullptr) *key = it->first;
  return &it->second;
}

FakePlatform::Handle* FakePlatform::Get(FileHandle file) {
  auto it = handles_.find(file);
  return it == handles_.end() ? nullptr : &it->second;
}

bool FakePlatform::WriteConsole(std::string_view text) {
  if (Injected(FakeCall::kConsole)) return false;
  console.append(text);
  return true;
}

void FakePlatform::WriteErrorLine(std::string_view line) {
  errors.append(line);
  errors += '\n';
}

void FakePlatform::WriteError(std::string_view text) { errors.append(text); }

bool FakePlatform::IsTerminal(StdStream stream) {
  return stream == StdStream::kInput ? terminal : output_terminal;
}

// Only typed_ahead counts as waiting; keys stands for what is pressed once the question is out.
bool FakePlatform::KeyWaiting() { return terminal && !typed_ahead.empty(); }

// Typed-ahead keys come out before the others. With both queues empty the answer is -1 at once, so
// a test that supplies too few keys does not hang.
int FakePlatform::ReadKeyRaw() {
  std::deque<int>& from = !typed_ahead.empty() ? typed_ahead : keys;
  if (from.empty()) return -1;
  int key = from.front();
  from.pop_front();
  return key;
}

bool FakePlatform::GetAttr(const std::string& name, uint16_t* attr) {
  *attr = 0;
  if (Injected(FakeCall::kGetAttr)) return false;
  FakeFile* f = Find(name);
  if (f == nullptr) return Fail("no such file");
  *attr = f->read_only ? kReadOnly : 0;
  if (f->directory) *attr |= 0x10;
  return true;
}

bool FakePlatform::MayChangeAttr(const std::string& name) {
  if (Injected(FakeCall::kMayChangeAttr)) return false;
  FakeFile* f = Find(name);
  if (f == nullptr) return Fail("no such file");
  return !f->foreign || Fail("not the owner");
}

// An injected failure gives kBlocked rather than kAbsent, so a name that could not be examined is
// not taken for a free one.
NameStatus FakePlatform::Probe(const std::string& name) {
  if (Injected(FakeCall::kProbe)) return NameStatus::kBlocked;
  FakeFile* f = Find(name);
  if (f == nullptr) return NameStatus::kAbsent;
  if (!f->directory) return NameStatus::kFile;
  Fail("is a directory");
  return NameStatus::kBlocked;
}

bool FakePlatform::ListNames(std::vector<std::string>* names) {
  names->clear();
  if (Injected(FakeCall::kListNames)) return false;
  for (const auto& entry : files) {
    if (entry.first.find('/') == std::string::npos) names->push_back(entry.first);
  }
  return true;
}

bool FakePlatform::ListNamesIn(const std::string& directory, std::vector<std::string>* names) {
  // ListNames asks Injected itself, so handing over before the check below counts the call once.
  if (directory.empty()) return ListNames(names);
  names->clear();
  if (Injected(FakeCall::kListNames)) return false;
  const std::string prefix = directory.back() == '/' ? directory : directory + "/";
  for (const auto& entry : files) {
    const std::string& key = entry.first;
    // For "sub" the prefix is "sub/": "sub/A.BIN" is listed as "A.BIN", and "sub/x/B.BIN" is left
    // out. A directory with no entries gives an empty list, not a failure.
    if (key.compare(0, prefix.size(), prefix) == 0 &&
        key.find('/', prefix.size()) == std::string::npos) {
      names->push_back(key.substr(prefix.size()));
    }
  }
  return true;
}

bool FakePlatform::ListFolder(const std::string& path, FolderVisitor& visitor) {
  if (Injected(FakeCall::kListFolder)) return false;
  // The path must not be empty, since its last character is read.
  const std::string prefix = path.back() == '/' ? path : path + "/";
  const auto own = files.find(path);
  // An entry of the path's own must be a directory; without one, a longer key under the prefix is
  // enough. Keys are sorted, so lower_bound lands on the first key with the prefix if there is
  // one, and the rest follow it without a gap.
  const bool listed = own != files.end() ? own->second.directory
                                         : files.lower_bound(prefix) != files.end() &&
                                               files.lower_bound(prefix)->first.compare(
                                                   0, prefix.size(), prefix) == 0;
  if (!listed) return Fail(own != files.end() ? "not a directory" : "no such directory");
  std::set<std::string> folders;
  for (auto it = files.lower_bound(prefix);
       it != files.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    const std::string rest = it->first.substr(prefix.size());
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) {
      const std::string folder = rest.substr(0, slash);
      // The set reports a folder once however many keys pass through it: "mail/a/1", "mail/a/2"
      // and "mail/b" give the folder a, then the file b.
      if (folders.insert(folder).second) visitor.Entry(folder, EntryKind::kFolder, 0);
    } else if (it->second.directory) {
      if (folders.insert(rest).second) visitor.Entry(rest, EntryKind::kFolder, 0);
    } else {
      const int64_t size = it->second.stated_size >= 0
                               ? it->second.stated_size
                               : static_cast<int64_t>(it->second.data.size());
      visitor.Entry(rest, EntryKind::kFile, size);
    }
  }
  return true;
}

bool FakePlatform::PathExists(const std::string& path) {
  if (files.count(path) != 0) return true;
  const std::string prefix = path + "/";
  const auto it = files.lower_bound(prefix);
  return it != files.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

bool FakePlatform::SameFile(const std::string& a, const std::string& b) {
  FakeFile* fa = Find(a);
  FakeFile* fb = Find(b);
  return fa != nullptr && fb != nullptr && fa->inode == fb->inode;
}

// Takes the exact key, without Find's case-blind search.
bool FakePlatform::Delete(const std::string& name) {
  if (Injected(FakeCall::kDelete)) return false;
  auto it = files.find(name);
  if (it == files.end()) return Fail("no such file");
  files.erase(it);
  removed.push_back(name);
  return true;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the order of the platform interface
bool FakePlatform::Replace(FileHandle file, const std::string& temp, const std::string& target) {
  if (Injected(FakeCall::kReplace)) return false;
  Handle* h = Get(file);
  auto it = files.find(temp);
  if (h == nullptr || it == files.end()) return Fail("no such file");
  // If the target exists, Find changes key to its stored spelling: replacing "data.bin" where
  // "DATA.BIN" stands keeps the name "DATA.BIN". Otherwise the target's own spelling is used.
  std::string key = target;
  FakeFile* old = Find(target, &key);
  if (old != nullptr && old->directory) return Fail("is a directory");
  // A copy, because the entry is erased before it is stored under its new key. It brings the
  // temporary file's data, times and inode; only the read-only flag and mode come from the file
  // replaced.
  FakeFile moved = it->second;
  if (old != nullptr) {
    moved.read_only = old->read_only;
    moved.mode = old->mode;
  }
  files.erase(it);
  files[key] = moved;
  // Handles find their file by name, so those open on the temporary file must follow it to the new
  // key.
  for (auto& [number, handle] : handles_) {
    if (handle.name == temp) handle.name = key;
  }
  return true;
}

bool FakePlatform::NameLeadsTo(const std::string& name, FileHandle file) {
  if (Injected(FakeCall::kNameLeadsTo)) return false;
  Handle* h = Get(file);
  FakeFile* f = Find(name);
  if (h == nullptr || f == nullptr) return Fail("no such file");
  return f->inode == files[h->name].inode || Fail("the name leads to another file");
}

bool FakePlatform::OpenRead(const std::string& name, FileHandle* file) {
  if (Injected(FakeCall::kOpenRead)) return false;
  std::string key;
  FakeFile* f = Find(name, &key);
  if (f == nullptr) return Fail("no such file");
  if (f->directory) return Fail("is a directory");
  *file = next_handle_++;
  handles_[*file] = Handle{key, 0};
  return true;
}

// Shares its failure count with OpenRead: an n-th kOpenRead failure counts calls of both.
bool FakePlatform::OpenPath(const std::string& path, FileHandle* file, bool /*listed_file*/) {
  if (Injected(FakeCall::kOpenRead)) return false;
  auto it = files.find(path);
  if (it == files.end() || it->second.directory) return Fail("no such file");
  *file = next_handle_++;
  handles_[*file] = Handle{path, 0};
  return true;
}

bool FakePlatform::OpenStandardInput(FileHandle* file) {
  if (!input_is_file) return false;
  const std::string key = "<standard input>";
  // The input becomes an ordinary entry, so Read, Seek and Size work on its handle as on other
  // files.
  AddFile(key, standard_input);
  *file = next_handle_++;
  handles_[*file] = Handle{key, 0};
  return true;
}

// The end of the input is a success with *got at 0: ten bytes read with a capacity of 4 come as 4,
// 4, 2 and 0. The test must not shorten standard_input below what was read, or the subtraction
// would wrap.
bool FakePlatform::ReadStandardInput(void* data, size_t capacity, size_t* got) {
  if (Injected(FakeCall::kReadStandardInput)) return false;
  *got = std::min(capacity, standard_input.size() - input_read_);
  std::copy_n(standard_input.data() + input_read_, *got, static_cast<char*>(data));
  input_read_ += *got;
  return true;
}

bool FakePlatform::UseTerminalForKeys() {
  if (!tty) return Fail("no terminal");
  terminal = true;
  // Keys meant for the former input are dropped, so answers come only from tty_keys.
  typed_ahead.clear();
  keys = tty_keys;
  return true;
}

bool FakePlatform::CreateTemp(FileHandle* file, std::string* name) {
  if (Injected(FakeCall::kCreateTemp)) return false;
  *name = ".qv27-tmp" + std::to_string(next_temp_++);
  AddFile(*name, "");
  created.push_back(*name);
  *file = next_handle_++;
  handles_[*file] = Handle{*name, 0};
  return true;
}

bool FakePlatform::Read(FileHandle file, void* data, size_t count) {
  if (Injected(FakeCall::kRead)) return false;
  Handle* h = Get(file);
  if (h == nullptr) return Fail("bad handle");
  const std::string& bytes = files[h->name].data;
  // All or nothing: a short read fails and leaves the position alone. Testing the position first
  // keeps the unsigned subtraction from wrapping after a seek past the end.
  if (h->pos > bytes.size() || bytes.size() - h->pos < count) return Fail("unexpected end of file");
  if (count > 0) std::memcpy(data, bytes.data() + h->pos, count);
  h->pos += count;
  return true;
}

bool FakePlatform::Write(FileHandle file, const void* data, size_t count) {
  if (Injected(FakeCall::kWrite)) return false;
  Handle* h = Get(file);
  if (h == nullptr) return Fail("bad handle");
  std::string& bytes = files[h->name].data;
  // A seek past the end leaves a gap, filled with zero bytes here; replace would throw for a
  // position beyond the end.
  if (bytes.size() < h->pos) bytes.resize(h->pos);
  // Overwrites what lies under the new bytes and appends the rest: 5 bytes at position 8 of a
  // 10-byte file replace 2 and leave 13.
  bytes.replace(h->pos, std::min(count, bytes.size() - h->pos), static_cast<const char*>(data),
                count);
  h->pos += count;
  return true;
}

// Nothing is held back: a flush can fail only by injection.
bool FakePlatform::Flush(FileHandle file) {
  if (Injected(FakeCall::kFlush)) return false;
  return Get(file) != nullptr || Fail("bad handle");
}

bool FakePlatform::Seek(FileHandle file, int64_t offset) {
  if (Injected(FakeCall::kSeek)) return false;
  Handle* h = Get(file);
  if (h == nullptr || offset < 0) return Fail("bad seek");
  h->pos = static_cast<size_t>(offset);
  return true;
}

bool FakePlatform::Size(FileHandle file, int64_t* size) {
  if (Injected(FakeCall::kSize)) return false;
  Handle* h = Get(file);
  if (h == nullptr) return Fail("bad handle");
  const FakeFile& f = files[h->name];
  *size = f.stated_size >= 0 ? f.stated_size : static_cast<int64_t>(f.data.size());
  return true;
}

bool FakePlatform::Close(FileHandle file) {
  bool injected = Injected(FakeCall::kClose);
  // The handle is released even when the failure is injected, so open_handles counts only those
  // never closed.
  if (handles_.erase(file) == 0) return Fail("bad handle");
  return !injected;
}

bool FakePlatform::GetStamp(FileHandle file, uint32_t* stamp) {
  if (Injected(FakeCall::kGetStamp)) return false;
  Handle* h = Get(file);
  if (h == nullptr) return Fail("bad handle");
  *stamp = files[h->name].stamp;
  return true;
}

bool FakePlatform::SetStamp(FileHandle file, uint32_t stamp) {
  if (Injected(FakeCall::kSetStamp)) return false;
  Handle* h = Get(file);
  if (h == nullptr) return Fail("bad handle");
  files[h->name].stamp = stamp;
  return true;
}

bool FakePlatform::GetTime(FileHandle file, int64_t* seconds, uint32_t* nanoseconds) {
  if (Injected(FakeCall::kGetTime)) return false;
  Handle* h = Get(file);
  if (h == nullptr) return Fail("bad handle");
  *seconds = files[h->name].seconds;
  *nanoseconds = files[h->name].nanoseconds;
  return true;
}

bool FakePlatform::SetTime(FileHandle file, int64_t seconds, uint32_t nanoseconds) {
  if (Injected(FakeCall::kSetTime)) return false;
  Handle* h = Get(file);
  if (h == nullptr) return Fail("bad handle");
  // A time out of range still succeeds but loses its fraction: with earliest_time 0, -5 seconds
  // and 7 nanoseconds are stored as 0 and 0.
  const bool held = seconds >= earliest_time && seconds <= latest_time;
  files[h->name].seconds = std::clamp(seconds, earliest_time, latest_time);
  files[h->name].nanoseconds = held ? nanoseconds : 0;
  return true;
}

bool FakePlatform::GetMode(FileHandle file, uint16_t* mode) {
  if (Injected(FakeCall::kGetMode)) return false;
  Handle* h = Get(file);
  if (h == nullptr) return Fail("bad handle");
  *mode = files[h->name].mode;
  return true;
}

bool FakePlatform::SetMode(FileHandle file, uint16_t mode) {
  if (Injected(FakeCall::kSetMode)) return false;
  Handle* h = Get(file);
  if (h == nullptr) return Fail("bad handle");
  // Only the permission bits are kept, less those in umask: 0666 under 022 becomes 0644.
  files[h->name].mode = static_cast<uint16_t>(mode & 0777 & ~umask);
  return true;
}

bool FakePlatform::AcceptsName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && refused_names.count(name) == 0;
}

// Failure is -1. The figure is the one the test set; writing files does not lower it.
int64_t FakePlatform::FreeSpace() {
  if (Injected(FakeCall::kFreeSpace)) return -1;
  return free_space;
}

void FakePlatform::Exit(int code) { throw ExitCalled{code}; }

}  // namespace qv27
