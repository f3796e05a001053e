// The platform of the page in a browser: a directory held in memory. The input files
// are the bytes the user gave (never copied), the output files those the run makes,
// the console and standard error two texts; keys are the answers given before the
// run. Nothing else exists there: every other call fails with a reason, as on a
// system that lacks it. The run's end arrives as a BrowserExit exception, which the
// page's entry catches.
#ifndef QV27_PLATFORM_BROWSER_PLATFORM_H_
#define QV27_PLATFORM_BROWSER_PLATFORM_H_

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace qv27 {

struct BrowserExit {
  int code;
};

// A file of the directory: the user's bytes (data, size) or the run's own (bytes).
struct BrowserFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::string bytes;
  bool given = false;  // one of the user's files
  uint32_t stamp = 0;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  uint16_t mode = 0644;
  uint64_t id = 0;

  std::string_view View() const {
    return given ? std::string_view(reinterpret_cast<const char*>(data), size)
                 : std::string_view(bytes);
  }
};

class BrowserPlatform : public Platform {
 public:
  // Told how far the run has read its input (bytes read so far, of total) and each
  // piece of console text as it is written; either may be left unset.
  using ProgressHook = void (*)(int64_t done, int64_t total);
  using ConsoleHook = void (*)(std::string_view text);

  // A file the user gave; its bytes must outlive the run. stamp is the packed DOS
  // date of its modification time in the user's zone, seconds and nanoseconds the
  // same time since 1970 UTC.
  void AddGivenFile(const std::string& name, const uint8_t* data, size_t size, uint32_t stamp,
                    int64_t seconds, uint32_t nanoseconds);
  // Standard input: the pasted text, read as a regular file.
  void SetStandardInput(const uint8_t* data, size_t size);
  // The answers to the questions of the run, one key each.
  void SetAnswers(std::string_view keys);

  // The files the run made, in the order of their names (its temporary files left
  // out), and its standard output and standard error.
  std::vector<std::pair<std::string, const BrowserFile*>> Outputs() const;
  const std::string& console() const { return console_; }
  const std::string& errors() const { return errors_; }

  std::vector<std::string> words;
  std::map<std::string, std::string> variables;
  ProgressHook progress = nullptr;
  ConsoleHook console_hook = nullptr;

  const std::vector<std::string>& Words() const override { return words; }
  std::optional<std::string> Variable(const std::string& name) const override;
  bool WriteConsole(std::string_view text) override;
  void WriteErrorLine(std::string_view line) override;
  void WriteError(std::string_view text) override;
  // Standard input is a terminal while there are answers to give; standard output never.
  bool IsTerminal(StdStream stream) override;
  bool ErrorSharesOutput() override { return false; }
  bool KeyWaiting() override { return false; }
  int ReadKeyRaw() override;
  bool GetAttr(const std::string& name, uint16_t* attr) override;
  bool MayChangeAttr(const std::string& name) override;
  NameStatus Probe(const std::string& name) override;
  bool ListNames(std::vector<std::string>* names) override;
  bool ListNamesIn(const std::string& directory, std::vector<std::string>* names) override;
  // The page holds no folders.
  bool ListFolder(const std::string& path, FolderVisitor& visitor) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool Delete(const std::string& name) override;
  bool Replace(FileHandle file, const std::string& temp, const std::string& target) override;
  bool NameLeadsTo(const std::string& name, FileHandle file) override;
  bool OpenRead(const std::string& name, FileHandle* file) override;
  std::string_view DirectoryPart(std::string_view word) const override {
    return PosixDirectoryPart(word);
  }
  // The directory has no folders: a path with a folder in it leads nowhere, and one
  // without names the file of that exact name (the later words of a decode, each a
  // file the user gave).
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
  // The files are made in the page's memory, which holds 4 GiB at most: half of it is
  // given as the room for them.
  int64_t FreeSpace() override { return int64_t{1} << 31; }
  std::string LastError() override { return last_error_; }
  [[noreturn]] void Exit(int code) override;

 private:
  struct Handle {
    std::string name;
    size_t pos = 0;
  };
  BrowserFile* Find(const std::string& name, std::string* key = nullptr);
  Handle* Get(FileHandle file);
  BrowserFile* FileOf(FileHandle file);
  bool Fail(const char* why);
  void Reached(const Handle& handle);

  std::map<std::string, BrowserFile> files_;
  std::map<FileHandle, Handle> handles_;
  std::deque<int> answers_;
  std::string console_, errors_, last_error_;
  const uint8_t* input_ = nullptr;
  size_t input_size_ = 0;
  bool has_input_ = false;
  size_t input_read_ = 0;
  FileHandle next_handle_ = 3;
  uint64_t next_id_ = 1;
  int next_temp_ = 1;
  int64_t reported_ = -1;
};

}  // namespace qv27

#endif  // QV27_PLATFORM_BROWSER_PLATFORM_H_
