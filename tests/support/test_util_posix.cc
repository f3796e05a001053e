// The helpers that run and inspect the real binary on a POSIX system.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "support/test_util.h"

namespace qv27::test_support {
namespace {

// Empty means the binary built beside the tests. One variable serves the whole process, without a
// lock.
std::vector<std::string> program_command;

}  // namespace

const std::vector<std::string>& ProgramCommand() {
  static const std::vector<std::string> built = {QV27_BINARY};
  return program_command.empty() ? built : program_command;
}

// saved_ takes the old command before the body replaces it, so nested objects must end in reverse
// order of their making. An empty command selects the built binary again.
ScopedProgram::ScopedProgram(std::vector<std::string> command) : saved_(program_command) {
  program_command = std::move(command);
}

ScopedProgram::~ScopedProgram() { program_command = saved_; }

std::vector<std::string> CommandWith(const std::vector<std::string>& args) {
  std::vector<std::string> words = ProgramCommand();
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qv27-test-XXXXXX").string();
  // mkdtemp creates the directory and writes its real name over the X's in place, so pattern holds
  // the final path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

namespace {

// stdout_fd < 0: standard output on a pipe of its own, read into `out`; stderr_fd < 0
// the same for standard error and `err`.
RunResult Run(const std::string& dir, const std::vector<std::string>& args,
              const std::string& stdin_data, int stdout_fd, int stderr_fd = -1) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> words = CommandWith(args);
  // argv points into words, which must stay unchanged until the exec. Both are built before fork,
  // so the child has them ready.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(stdout_fd >= 0 ? stdout_fd : out[1], 1);
    dup2(stderr_fd >= 0 ? stderr_fd : err[1], 2);
    // The child must not keep in[1], or the program would hold its own input open and never see
    // its end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // A session of its own, without a controlling terminal: no run reaches the
    // terminal of whoever runs the tests (/dev/tty cannot be opened).
    setsid();
    // The directory changes before the exec, so a relative program path would be looked up in dir.
    // _exit leaves the child without flushing stdio buffers copied from the test; 127 thus means
    // that chdir or execv failed, unless the program itself returned it.
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent gives up the child's ends: while it held out[1] or err[1], the loop below would
  // never see an end of output. A pipe that a given descriptor replaced ends as soon as both sides
  // have closed it.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The child may stop reading early; a closed pipe must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  while (written < stdin_data.size()) {
    ssize_t n = write(in[1], stdin_data.data() + written, stdin_data.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(in[1]);
  RunResult result;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  // Both pipes are served together, because a child blocked on a full standard error would never
  // finish its standard output.
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too, since a pipe whose writers are gone may report it without POLLIN; the
      // read then returns 0 and closes it.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can be waited for alone.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit with 3 gives 3; an end by signal 9 gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

RunResult RunQv27(const std::string& dir, const std::vector<std::string>& args,
                  const std::string& stdin_data) {
  return Run(dir, args, stdin_data, -1);
}

RunResult RunQv27WithOutput(const std::string& dir, const std::vector<std::string>& args,
                            int stdout_fd, const std::string& stdin_data) {
  return Run(dir, args, stdin_data, stdout_fd);
}

RunResult RunQv27OneLog(const std::string& dir, const std::vector<std::string>& args,
                        const std::string& stdin_data) {
  // An unnamed file outside dir, so that the run's directory holds only its own files.
  FILE* log = std::tmpfile();
  if (log == nullptr) throw std::runtime_error("tmpfile failed");
  const int fd = fileno(log);
  // Both streams are duplicates of one descriptor and share its file offset, so each write lands
  // after the one before, whichever stream it came from.
  RunResult result = Run(dir, args, stdin_data, fd, fd);
  std::string text;
  char buf[65536];
  ssize_t n = 0;
  // The child's writes moved the shared offset to the end; without this the read would find
  // nothing.
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  // Closing deletes the temporary file, so it comes after the read.
  std::fclose(log);
  result.out = text;
  return result;
}

void SetLocalMtime(const std::string& path, int year, int month, int day, int hour, int minute,
                   int second) {
  const time_t when = LocalTime(year, month, day, hour, minute, second);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  // With AT_SYMLINK_NOFOLLOW a link gets the date itself, while Mtime below uses stat and reports
  // the target's.
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("cannot set the date of " + path);
  }
}

time_t Mtime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  return st.st_mtime;
}

unsigned Mode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  // The mask drops the file type but keeps the set-user-ID, set-group-ID and sticky bits: 0100644
  // gives 0644.
  return st.st_mode & 07777;
}

}  // namespace qv27::test_support
