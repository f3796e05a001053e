// The operating-system services the program uses, and nothing else.
// Abstract so that the core can run on the real system (PosixPlatform) or on
// an in-memory one (FakePlatform) in tests, where every call can be made to fail.
#ifndef QV27_PLATFORM_PLATFORM_H_
#define QV27_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv27 {

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

// DOS attribute word: bit 0 is read-only.
inline constexpr uint16_t kReadOnly = 1;

// What stands under a name in the current directory, for the existence test of an output.
enum class NameStatus {
  kAbsent,   // nothing: a new file may be created
  kFile,     // a regular file or a symbolic link: it may be replaced
  kBlocked,  // a directory or other entry that no file may replace; LastError says which
};

// The directory part of a command-line word, up to and including its last separator:
// POSIX's "/", or Windows' "\\", "/" and a drive ("C:"); empty when there is none.
inline std::string_view PosixDirectoryPart(std::string_view word) {
  const size_t cut = word.find_last_of('/');
  return cut == std::string_view::npos ? std::string_view() : word.substr(0, cut + 1);
}
inline std::string_view WindowsDirectoryPart(std::string_view word) {
  const size_t cut = word.find_last_of("\\/");
  if (cut != std::string_view::npos) return word.substr(0, cut + 1);
  const bool drive = word.size() >= 2 && word[1] == ':' &&
                     ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'));
  return drive ? word.substr(0, 2) : std::string_view();
}

// The keys that end a text typed at the terminal.
#ifdef _WIN32
inline constexpr std::string_view kEndOfTypedText = "Ctrl-Z then Enter";
#else
inline constexpr std::string_view kEndOfTypedText = "Ctrl-D";
#endif

// What an entry of a folder is, links followed: a regular file, a folder, or anything
// else (a device, a FIFO, a link that leads nowhere).
enum class EntryKind : uint8_t { kFile, kFolder, kOther };

// Told of each entry of a folder that ListFolder lists: its name, its kind and, for a
// regular file, its size (else 0).
class FolderVisitor {
 public:
  virtual void Entry(std::string_view name, EntryKind kind, int64_t size) = 0;

 protected:
  ~FolderVisitor() = default;
};

// The standard streams whose kind the terminal test tells.
enum class StdStream { kInput, kOutput };

class Platform {
 public:
  virtual ~Platform() = default;

  // The command-line words after the program's name.
  virtual const std::vector<std::string>& Words() const = 0;
  // The value of an environment variable; none when it is not set.
  virtual std::optional<std::string> Variable(const std::string& name) const = 0;

  // Standard output, written at once. False when the write failed.
  virtual bool WriteConsole(std::string_view text) = 0;
  // One line to standard error (the line end is added).
  virtual void WriteErrorLine(std::string_view line) = 0;
  // Standard error as it stands, without a line end.
  virtual void WriteError(std::string_view text) = 0;
  // True when the stream is a terminal.
  virtual bool IsTerminal(StdStream stream) = 0;
  // True when standard output and standard error are one open file that is no
  // terminal (one log or pipe for both), where their lines would run together.
  virtual bool ErrorSharesOutput() = 0;

  // Keyboard. On a terminal KeyWaiting reports typed-ahead keys; elsewhere it is always false.
  // A signal that ends the run while a key is awaited first ends the question's line on
  // the terminal: on standard output when it is one, else on standard error when
  // standard input is one.
  virtual bool KeyWaiting() = 0;
  // One key without echo; -1 at the end of input or on a read error.
  virtual int ReadKeyRaw() = 0;

  // Files by name; names are looked up in the current directory ignoring ASCII case.
  // False when the attribute word cannot be read (the file does not exist).
  virtual bool GetAttr(const std::string& name, uint16_t* attr) = 0;
  // True when the caller could change name's attribute word (it owns the file, or may
  // change any file's); nothing is changed.
  virtual bool MayChangeAttr(const std::string& name) = 0;
  virtual NameStatus Probe(const std::string& name) = 0;
  // The names of the current directory's entries, "." and ".." left out, in any order.
  // False when the directory cannot be read.
  virtual bool ListNames(std::vector<std::string>* names) = 0;
  // The names of the entries of directory (as typed: relative to the current directory
  // or absolute; empty for the current one), "." and ".." left out, in any order.
  virtual bool ListNamesIn(const std::string& directory, std::vector<std::string>* names) = 0;
  // Tells visitor of each entry of the folder that path names as OpenPath takes it, "."
  // and ".." left out, in any order, one at a time with no list kept. False when path
  // names no folder or it cannot be read (LastError says why).
  virtual bool ListFolder(const std::string& path, FolderVisitor& visitor) = 0;
  // True when both names lead to one file (same device and inode).
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  virtual bool Delete(const std::string& name) = 0;
  // Gives the open temporary file, through its handle, the permission bits of the
  // regular file it replaces (never set-ID bits; another owner's only within the
  // umask), then moves temp onto target (the existing entry matching it, if any).
  virtual bool Replace(FileHandle file, const std::string& temp, const std::string& target) = 0;
  // True when name, a link not followed, is the open file itself (same device and inode).
  virtual bool NameLeadsTo(const std::string& name, FileHandle file) = 0;

  // Open files.
  virtual bool OpenRead(const std::string& name, FileHandle* file) = 0;
  // The directory part of word by this system's separators ("/"; on Windows also "\\"
  // and a drive such as "C:"), up to and including the last; empty when word holds
  // none and so is a name in the current directory.
  virtual std::string_view DirectoryPart(std::string_view word) const = 0;
  // True when path, as OpenPath takes it, leads to an entry of any kind (a file, a
  // folder, a link), whether or not it can be opened.
  virtual bool PathExists(const std::string& path) = 0;
  // Opens for reading the regular file that path names as given (relative to the
  // current directory or absolute, links followed); false when it names no regular file.
  // With listed_file, path is an entry that ListFolder has just told as a regular file:
  // the check is left out where it costs a call of its own, and should the entry have
  // changed since, a read of what it now is fails (the open never waits).
  virtual bool OpenPath(const std::string& path, FileHandle* file, bool listed_file) = 0;
  // True, with its own handle, when standard input is a regular file, which is then
  // read from its first byte; false when it is anything else.
  virtual bool OpenStandardInput(FileHandle* file) = 0;
  // Up to capacity bytes of standard input; *got is 0 at its end. False on a read error.
  virtual bool ReadStandardInput(void* data, size_t capacity, size_t* got) = 0;
  // From now on keys are read from the terminal (/dev/tty, the console), not from
  // standard input, which held the text. False when there is no terminal.
  virtual bool UseTerminalForKeys() = 0;
  // A new, empty file under a fresh name in the current directory.
  virtual bool CreateTemp(FileHandle* file, std::string* name) = 0;
  // Reads and writes move exactly count bytes or fail.
  virtual bool Read(FileHandle file, void* data, size_t count) = 0;
  // Write may hold the bytes back and merge them with the next writes; a failure of
  // bytes held back is reported by a later Write or by Flush.
  virtual bool Write(FileHandle file, const void* data, size_t count) = 0;
  // Writes out what Write holds back for file. Close does the same.
  virtual bool Flush(FileHandle file) = 0;
  virtual bool Seek(FileHandle file, int64_t offset) = 0;
  virtual bool Size(FileHandle file, int64_t* size) = 0;
  virtual bool Close(FileHandle file) = 0;
  // Packed DOS date and time: date word in the high half, time word in the low half.
  virtual bool GetStamp(FileHandle file, uint32_t* stamp) = 0;
  virtual bool SetStamp(FileHandle file, uint32_t stamp) = 0;
  // The modification time to the nanosecond: seconds since 1970 UTC (before it,
  // negative) and the nanoseconds of that second (below 1,000,000,000). A time the
  // system cannot hold is set to the nearest one it holds, as file systems do with
  // times outside their range; GetTime then tells the time written.
  virtual bool GetTime(FileHandle file, int64_t* seconds, uint32_t* nanoseconds) = 0;
  virtual bool SetTime(FileHandle file, int64_t seconds, uint32_t nanoseconds) = 0;
  // The permission bits, 0777 at most; on Windows 0444 for a read-only file, else 0666.
  virtual bool GetMode(FileHandle file, uint16_t* mode) = 0;
  // Gives the open file the permission bits of mode within the umask, never set-ID or
  // sticky; on Windows the read-only attribute when the owner-write bit is clear.
  virtual bool SetMode(FileHandle file, uint16_t mode) = 0;
  // True when name may name a file of the current directory as it stands: Windows
  // refuses devices, reserved characters and a trailing dot or blank.
  virtual bool AcceptsName(const std::string& name) = 0;

  // Bytes free to the user on the current drive; -1 when it cannot be told.
  virtual int64_t FreeSpace() = 0;

  // The system's reason for the latest failed call.
  virtual std::string LastError() = 0;

  // Ends the run. The fake throws ExitCalled instead, so tests see every ending.
  [[noreturn]] virtual void Exit(int code) = 0;
};

}  // namespace qv27

#endif  // QV27_PLATFORM_PLATFORM_H_
