#include "support/pty_util.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Clock = std::chrono::steady_clock;

// An ordinary interactive terminal (line mode, echo, signal keys), except that
// output is passed through untouched.
struct termios TestTerminal() {
  struct termios t;
  std::memset(&t, 0, sizeof t);
  t.c_iflag = ICRNL;
  t.c_oflag = 0;
  t.c_cflag = CS8 | CREAD | CLOCAL;
  t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
  t.c_cc[VINTR] = 3;
  t.c_cc[VQUIT] = 034;
  t.c_cc[VERASE] = 0177;
  t.c_cc[VKILL] = 025;
  t.c_cc[VEOF] = 4;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

// The terminal is out of line mode (the program reads single keys) and the program
// sleeps: it is blocked reading a key. The master side reports the terminal's modes.
bool AwaitsKeyOnce(pid_t pid, int master) {
  struct termios now;
  if (tcgetattr(master, &now) != 0) return false;
  return (now.c_lflag & ICANON) == 0 && ProcessState(pid) == 'S';
}

bool AwaitsKey(pid_t pid, int master) {
  if (!AwaitsKeyOnce(pid, master)) return false;
  // Twice, a moment apart, so that a passing state between two calls does not count.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  return AwaitsKeyOnce(pid, master);
}

// Moves whatever is readable on fd into into, waiting at most wait_ms for the first
// bytes. False once fd is at its end (or the terminal has no writer any more).
bool Drain(int fd, std::string* into, int wait_ms) {
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return true;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into->append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // 0 (end) or EIO (the terminal's other side is closed)
  }
}

void TypeKeys(int master, const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = write(master, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot type on the terminal");
    done += static_cast<size_t>(n);
  }
}

PtyResult RunOnTerminal(const std::string& dir, const std::vector<std::string>& args,
                        const std::vector<PtyStep>& steps, int timeout_ms,
                        const PtyOptions& options) {
  const std::string& stdout_path = options.stdout_path;
  int err_pipe[2], in_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(in_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> words = CommandWith(args);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Behind a runner prefix the program's console is drawn by a process of its own
  // (Wine's), so the prompt shows a moment before the program reads the first key.
  const bool prefixed = ProgramCommand().size() > 1;
  struct termios terminal = TestTerminal();
  struct winsize size = {24, 80, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, &terminal, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    if (stdout_path.empty()) {
      dup2(err_pipe[1], STDERR_FILENO);
    } else {
      int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
      close(out);
    }
    close(err_pipe[1]);
    if (options.stdin_pipe || options.stdin_text) dup2(in_pipe[0], STDIN_FILENO);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err_pipe[1]);
  close(in_pipe[0]);
  if (options.stdin_text) {
    const std::string& text = *options.stdin_text;
    if (write(in_pipe[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("stdin text");
    }
    close(in_pipe[1]);
    in_pipe[1] = -1;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, fcntl(err_pipe[0], F_GETFL) | O_NONBLOCK);

  PtyResult result;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool err_open = true;
  auto pump = [&](int wait_ms) {
    Drain(master, &result.out, wait_ms);
    if (err_open) err_open = Drain(err_pipe[0], &result.err, 0);
  };

  size_t search_from = 0;
  int status = 0;
  bool ended = false;
  for (const PtyStep& step : steps) {
    for (;;) {
      pump(2);
      size_t at = result.out.find(step.wait_for, search_from);
      const bool asks = options.stdin_pipe || options.line_read ? ProcessState(pid) == 'S'
                                                                : AwaitsKey(pid, master);
      if (at != std::string::npos && asks) {
        search_from = at + step.wait_for.size();
        if (prefixed) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        break;
      }
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      if (Clock::now() > deadline) break;
    }
    if (ended || Clock::now() > deadline) break;
    TypeKeys(master, step.keys);
  }
  while (!ended && Clock::now() <= deadline) {
    pump(2);
    if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
  }
  struct termios at_end;
  result.line_mode_at_end =
      tcgetattr(master, &at_end) == 0 && (at_end.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
  if (!ended) {
    result.timed_out = true;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // What the program wrote last is still in the terminal: read on until its end.
  const Clock::time_point drain_end = Clock::now() + std::chrono::seconds(2);
  while (Drain(master, &result.out, 20) && Clock::now() < drain_end) {
  }
  while (err_open && Clock::now() < drain_end) err_open = Drain(err_pipe[0], &result.err, 20);
  close(master);
  close(err_pipe[0]);
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

PtyResult RunQv27InPty(const std::string& dir, const std::vector<std::string>& args,
                       const std::vector<PtyStep>& steps, int timeout_ms) {
  return RunOnTerminal(dir, args, steps, timeout_ms, PtyOptions());
}

PtyResult RunQv27InPty(const std::string& dir, const std::vector<std::string>& args,
                       const std::vector<PtyStep>& steps, const PtyOptions& options) {
  return RunOnTerminal(dir, args, steps, 20000, options);
}

// The state letter of /proc/PID/stat: 'S' while the process sleeps in a system call.
char ProcessState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '?';
}

}  // namespace qv27::test_support
