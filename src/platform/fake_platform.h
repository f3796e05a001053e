// An in-memory platform for tests: files are data, every call can be made to
// fail, and the run's end arrives as an ExitCalled exception.
#ifndef QV27_PLATFORM_FAKE_PLATFORM_H_
#define QV27_PLATFORM_FAKE_PLATFORM_H_

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv27 {

struct ExitCalled {
  int code;
};

// The calls that fault injection can make fail.
enum class FakeCall {
  kGetAttr,
  kMayChangeAttr,
  kProbe,
  kOpenRead,
  kCreateTemp,
  kRead,
  kWrite,
  kSeek,
  kSize,
  kClose,
  kGetStamp,
  kSetStamp,
  kDelete,
  kReplace,
  kNameLeadsTo,
  kFreeSpace,
  kConsole,
  kListNames,
  kFlush,
  kReadStandardInput,
  kGetTime,
  kSetTime,
  kGetMode,
  kSetMode,
  kListFolder,
};

struct FakeFile {
  std::string data;
  bool read_only = false;
  uint32_t stamp = 0;
  int64_t seconds = 0;  // the modification time to the nanosecond
  uint32_t nanoseconds = 0;
  uint16_t mode = 0644;
  uint64_t inode = 0;
  bool directory = false;
  bool foreign = false;  // another user's: its attribute cannot be changed
  // The size the platform reports when set: a file too large to hold in a test.
  int64_t stated_size = -1;
};

class FakePlatform : public Platform {
 public:
  FakePlatform();

  // Adds or replaces a regular file.
  void AddFile(const std::string& name, std::string data, uint32_t stamp = 0,
               bool read_only = false);
  // Makes the n-th call (from 1) of that kind fail; 0 clears it.
  void FailCall(FakeCall call, int n) { fail_at_[call] = n; }
  int CallCount(FakeCall call) const;

  // What the run did.
  std::vector<std::string> words;
  std::map<std::string, std::string> variables;
  std::map<std::string, FakeFile> files;
  std::string console;
  std::string errors;
  std::vector<std::string> created, removed;
  bool terminal = false;         // standard input is a terminal
  bool output_terminal = false;  // standard output is a terminal
  bool one_log = false;          // standard output and standard error are one file
  std::deque<int> typed_ahead;   // keys pressed before the question
  std::deque<int> keys;          // keys pressed after it
  int64_t free_space = int64_t{1} << 40;
  // Names that AcceptsName refuses (as Windows refuses its devices).
  std::set<std::string> refused_names;
  uint16_t umask = 022;
  // The times SetTime holds; one outside is set to the nearest end, as Linux does for
  // a file system's range.
  int64_t earliest_time = INT64_MIN;
  int64_t latest_time = INT64_MAX;
  // Standard input: its bytes, whether it is a regular file, and the terminal that
  // UseTerminalForKeys finds (none unless tty is set), with the keys typed there.
  std::string standard_input;
  bool input_is_file = false;
  bool tty = false;
  std::deque<int> tty_keys;
  int open_handles() const { return static_cast<int>(handles_.size()); }

  const std::vector<std::string>& Words() const override { return words; }
  std::optional<std::string> Variable(const std::string& name) const override {
    const auto it = variables.find(name);
    return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  bool WriteConsole(std::string_view text) override;
  void WriteErrorLine(std::string_view line) override;
  void WriteError(std::string_view text) override;
  bool IsTerminal(StdStream stream) override;
  bool ErrorSharesOutput() override { return one_log; }
  bool KeyWaiting() override;
  int ReadKeyRaw() override;
  bool GetAttr(const std::string& name, uint16_t* attr) override;
  bool MayChangeAttr(const std::string& name) override;
  NameStatus Probe(const std::string& name) override;
  bool ListNames(std::vector<std::string>* names) override;
  bool ListNamesIn(const std::string& directory, std::vector<std::string>* names) override;
  // The entries whose keys are path + "/" + a name (a folder's entries are listed in
  // the key's order); the folders that longer keys pass through count as entries too.
  bool ListFolder(const std::string& path, FolderVisitor& visitor) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool Delete(const std::string& name) override;
  bool Replace(FileHandle file, const std::string& temp, const std::string& target) override;
  bool NameLeadsTo(const std::string& name, FileHandle file) override;
  bool OpenRead(const std::string& name, FileHandle* file) override;
  // Paths name the entries of files by their whole key ("sub/A.BIN"), split as on POSIX.
  std::string_view DirectoryPart(std::string_view word) const override {
    return PosixDirectoryPart(word);
  }
  bool PathExists(const std::string& path) override;
  bool OpenPath(const std::string& path, FileHandle* file, bool listed_file) override;
  bool OpenStandardInput(FileHandle* file) override;
  bool ReadStandardInput(void* data, size_t capacity, size_t* got) override;
  bool UseTerminalForKeys() override;
  bool CreateTemp(FileHandle* file, std::string* name) override;
  bool Read(FileHandle file, void* data, size_t count) override;
  bool Write(FileHandle file, const void* data, size_t count) override;
  bool Flush(FileHandle file) override;
  bool Seek(FileHandle file, int64_t offset) override;
  bool Size(FileHandle file, int64_t* size) override;
  bool Close(FileHandle file) override;
  bool GetStamp(FileHandle file, uint32_t* stamp) override;
  bool SetStamp(FileHandle file, uint32_t stamp) override;
  bool GetTime(FileHandle file, int64_t* seconds, uint32_t* nanoseconds) override;
  bool SetTime(FileHandle file, int64_t seconds, uint32_t nanoseconds) override;
  bool GetMode(FileHandle file, uint16_t* mode) override;
  bool SetMode(FileHandle file, uint16_t mode) override;
  bool AcceptsName(const std::string& name) override;
  int64_t FreeSpace() override;
  std::string LastError() override { return last_error_; }
  [[noreturn]] void Exit(int code) override;

 private:
  struct Handle {
    std::string name;
    size_t pos = 0;
  };
  // True when this call is the one chosen to fail.
  bool Injected(FakeCall call);
  // The entry for name: exact, else the first ignoring ASCII case.
  FakeFile* Find(const std::string& name, std::string* key = nullptr);
  Handle* Get(FileHandle file);
  bool Fail(const char* why);

  std::map<FakeCall, int> fail_at_;
  std::map<FakeCall, int> calls_;
  std::map<FileHandle, Handle> handles_;
  FileHandle next_handle_ = 3;
  uint64_t next_inode_ = 1;
  int next_temp_ = 1;
  size_t input_read_ = 0;
  std::string last_error_;
};

}  // namespace qv27

#endif  // QV27_PLATFORM_FAKE_PLATFORM_H_
