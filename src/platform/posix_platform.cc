#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "base/text.h"
#include "platform/dos_date.h"

namespace qv27 {
namespace {

// What a signal handler must undo. Plain data: the handler may only use
// async-signal-safe calls on data that needs no locking.
constexpr size_t kNameCapacity = 256;
// The temporary files a run may hold at once: the output's, and the copy of a text
// read from standard input.
constexpr int kMaxTemps = 2;
volatile sig_atomic_t temp_registered[kMaxTemps] = {};
char temp_path[kMaxTemps][kNameCapacity];
volatile sig_atomic_t terminal_raw = 0;
struct termios saved_terminal;
// The signals whose handler is OnSignal, blocked while the temporary file's
// registration changes.
sigset_t stop_signals;
// Set while a key is awaited: the question's line is still open.
volatile sig_atomic_t awaiting_key = 0;
bool stdin_is_terminal = false;
bool stdout_is_terminal = false;

void RestoreTerminal() {
  if (terminal_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_raw = 0;
  }
}

void OnSignal(int sig) {
  RestoreTerminal();
  if (awaiting_key) {
    // The shell's prompt must not follow the question on its line.
    ssize_t ignored = 0;
    if (stdout_is_terminal) {
      ignored = write(STDOUT_FILENO, "\r\n", 2);
    } else if (stdin_is_terminal) {
      ignored = write(STDERR_FILENO, "\n", 1);
    }
    static_cast<void>(ignored);
  }
  for (int i = 0; i < kMaxTemps; ++i) {
    if (temp_registered[i]) unlink(temp_path[i]);
  }
  _exit(128 + sig);
}

// Forgets a temporary file's name once it is gone or moved into place.
void ForgetTemp(const std::string& name) {
  for (int i = 0; i < kMaxTemps; ++i) {
    if (temp_registered[i] && name == temp_path[i]) temp_registered[i] = 0;
  }
}

// Runs the rest of the scope with the stop signals blocked.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() { sigprocmask(SIG_BLOCK, &stop_signals, &old_mask_); }
  ~StopSignalsBlocked() { sigprocmask(SIG_SETMASK, &old_mask_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t old_mask_;
};

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

void CopyName(char* into, const std::string& name) {
  size_t n = std::min(name.size(), kNameCapacity - 1);
  std::memcpy(into, name.data(), n);
  into[n] = '\0';
}

// The simple, "ordinary" names the program uses never hold a '/'; anything else
// is refused so that no call can leave the current directory.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

class RealPlatform final : public PosixPlatform {
 public:
  RealPlatform(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) words_.emplace_back(argv[i]);
    stdin_is_terminal = isatty(STDIN_FILENO) == 1;
    stdout_is_terminal = isatty(STDOUT_FILENO) == 1;
  }

  const std::vector<std::string>& Words() const override { return words_; }
  std::optional<std::string> Variable(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  }

  // The terminal stays in key mode from the question to the next output, so that
  // no key typed between two reads is echoed; every later write, the exit and the
  // signal handler put it back.
  bool WriteConsole(std::string_view text) override {
    EndKeyWait();
    return WriteAll(STDOUT_FILENO, text.data(), text.size());
  }

  void WriteErrorLine(std::string_view line) override {
    std::string out(line);
    out += '\n';
    WriteAll(STDERR_FILENO, out.data(), out.size());
  }

  void WriteError(std::string_view text) override {
    EndKeyWait();
    WriteAll(STDERR_FILENO, text.data(), text.size());
  }

  bool IsTerminal(StdStream stream) override {
    return stream == StdStream::kInput ? stdin_is_terminal : stdout_is_terminal;
  }

  bool ErrorSharesOutput() override {
    struct stat out, err;
    return !stdout_is_terminal && fstat(STDOUT_FILENO, &out) == 0 &&
           fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev && out.st_ino == err.st_ino;
  }

  bool KeyWaiting() override {
    awaiting_key = 1;
    if (!stdin_is_terminal) return false;
    EnterRawMode();
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  }

  int ReadKeyRaw() override {
    awaiting_key = 1;
    if (stdin_is_terminal) EnterRawMode();
    unsigned char c = 0;
    ssize_t n;
    do {
      n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? c : -1;
  }

  bool GetAttr(const std::string& name, uint16_t* attr) override {
    *attr = 0;
    struct stat st;
    if (!LookUp(name, &st, nullptr)) return false;
    // A link's own bits mean nothing; it is never made read-only or writable.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0) *attr = kReadOnly;
    return true;
  }

  bool MayChangeAttr(const std::string& name) override {
    struct stat st;
    if (!LookUp(name, &st, nullptr)) return false;
    if (S_ISLNK(st.st_mode)) return true;
    return geteuid() == 0 || st.st_uid == geteuid() || Fail(EPERM);
  }

  NameStatus Probe(const std::string& name) override {
    struct stat st;
    if (!LookUp(name, &st, nullptr)) return NameStatus::kAbsent;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return NameStatus::kFile;
    NotRegular(st);
    return NameStatus::kBlocked;
  }

  bool ListNames(std::vector<std::string>* names) override { return ListNamesIn("", names); }

  bool ListNamesIn(const std::string& directory, std::vector<std::string>* names) override {
    names->clear();
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return Fail();
    int saved = 0;
    for (;;) {
      errno = 0;
      struct dirent* entry = readdir(dir);
      if (entry == nullptr) {
        saved = errno;
        break;
      }
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names->emplace_back(name);
    }
    closedir(dir);
    if (saved != 0) return Fail(saved);
    return true;
  }

  bool ListFolder(const std::string& path, FolderVisitor& visitor) override {
    if (path.empty() || path.find('\0') != std::string::npos) return Fail(ENOENT);
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return Fail();
    const int at = dirfd(dir);
    int saved = 0;
    for (;;) {
      errno = 0;
      struct dirent* entry = readdir(dir);
      if (entry == nullptr) {
        saved = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // The kind and size of what the entry leads to: a link is followed.
      struct stat st;
      EntryKind kind = EntryKind::kOther;
      int64_t size = 0;
      if (fstatat(at, entry->d_name, &st, 0) == 0) {
        if (S_ISREG(st.st_mode)) {
          kind = EntryKind::kFile;
          size = static_cast<int64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
          kind = EntryKind::kFolder;
        }
      }
      visitor.Entry(name, kind, size);
    }
    closedir(dir);
    if (saved != 0) return Fail(saved);
    return true;
  }

  bool SameFile(const std::string& a, const std::string& b) override {
    std::string pa, pb;
    struct stat sa, sb;
    if (!LookUp(a, &sa, &pa) || !LookUp(b, &sb, &pb)) return false;
    if (stat(pa.c_str(), &sa) != 0 || stat(pb.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  bool Delete(const std::string& name) override {
    if (!IsPlainName(name)) return Fail(EINVAL);
    if (unlink(name.c_str()) != 0) return Fail();
    // Only once it is gone: a signal before that must still remove it.
    ForgetTemp(name);
    return true;
  }

  bool Replace(FileHandle file, const std::string& temp, const std::string& target) override {
    if (!IsPlainName(temp) || !IsPlainName(target)) return Fail(EINVAL);
    std::string path = target;
    struct stat st;
    if (LookUp(target, &st, &path) && S_ISREG(st.st_mode)) {
      // The new contents never inherit set-ID bits, and a file of another owner
      // lends no more than the umask allows.
      mode_t mode = st.st_mode & 0777;
      if (st.st_uid != geteuid()) mode &= ~CurrentUmask();
      if (fchmod(file, mode) != 0) return Fail();
    }
    StopSignalsBlocked blocked;
    // rename replaces a symbolic link itself and never follows it.
    if (rename(temp.c_str(), path.c_str()) != 0) return Fail();
    ForgetTemp(temp);
    return true;
  }

  bool NameLeadsTo(const std::string& name, FileHandle file) override {
    struct stat named, open_file;
    if (!LookUp(name, &named, nullptr)) return false;
    if (fstat(file, &open_file) != 0) return Fail();
    if (named.st_dev != open_file.st_dev || named.st_ino != open_file.st_ino) {
      return Fail(EEXIST, "the name leads to another file");
    }
    return true;
  }

  bool OpenRead(const std::string& name, FileHandle* file) override {
    std::string path;
    struct stat st;
    if (!LookUp(name, &st, &path)) return false;
    // Non-blocking, so that a FIFO under the name cannot hang the open.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Fail();
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      close(fd);
      return Fail(error);
    }
    if (!S_ISREG(st.st_mode)) {
      close(fd);
      return NotRegular(st);
    }
    // O_NONBLOCK stays: it changes nothing for a regular file (open(2)).
    *file = fd;
    return true;
  }

  std::string_view DirectoryPart(std::string_view word) const override {
    return PosixDirectoryPart(word);
  }

  bool PathExists(const std::string& path) override {
    struct stat st;
    return !path.empty() && path.find('\0') == std::string::npos && lstat(path.c_str(), &st) == 0;
  }

  bool OpenPath(const std::string& path, FileHandle* file, bool listed_file) override {
    if (path.empty() || path.find('\0') != std::string::npos) return Fail(ENOENT);
    // Non-blocking, so that a FIFO under the name cannot hang the open.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int folder = listed_file ? FolderHandle(path) : -1;
    int fd = folder >= 0 ? openat(folder, path.c_str() + open_folder_.size(), kFlags)
                         : open(path.c_str(), kFlags);
    if (fd < 0) return Fail();
    // The listing's fstatat told it; a FIFO or folder since fails its pread.
    if (listed_file) {
      *file = fd;
      return true;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int error = errno;
      close(fd);
      return Fail(error);
    }
    if (!S_ISREG(st.st_mode)) {
      close(fd);
      return NotRegular(st);
    }
    // O_NONBLOCK stays: it changes nothing for a regular file (open(2)).
    *file = fd;
    return true;
  }

  bool OpenStandardInput(FileHandle* file) override {
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd < 0) return Fail();
    *file = fd;
    return true;
  }

  bool ReadStandardInput(void* data, size_t capacity, size_t* got) override {
    ssize_t n;
    do {
      n = read(STDIN_FILENO, data, capacity);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Fail();
    *got = static_cast<size_t>(n);
    return true;
  }

  bool UseTerminalForKeys() override {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail();
    // The text has been read: the terminal takes standard input's place.
    const bool moved = dup2(fd, STDIN_FILENO) == STDIN_FILENO;
    close(fd);
    if (!moved) return Fail();
    stdin_is_terminal = isatty(STDIN_FILENO) == 1;
    return stdin_is_terminal;
  }

  bool CreateTemp(FileHandle* file, std::string* name) override {
    char pattern[] = ".qv27-XXXXXX";
    int fd;
    int saved_errno;
    int slot = 0;
    {
      // No signal may come between the file's creation and the handler learning its name.
      StopSignalsBlocked blocked;
      while (slot < kMaxTemps && temp_registered[slot]) ++slot;
      fd = slot < kMaxTemps ? mkostemp(pattern, O_CLOEXEC) : -1;
      saved_errno = slot < kMaxTemps ? errno : EMFILE;
      if (fd >= 0) {
        CopyName(temp_path[slot], pattern);
        temp_registered[slot] = 1;
      }
    }
    if (fd < 0) return Fail(saved_errno);
    // A created file gets the ordinary bits, not mkstemp's private 0600.
    if (fchmod(fd, 0666 & ~CurrentUmask()) != 0) {
      int saved = errno;
      close(fd);
      unlink(pattern);
      temp_registered[slot] = 0;
      return Fail(saved);
    }
    *file = fd;
    *name = pattern;
    return true;
  }

  bool Read(FileHandle file, void* data, size_t count) override {
    if (file == held_file_ && !WriteHeld()) return false;
    auto* p = static_cast<char*>(data);
    const bool positioned = file == seek_file_;
    while (count > 0) {
      ssize_t n =
          positioned ? pread(file, p, count, static_cast<off_t>(seek_pos_)) : read(file, p, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail();
      if (n == 0) return Fail(EIO, "unexpected end of file");
      p += n;
      count -= static_cast<size_t>(n);
      if (positioned) seek_pos_ += n;
    }
    return true;
  }

  // The bytes go to the file in pieces that end at offsets that are multiples of
  // kWritePiece: the page cache takes such pieces in large pages, at a fraction of the
  // cost of many smaller writes (one per chunk of at most 24,800 bytes of text). Bytes
  // that do not reach the next such offset are held back until more follow.
  bool Write(FileHandle file, const void* data, size_t count) override {
    if (file == seek_file_ && !SettlePosition()) return false;
    if (file != held_file_) {
      if (held_file_ != kNoFile && !WriteHeld()) return false;
      const off_t at = lseek(file, 0, SEEK_CUR);
      if (at < 0) return WriteAll(file, data, count);  // a pipe or a terminal
      held_file_ = file;
      held_end_ = at;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
      const size_t room = kWritePiece - static_cast<size_t>(held_end_ % kWritePiece);
      const size_t take = std::min(count, room);
      if (held_length_ == 0 && take == room) {
        if (!WriteAll(file, p, take)) return false;
      } else {
        std::memcpy(held_.data() + held_length_, p, take);
        held_length_ += take;
        if (take == room && !WriteHeld()) return false;
      }
      held_end_ += static_cast<int64_t>(take);
      p += take;
      count -= take;
    }
    return true;
  }

  bool Flush(FileHandle file) override { return file != held_file_ || WriteHeld(); }

  // The decoder positions before nearly every read: a Seek only records the offset,
  // and the reads that follow take the bytes from there with pread, one call instead
  // of two. Any other use of the file's own position first moves it there.
  bool Seek(FileHandle file, int64_t offset) override {
    if (offset < 0) return Fail(EINVAL);
    if (file == held_file_ && !Release()) return false;
    if (seek_file_ != kNoFile && seek_file_ != file && !SettlePosition()) return false;
    seek_file_ = file;
    seek_pos_ = offset;
    return true;
  }

  bool Size(FileHandle file, int64_t* size) override {
    if (file == held_file_ && !WriteHeld()) return false;
    struct stat st;
    if (fstat(file, &st) != 0) return Fail();
    *size = st.st_size;
    return true;
  }

  bool Close(FileHandle file) override {
    if (file == seek_file_) seek_file_ = kNoFile;
    const bool written = file != held_file_ || Release();
    if (close(file) != 0) return Fail();
    return written;
  }

  bool GetStamp(FileHandle file, uint32_t* stamp) override {
    if (file == held_file_ && !WriteHeld()) return false;
    struct stat st;
    if (fstat(file, &st) != 0) return Fail();
    struct tm local;
    if (localtime_r(&st.st_mtime, &local) == nullptr) return Fail(EOVERFLOW);
    DateParts d{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
    // A DOS stamp holds the years 1980 to 2107 only.
    if (d.year < 1980) d = DateParts{1980, 1, 1, 0, 0, 0};
    if (d.year > 2107) d = DateParts{2107, 12, 31, 23, 59, 58};
    *stamp = PackStamp(d);
    return true;
  }

  bool SetStamp(FileHandle file, uint32_t stamp) override {
    // A write after the date would give the file the time of that write.
    if (file == held_file_ && !WriteHeld()) return false;
    DateParts d = UnpackStamp(stamp);
    struct tm local = {};
    local.tm_year = d.year - 1900;
    local.tm_mon = d.month - 1;
    local.tm_mday = d.day;
    local.tm_hour = d.hour;
    local.tm_min = d.minute;
    local.tm_sec = d.second;
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    if (when == static_cast<time_t>(-1)) return Fail(EINVAL, "the date cannot be represented");
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    if (futimens(file, times) != 0) return Fail();
    return true;
  }

  bool GetTime(FileHandle file, int64_t* seconds, uint32_t* nanoseconds) override {
    if (file == held_file_ && !WriteHeld()) return false;
    struct stat st;
    if (fstat(file, &st) != 0) return Fail();
    *seconds = st.st_mtim.tv_sec;
    *nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    return true;
  }

  bool SetTime(FileHandle file, int64_t seconds, uint32_t nanoseconds) override {
    // A write after the time would give the file the time of that write.
    if (file == held_file_ && !WriteHeld()) return false;
    // A time_t of 32 bits holds 1901 to 2038: a time beyond is set to its end, as
    // the file system sets a time beyond its own range.
    constexpr auto kFirst = static_cast<int64_t>(std::numeric_limits<time_t>::min());
    constexpr auto kLast = static_cast<int64_t>(std::numeric_limits<time_t>::max());
    const bool held = seconds >= kFirst && seconds <= kLast;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(std::clamp(seconds, kFirst, kLast));
    times[1].tv_nsec = held ? static_cast<long>(nanoseconds) : 0;
    if (futimens(file, times) != 0) return Fail();
    return true;
  }

  bool GetMode(FileHandle file, uint16_t* mode) override {
    struct stat st;
    if (fstat(file, &st) != 0) return Fail();
    *mode = static_cast<uint16_t>(st.st_mode & 0777);
    return true;
  }

  bool SetMode(FileHandle file, uint16_t mode) override {
    if (fchmod(file, static_cast<mode_t>(mode & 0777) & ~CurrentUmask()) != 0) return Fail();
    return true;
  }

  bool AcceptsName(const std::string& name) override { return IsPlainName(name); }

  int64_t FreeSpace() override {
    struct statvfs vfs;
    if (statvfs(".", &vfs) != 0) return -1;
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  }

  std::string LastError() override { return last_error_; }

  [[noreturn]] void Exit(int code) override {
    RestoreTerminal();
    std::exit(code);
  }

 private:
  bool Fail(int error = errno, const char* text = nullptr) {
    last_error_ = text != nullptr ? text : std::strerror(error);
    return false;
  }
  // What stands under a name where a regular file was wanted.
  bool NotRegular(const struct stat& st) {
    return S_ISDIR(st.st_mode) ? Fail(EISDIR, "is a directory")
                               : Fail(EINVAL, "not a regular file");
  }

  // A handle of the folder that holds path's entry, kept for the next entry of the same
  // folder (a listed folder's messages are opened one after another): the folder's own
  // path is looked up once, not for each message. -1 when there is none to use.
  int FolderHandle(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return -1;
    const std::string_view folder(path.data(), slash + 1);
    if (folder_fd_ >= 0 && folder == open_folder_) return folder_fd_;
    if (folder_fd_ >= 0) close(folder_fd_);
#ifdef O_PATH
    constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // search permission only
#else
    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    folder_fd_ = open(std::string(folder).c_str(), kFolderFlags);
    open_folder_ = folder_fd_ >= 0 ? std::string(folder) : std::string();
    return folder_fd_;
  }

  // Gives the file whose reads are positioned its own position back.
  bool SettlePosition() {
    FileHandle file = seek_file_;
    seek_file_ = kNoFile;
    if (lseek(file, static_cast<off_t>(seek_pos_), SEEK_SET) < 0) return Fail();
    return true;
  }

  // Writes out the bytes held back.
  bool WriteHeld() {
    const size_t count = held_length_;
    held_length_ = 0;
    return WriteAll(held_file_, held_.data(), count);
  }

  // Writes out the bytes held back and stops holding any for their file.
  bool Release() {
    const bool written = WriteHeld();
    held_file_ = kNoFile;
    return written;
  }

  bool WriteAll(int fd, const void* data, size_t count) {
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
      ssize_t n = write(fd, p, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail(n < 0 ? errno : ENOSPC);
      p += n;
      count -= static_cast<size_t>(n);
    }
    return true;
  }

  // Finds name in the current directory: the exact entry, else the first entry in
  // byte order that matches ignoring ASCII case. Fills *st by lstat.
  bool LookUp(const std::string& name, struct stat* st, std::string* path) {
    if (!IsPlainName(name)) return Fail(ENOENT);
    if (lstat(name.c_str(), st) == 0) {
      if (path != nullptr) *path = name;
      return true;
    }
    if (errno != ENOENT) return Fail();
    DIR* dir = opendir(".");
    if (dir == nullptr) return Fail();
    std::string best;
    bool found = false;
    while (struct dirent* entry = readdir(dir)) {
      if (SameIgnoringCase(entry->d_name, name) && (!found || best > entry->d_name)) {
        best = entry->d_name;
        found = true;
      }
    }
    closedir(dir);
    if (!found || lstat(best.c_str(), st) != 0) return Fail(ENOENT);
    if (path != nullptr) *path = best;
    return true;
  }

  // The question is answered: what is written now starts after it.
  void EndKeyWait() {
    awaiting_key = 0;
    RestoreTerminal();
  }

  void EnterRawMode() {
    if (terminal_raw) return;
    struct termios raw;
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    raw = saved_terminal;
    // Keys without echo and without Enter; ISIG stays, so Ctrl-C still stops the run.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_raw = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) terminal_raw = 0;
  }

  std::vector<std::string> words_;
  FileHandle seek_file_ = kNoFile;  // the file whose reads go from seek_pos_
  int64_t seek_pos_ = 0;
  static constexpr size_t kWritePiece = size_t{64} * 1024;
  FileHandle held_file_ = kNoFile;  // the file whose writes are merged
  int64_t held_end_ = 0;            // its offset just past the bytes held back
  size_t held_length_ = 0;
  std::array<uint8_t, kWritePiece> held_;
  std::string last_error_;
  int folder_fd_ = -1;       // the folder of the last listed entry opened, with its path
  std::string open_folder_;  // (ending with '/')
};

// Every signal whose default action ends the process (SIGKILL, which cannot be
// caught, aside), the real-time ones included.
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,
                              SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM,
                              SIGTERM, SIGXCPU, SIGPROF, SIGVTALRM, SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGIO
  signals.push_back(SIGIO);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGEMT
  signals.push_back(SIGEMT);
#endif
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
#endif
  return signals;
}

// Each ending signal removes the temporary file, restores the terminal and ends the
// run with 128 + its number. A signal that the caller had ignored stays ignored (as
// under nohup), and a handler set up before main (a sanitizer's) stays in place.
void InstallSignalHandlers() {
  const std::vector<int> signals = EndingSignals();
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : signals) sigaddset(&action.sa_mask, sig);
  sigemptyset(&stop_signals);
  for (int sig : signals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    if (sigaction(sig, &action, nullptr) == 0) sigaddset(&stop_signals, sig);
  }
  // A closed pipe on standard output is a write error like any other, not a silent
  // death; so is a write over the file-size limit.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// Opens each closed standard descriptor on /dev/null, so that no file of the run can
// take its number: a closed input then reads as its end, a closed output as a sink.
void FillStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open, so the lowest free one is fd.
    if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) == fd) continue;
    const char line[] = "qv27: error opening /dev/null for a closed standard stream\n";
    ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    static_cast<void>(ignored);
    _exit(102);  // as for any other failed input/output step
  }
}

}  // namespace

PosixPlatform& PosixPlatform::Start(int argc, char** argv) {
  FillStandardDescriptors();
  InstallSignalHandlers();
  static RealPlatform platform(argc, argv);
  return platform;
}

}  // namespace qv27
