// Helpers for tests that run the real binary in a scratch directory.
#ifndef QV27_TESTS_SUPPORT_TEST_UTIL_H_
#define QV27_TESTS_SUPPORT_TEST_UTIL_H_

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace qv27::test_support {

// A file system path from the UTF-8 names the tests use (the wide name on Windows).
std::filesystem::path PathOf(const std::string& utf8);

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int exit_code = -1;  // 128 + n when ended by signal n
  std::string out;     // standard output, exact bytes
  std::string err;     // standard error
};

// Runs the program built beside the tests (qv27, or qv27.exe next to qv27_tests.exe)
// with args in dir, feeding stdin_data on a pipe (closed after it).
RunResult RunQv27(const std::string& dir, const std::vector<std::string>& args,
                  const std::string& stdin_data = "");

#ifndef _WIN32
// The same with standard output on stdout_fd (a file, /dev/full, a pipe's end); `out`
// stays empty.
RunResult RunQv27WithOutput(const std::string& dir, const std::vector<std::string>& args,
                            int stdout_fd, const std::string& stdin_data = "");
// The same with standard output and standard error on one file, as `> log 2>&1`
// gives them: `out` holds that file's bytes in the order written, `err` stays empty.
RunResult RunQv27OneLog(const std::string& dir, const std::vector<std::string>& args,
                        const std::string& stdin_data = "");

// The command that runs the program: the binary built beside the tests, or, for
// the life of a ScopedProgram, another one behind a runner prefix (Wine and qv27.exe).
// RunQv27 and RunQv27InPty run it with their arguments after it.
const std::vector<std::string>& ProgramCommand();
class ScopedProgram {
 public:
  explicit ScopedProgram(std::vector<std::string> command);
  ~ScopedProgram();
  ScopedProgram(const ScopedProgram&) = delete;
  ScopedProgram& operator=(const ScopedProgram&) = delete;

 private:
  std::vector<std::string> saved_;
};
// ProgramCommand() followed by args, as exec takes them.
std::vector<std::string> CommandWith(const std::vector<std::string>& args);
#endif

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
// A file of size zero bytes, sparse where the file system allows: a size that no test
// should write out.
void WriteSizedFile(const std::string& path, uint64_t size);

// What a run whose standard output is no terminal writes to standard error for the
// numbered error that ended it with code and console: the message lines after the
// last empty line, one each, as "qv27: " and the line without its leading blanks; for
// 22 its reason (the missing blocks where one total was found) and for 23 the summary
// line; nothing for 0. Hints that follow on standard error are not included.
std::string MirroredError(int code, const std::string& console);
bool FileExists(const std::string& path);
// Sets a file's modification time to the given local date and time.
void SetLocalMtime(const std::string& path, int year, int month, int day, int hour = 12,
                   int minute = 0, int second = 0);
time_t Mtime(const std::string& path);
// The moment of a local date and time, as mktime gives it (fields out of range carry).
time_t LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The permission bits; on Windows 0444 for a read-only file, else 0666.
unsigned Mode(const std::string& path);
// The names in dir, sorted.
std::vector<std::string> ListDir(const std::string& dir);
struct ShellResult {
  int status = -1;     // as from system(): 0 when the command exited 0
  std::string output;  // standard output and standard error together
};

// Runs command with /bin/sh.
ShellResult RunShell(const std::string& command);
// text as one word for /bin/sh and bash, in single quotes.
std::string ShellQuote(const std::string& text);

// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t n, uint32_t seed);

}  // namespace qv27::test_support

#endif  // QV27_TESTS_SUPPORT_TEST_UTIL_H_
