// The real binary on the real file system when things go wrong under it: a full
// disk, signals at the prompt and in the middle of a large decode, odd entries under
// the output name, and a current directory that cannot be written. Each run must end
// with its exit code, leave no temporary file, and touch nothing that it must not.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pty_util.h"
#include "test_util.h"

namespace qv27::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kSkipped = 77;  // exit code of a namespace child that cannot set up

bool HasTempFile(const std::string& dir) {
  for (const std::string& name : ListDir(dir)) {
    if (name.rfind(".qv27-", 0) == 0) return true;
  }
  return false;
}

// Waits until ready() holds twice, 20 ms apart; false after five seconds.
bool WaitFor(const std::function<bool()>& ready) {
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    if (ready()) {
      std::this_thread::sleep_for(milliseconds(20));
      if (ready()) return true;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  return false;
}

int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What a file is on disk: its bytes, permission bits and modification time.
struct FileState {
  std::string data;
  unsigned mode;
  time_t mtime;
  bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::string& path) { return {ReadFile(path), Mode(path), Mtime(path)}; }

// In a forked child: becomes qv27 with args in dir, with every signal at its
// default and none blocked, whatever the test process did with them.
[[noreturn]] void ExecQv27(const std::string& dir, std::vector<std::string> args) {
  if (chdir(dir.c_str()) != 0) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  std::string binary = QV27_BINARY;
  std::vector<char*> argv{binary.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

// A qv27 started with pipes on its three standard streams.
struct Spawned {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Starts qv27 in dir. With stdout_room > 0 the standard output pipe is filled first so
// that only that many more bytes fit: the program then blocks in the write after them.
Spawned Spawn(const std::string& dir, const std::vector<std::string>& args,
              size_t stdout_room = 0) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  if (stdout_room > 0) {
    // The pipe holds 16 pages: 15 full ones, then a last one with stdout_room bytes
    // free, into which the program's small writes are merged.
    const int page = 4096;
    if (fcntl(out[1], F_GETPIPE_SZ) != 16 * page) throw std::runtime_error("pipe size");
    std::string full(page, '.');
    for (int i = 0; i < 15; ++i) {
      if (write(out[1], full.data(), page) != page) throw std::runtime_error("fill");
    }
    ssize_t rest = page - static_cast<ssize_t>(stdout_room);
    if (write(out[1], full.data(), static_cast<size_t>(rest)) != rest) {
      throw std::runtime_error("fill");
    }
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    ExecQv27(dir, args);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  return {pid, in[1], out[0], err[0]};
}

// Reads fd until its text holds wanted (or the end, or five seconds).
std::string ReadUntil(int fd, const std::string& wanted) {
  std::string text;
  auto deadline = Clock::now() + std::chrono::seconds(5);
  char buf[4096];
  while (text.find(wanted) == std::string::npos && Clock::now() < deadline) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

std::string ReadAll(int fd) {
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Closes standard input, reads both outputs to their end and waits for the exit.
// *exited tells whether the program ended by itself rather than killed by a signal.
RunResult Finish(Spawned& s, std::string out_so_far = "", bool* exited = nullptr) {
  if (s.in >= 0) close(s.in);
  RunResult r;
  r.err = ReadAll(s.err);  // small: the program never blocks on it
  r.out = out_so_far + ReadAll(s.out);
  int status = 0;
  waitpid(s.pid, &status, 0);
  r.exit_code = ExitCodeOf(status);
  if (exited != nullptr) *exited = WIFEXITED(status);
  return r;
}

// Runs body in a child process with a private mount namespace, so that its mounts
// vanish with it. Returns false (with why) when the namespace cannot be had.
bool InPrivateMounts(const std::function<void()>& body, std::string* why) {
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
      _exit(kSkipped);
    }
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      _exit(kSkipped + 1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  int code = ExitCodeOf(status);
  if (code == kSkipped) {
    *why = "no private mount namespace or mount here (needs root with CAP_SYS_ADMIN)";
    return false;
  }
  if (code != 0) throw std::runtime_error("the namespace child failed");
  return true;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

// The files of a run: an input and an existing output that is read-only.
struct Scene {
  std::vector<std::string> args;
  std::string input, output;  // names
};
const Scene kEncodeScene{{"E", "DATA.BIN"}, "DATA.BIN", "DATA.XX"};
const Scene kDecodeScene{{"D", "DATA.XX"}, "DATA.XX", "DATA.BIN"};

// Puts the scene's input (the XX file of data when decoding) and an old read-only
// output into dir.
void PlaceFiles(const Scene& scene, const std::string& dir, const std::string& data) {
  if (scene.args[0] == "E") {
    WriteFile(dir + "/DATA.BIN", data);
  } else {
    ScratchDir enc;
    WriteFile(enc / "DATA.BIN", data);
    if (RunQv27(enc.path(), {"E", "DATA.BIN"}).exit_code != 0) {
      throw std::runtime_error("encode for the fixture failed");
    }
    WriteFile(dir + "/DATA.XX", ReadFile(enc / "DATA.XX"));
  }
  WriteFile(dir + "/" + scene.output, "the old output");
  SetLocalMtime(dir + "/" + scene.output, 2001, 2, 3, 4, 5, 6);
  chmod((dir + "/" + scene.output).c_str(), 0444);
}

// The disk fills up while the overwrite prompt waits, so the free-space test passes
// and the writes fail: exit 101, the old output as it was, no temporary file.
TEST(RealFs, FullDiskEndsWith101AndLeavesOnlyTheInputs) {
  if (geteuid() != 0) GTEST_SKIP() << "a small tmpfs needs root in a private mount namespace";
  for (const Scene& scene : {kEncodeScene, kDecodeScene}) {
    SCOPED_TRACE(scene.args[0]);
    ScratchDir evidence, mount_point;
    std::string why;
    bool ran = InPrivateMounts([&] {
      const std::string dir = mount_point.path();
      if (mount("none", dir.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(kSkipped);
      PlaceFiles(scene, dir, RandomBytes(20000, 3));
      const FileState old_output = StateOf(dir + "/" + scene.output);
      Spawned s = Spawn(dir, scene.args);
      std::string out = ReadUntil(s.out, "(Y/N) ");
      {
        // Something else takes the rest of the disk.
        std::ofstream filler(dir + "/FILLER", std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
      }
      if (write(s.in, "y", 1) != 1) throw std::runtime_error("answer");
      RunResult r = Finish(s, out);
      WriteFile(evidence / "code", std::to_string(r.exit_code));
      WriteFile(evidence / "err", r.err);
      WriteFile(evidence / "list", Joined(ListDir(dir)));
      WriteFile(evidence / "kept", StateOf(dir + "/" + scene.output) == old_output ? "yes" : "no");
    }, &why);
    if (!ran) GTEST_SKIP() << why;
    EXPECT_EQ(ReadFile(evidence / "code"), "101");
    EXPECT_EQ(ReadFile(evidence / "err"),
              "qv27: error writing " + scene.output + ": No space left on device\n");
    EXPECT_EQ(ReadFile(evidence / "list"), "DATA.BIN\nDATA.XX\nFILLER\n");
    EXPECT_EQ(ReadFile(evidence / "kept"), "yes");
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Every signal whose default action ends a process and that a program can catch.
// Under the address sanitizer its own handlers keep SIGSEGV, SIGBUS and SIGFPE.
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGINT,  SIGTERM,   SIGHUP,    SIGQUIT,  SIGUSR1, SIGUSR2, SIGALRM,
                              SIGABRT, SIGPWR,    SIGVTALRM, SIGXCPU,  SIGPROF, SIGSYS,  SIGTRAP,
                              SIGILL,  SIGSTKFLT, SIGIO,     SIGRTMIN, SIGRTMAX};
  if (!kSanitized) signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE});
  return signals;
}

std::string SignalName(int sig) { return std::to_string(sig) + " (" + strsignal(sig) + ")"; }

// A run under a pseudo-terminal, stopped by a signal while it waits for the answer.
struct PromptSignal {
  const Scene* scene;
  int sig;
  char typed;  // the key that sends it on the terminal (Ctrl-C, Ctrl-\), or 0 for kill()
};

TEST(RealFs, SignalAtThePromptRestoresEverything) {
  std::vector<PromptSignal> cases;
  for (const Scene* scene : {&kEncodeScene, &kDecodeScene}) {
    cases.push_back({scene, SIGINT, '\x03'});
    cases.push_back({scene, SIGQUIT, '\x1c'});
    for (int sig : EndingSignals()) cases.push_back({scene, sig, 0});
  }
  for (const PromptSignal& c : cases) {
    SCOPED_TRACE(c.scene->args[0] + " " + SignalName(c.sig) + (c.typed ? " typed" : ""));
    ScratchDir dir;
    PlaceFiles(*c.scene, dir.path(), RandomBytes(3000, 5));
    const FileState input = StateOf(dir / c.scene->input);
    const FileState output = StateOf(dir / c.scene->output);

    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) ExecQv27(dir.path(), c.scene->args);
    std::string out = ReadUntil(master, "(Y/N) ");
    // The program sits in its key read with the terminal out of line mode.
    ASSERT_TRUE(WaitFor([&] {
      struct termios now;
      return tcgetattr(master, &now) == 0 && (now.c_lflag & ICANON) == 0 &&
             ProcessState(pid) == 'S';
    })) << out;
    EXPECT_EQ(Mode(dir / c.scene->output), 0444u) << "the old output's mode was changed";
    if (c.typed != 0) {
      ASSERT_EQ(write(master, &c.typed, 1), 1);
    } else {
      kill(pid, c.sig);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "killed, not handled";
    EXPECT_EQ(ExitCodeOf(status), 128 + c.sig);
    struct termios after;
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
        << "the terminal was left out of line mode";
    close(master);
    EXPECT_FALSE(HasTempFile(dir.path()));
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DATA.BIN", "DATA.XX"}));
    EXPECT_TRUE(StateOf(dir / c.scene->input) == input);
    EXPECT_TRUE(StateOf(dir / c.scene->output) == output);
  }
}

// A decode of a 999,999-byte file over an existing read-only file, stopped while it
// writes: its standard output pipe has room only up to block 30's number, so the
// program blocks there with 30 blocks in the temporary file.
TEST(RealFs, SignalDuringALargeDecodeLeavesTheOldFile) {
  ScratchDir source;
  WriteFile(source / "BIG.BIN", RandomBytes(999999, 11));
  ASSERT_EQ(RunQv27(source.path(), {"E", "BIG.BIN", "100", "200"}).exit_code, 0);
  const std::string xx = ReadFile(source / "BIG.XX");

  auto set_up = [&](const ScratchDir& dir) {
    WriteFile(dir / "BIG.XX", xx);
    WriteFile(dir / "BIG.BIN", "the old file");
    SetLocalMtime(dir / "BIG.BIN", 1999, 9, 9);
    chmod((dir / "BIG.BIN").c_str(), 0444);
  };
  ScratchDir reference;
  set_up(reference);
  const RunResult clean = RunQv27(reference.path(), {"D", "BIG.XX"}, "y");
  ASSERT_EQ(clean.exit_code, 0);
  const size_t block30 = clean.out.find("  30  31");
  ASSERT_NE(block30, std::string::npos);
  const size_t room = block30 + 4;

  for (int sig : EndingSignals()) {
    SCOPED_TRACE(SignalName(sig));
    ScratchDir dir;
    set_up(dir);
    const FileState old = StateOf(dir / "BIG.BIN");
    Spawned s = Spawn(dir.path(), {"D", "BIG.XX"}, room);
    ASSERT_EQ(write(s.in, "y", 1), 1);
    ASSERT_TRUE(WaitFor([&] { return HasTempFile(dir.path()) && ProcessState(s.pid) == 'S'; }))
        << "the decode did not stop in its output";
    kill(s.pid, sig);
    bool exited = false;
    RunResult r = Finish(s, "", &exited);
    EXPECT_TRUE(exited) << "killed, not handled";
    EXPECT_EQ(r.exit_code, 128 + sig);
    EXPECT_EQ(r.out.substr(r.out.size() - 8), "  29  30") << "not stopped in the middle";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"BIG.BIN", "BIG.XX"}));
    EXPECT_TRUE(StateOf(dir / "BIG.BIN") == old) << "the old file was changed";
  }
}

// An output name that is a symbolic link: the link is replaced by the new file and
// whatever it points at, outside the directory, stays as it was.
TEST(RealFs, SymbolicLinkAtTheOutputNameIsReplacedNotFollowed) {
  for (const Scene* scene : {&kEncodeScene, &kDecodeScene}) {
    SCOPED_TRACE(scene->args[0]);
    ScratchDir dir, elsewhere;
    ScratchDir clean_dir;
    PlaceFiles(*scene, clean_dir.path(), "some bytes to carry");
    std::remove((clean_dir / scene->output).c_str());
    SetLocalMtime(clean_dir / scene->input, 2010, 5, 6);
    ASSERT_EQ(RunQv27(clean_dir.path(), scene->args).exit_code, 0);
    const std::string expected = ReadFile(clean_dir / scene->output);

    WriteFile(dir / scene->input, ReadFile(clean_dir / scene->input));
    SetLocalMtime(dir / scene->input, 2010, 5, 6);
    WriteFile(elsewhere / "TARGET", "outside the directory");
    SetLocalMtime(elsewhere / "TARGET", 2000, 1, 2);
    const FileState target = StateOf(elsewhere / "TARGET");
    ASSERT_EQ(symlink((elsewhere / "TARGET").c_str(), (dir / scene->output).c_str()), 0);

    RunResult r = RunQv27(dir.path(), scene->args, "y");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Overwrite " + scene->output + " file ??? (Y/N) "), std::string::npos);
    struct stat st;
    ASSERT_EQ(lstat((dir / scene->output).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is still there";
    EXPECT_EQ(ReadFile(dir / scene->output), expected);
    EXPECT_TRUE(StateOf(elsewhere / "TARGET") == target);
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DATA.BIN", "DATA.XX"}));
  }
}

// An output name that is a directory, writable or not: error 7 and nothing touched.
TEST(RealFs, DirectoryAtTheOutputNameGivesError7) {
  for (const Scene* scene : {&kEncodeScene, &kDecodeScene}) {
    for (unsigned mode : {0755u, 0555u}) {
      SCOPED_TRACE(scene->args[0] + " " + std::to_string(mode));
      ScratchDir dir;
      PlaceFiles(*scene, dir.path(), "some bytes to carry");
      const std::string out_dir = dir / scene->output;
      std::remove(out_dir.c_str());
      ASSERT_EQ(mkdir(out_dir.c_str(), 0755), 0);
      WriteFile(out_dir + "/INSIDE", "kept");
      chmod(out_dir.c_str(), mode);
      const FileState input = StateOf(dir / scene->input);
      const time_t dir_mtime = Mtime(out_dir);

      RunResult r = RunQv27(dir.path(), scene->args, "y");
      EXPECT_EQ(r.exit_code, 7);
      EXPECT_NE(r.out.find("\r\n\r\n  FILE CREATION ERROR\r\n"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Overwrite"), std::string::npos);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DATA.BIN", "DATA.XX"}));
      EXPECT_EQ(Mode(out_dir), mode);
      EXPECT_EQ(Mtime(out_dir), dir_mtime);
      EXPECT_EQ(ListDir(out_dir), std::vector<std::string>{"INSIDE"});
      EXPECT_TRUE(StateOf(dir / scene->input) == input);
    }
  }
}

// A current directory that cannot be written: error 7 before anything is created.
TEST(RealFs, UnwritableDirectoryGivesError7) {
  for (const Scene* scene : {&kEncodeScene, &kDecodeScene}) {
    SCOPED_TRACE(scene->args[0]);
    ScratchDir dir, evidence;
    PlaceFiles(*scene, dir.path(), "some bytes to carry");
    std::remove((dir / scene->output).c_str());
    const FileState input = StateOf(dir / scene->input);
    auto run = [&] {
      RunResult r = RunQv27(dir.path(), scene->args);
      WriteFile(evidence / "code", std::to_string(r.exit_code));
      WriteFile(evidence / "out", r.out);
      WriteFile(evidence / "err", r.err);
    };
    if (geteuid() == 0) {
      // Root writes into a 0555 directory anyway: make it a read-only mount instead.
      std::string why;
      bool ran = InPrivateMounts([&] {
        const char* path = dir.path().c_str();
        if (mount(path, path, "none", MS_BIND, nullptr) != 0 ||
            mount("none", path, "none", MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
          _exit(kSkipped);
        }
        run();
      }, &why);
      if (!ran) GTEST_SKIP() << why;
    } else {
      chmod(dir.path().c_str(), 0555);
      run();
      chmod(dir.path().c_str(), 0755);
    }
    EXPECT_EQ(ReadFile(evidence / "code"), "7");
    EXPECT_NE(ReadFile(evidence / "out").find("\r\n\r\n  FILE CREATION ERROR\r\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(evidence / "err"), "");
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{scene->input});
    EXPECT_TRUE(StateOf(dir / scene->input) == input);
  }
}

}  // namespace
}  // namespace qv27::testing
