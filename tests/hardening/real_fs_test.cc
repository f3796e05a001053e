// The real binary on the real file system when things go wrong under it: a full
// disk, signals at the prompt and in the middle of a large decode, odd entries under
// the output name, and a current directory that cannot be written. Each run must end
// with its exit code, leave no temporary file, and touch nothing that it must not.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_util.h"
#include "support/test_util.h"

namespace qv27::test_support {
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
  std::vector<std::string> words = CommandWith(args);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// A qv27 started with pipes on its three standard streams.
struct Spawned {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Starts qv27 in dir. With stdout_room > 0 the standard output pipe is filled first so
// that only that many more bytes fit: the program then blocks in the write after them.
// setup, when given, runs in the child just before the exec.
Spawned Spawn(const std::string& dir, const std::vector<std::string>& args, size_t stdout_room = 0,
              const std::function<void()>& setup = {}) {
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
    if (setup) setup();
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
  r.out = out_so_far + (s.out >= 0 ? ReadAll(s.out) : "");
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
    bool ran = InPrivateMounts(
        [&] {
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
          WriteFile(evidence / "kept",
                    StateOf(dir + "/" + scene.output) == old_output ? "yes" : "no");
        },
        &why);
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

// A decode of a 999,999-byte file over an existing read-only file, held while it
// writes: its standard output pipe has room only up to block 30's number, so the
// program blocks there with 30 blocks in the temporary file. As quoted-printable
// mail, the text is decoded as it is read: that temporary file is the only one.
struct HeldDecode {
  std::string xx;
  size_t room = 0;

  explicit HeldDecode(bool as_mail = false) {
    ScratchDir source;
    WriteFile(source / "BIG.BIN", RandomBytes(999999, 11));
    if (RunQv27(source.path(), {"E", "BIG.BIN", "100", "200"}).exit_code != 0) {
      throw std::runtime_error("encode for the fixture failed");
    }
    xx = ReadFile(source / "BIG.XX");
    if (as_mail) {
      std::string mail = "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
      for (size_t at = 0; at < xx.size(); at += 50) mail += xx.substr(at, 50) + "=\r\n";
      xx = mail;
    }
    ScratchDir reference;
    SetUp(reference);
    const RunResult clean = RunQv27(reference.path(), {"D", "BIG.XX"}, "y");
    const size_t block30 = clean.out.find("  30  31");
    if (clean.exit_code != 0 || block30 == std::string::npos) {
      throw std::runtime_error("the reference decode failed");
    }
    room = block30 + 4;
  }
  void SetUp(const ScratchDir& dir) const {
    WriteFile(dir / "BIG.XX", xx);
    WriteFile(dir / "BIG.BIN", "the old file");
    SetLocalMtime(dir / "BIG.BIN", 1999, 9, 9);
    chmod((dir / "BIG.BIN").c_str(), 0444);
  }
  // Starts the decode in dir and waits until it is held; false if it never is.
  bool Start(const ScratchDir& dir, Spawned* s) const {
    *s = Spawn(dir.path(), {"D", "BIG.XX"}, room);
    return write(s->in, "y", 1) == 1 &&
           WaitFor([&] { return HasTempFile(dir.path()) && ProcessState(s->pid) == 'S'; });
  }
};

TEST(RealFs, SignalDuringALargeDecodeLeavesTheOldFile) {
  for (bool as_mail : {false, true}) {
    SCOPED_TRACE(as_mail ? "quoted-printable mail" : "plain");
    const HeldDecode held(as_mail);
    for (int sig : EndingSignals()) {
      SCOPED_TRACE(SignalName(sig));
      ScratchDir dir;
      held.SetUp(dir);
      const FileState old = StateOf(dir / "BIG.BIN");
      Spawned s;
      ASSERT_TRUE(held.Start(dir, &s)) << "the decode did not stop in its output";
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
      EXPECT_EQ(r.err, MirroredError(r.exit_code, r.out) + "qv27: " + scene->output +
                           ": is a directory\n");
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
    // A decode also reads its text from standard input, whose copy cannot be made.
    const bool decode = scene->args[0] == "D";
    const std::string text = decode ? ReadFile(dir / scene->input) : "";
    auto run = [&] {
      RunResult r = RunQv27(dir.path(), scene->args);
      WriteFile(evidence / "code", std::to_string(r.exit_code));
      WriteFile(evidence / "out", r.out);
      WriteFile(evidence / "err", r.err);
      if (!decode) return;
      r = RunQv27(dir.path(), {"D", "-"}, text);
      WriteFile(evidence / "code-", std::to_string(r.exit_code));
      WriteFile(evidence / "out-", r.out);
      WriteFile(evidence / "err-", r.err);
    };
    if (geteuid() == 0) {
      // Root writes into a 0555 directory anyway: make it a read-only mount instead.
      std::string why;
      bool ran = InPrivateMounts(
          [&] {
            const char* path = dir.path().c_str();
            if (mount(path, path, "none", MS_BIND, nullptr) != 0 ||
                mount("none", path, "none", MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
              _exit(kSkipped);
            }
            run();
          },
          &why);
      if (!ran) GTEST_SKIP() << why;
    } else {
      chmod(dir.path().c_str(), 0555);
      run();
      chmod(dir.path().c_str(), 0755);
    }
    EXPECT_EQ(ReadFile(evidence / "code"), "7");
    EXPECT_NE(ReadFile(evidence / "out").find("\r\n\r\n  FILE CREATION ERROR\r\n"),
              std::string::npos);
    // Standard error names the output and the system's reason.
    const std::string reason = geteuid() == 0 ? "Read-only file system" : "Permission denied";
    EXPECT_EQ(ReadFile(evidence / "err"),
              "qv27: FILE CREATION ERROR\nqv27: " + scene->output + ": " + reason + "\n");
    if (decode) {
      EXPECT_EQ(ReadFile(evidence / "code-"), "7");
      EXPECT_EQ(ReadFile(evidence / "out-"), "\r\n\r\n  FILE CREATION ERROR\r\n\r\n");
      EXPECT_EQ(ReadFile(evidence / "err-"),
                "qv27: FILE CREATION ERROR\nqv27: the copy of standard input (a .qv27-XXXXXX "
                "file in the current directory): " +
                    reason + "\n");
    }
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{scene->input});
    EXPECT_TRUE(StateOf(dir / scene->input) == input);
  }
}

// A file outside the directory, such as a program (0755) or a secret (0600), for
// another user's link to point at.
FileState PlaceTarget(const ScratchDir& elsewhere, unsigned mode) {
  WriteFile(elsewhere / "TARGET", "outside the directory");
  chmod((elsewhere / "TARGET").c_str(), mode);
  SetLocalMtime(elsewhere / "TARGET", 2000, 1, 2);
  return StateOf(elsewhere / "TARGET");
}

// Another user plants a link under the output name while the question waits: a
// signal, N or Y then changes nothing outside the directory, and Y replaces the link.
TEST(RealFs, LinkPlantedUnderTheOutputNameAtTheQuestionIsNeverFollowed) {
  struct Case {
    const Scene* scene;
    char key;  // typed at the question: y, n, or Ctrl-\ (SIGQUIT); 0: SIGTERM by kill()
    int code;
  };
  const Case cases[] = {
      {&kEncodeScene, 0, 128 + SIGTERM}, {&kEncodeScene, '\x1c', 128 + SIGQUIT},
      {&kEncodeScene, 'n', 0},           {&kEncodeScene, 'y', 0},
      {&kDecodeScene, 0, 128 + SIGTERM}, {&kDecodeScene, 'n', 0},
      {&kDecodeScene, 'y', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene->args[0] + " " + std::to_string(c.key));
    ScratchDir dir, elsewhere, clean;
    PlaceFiles(*c.scene, dir.path(), "carried bytes");
    SetLocalMtime(dir / c.scene->input, 2010, 5, 6);
    WriteFile(clean / c.scene->input, ReadFile(dir / c.scene->input));
    SetLocalMtime(clean / c.scene->input, 2010, 5, 6);
    ASSERT_EQ(RunQv27(clean.path(), c.scene->args).exit_code, 0);
    const FileState target = PlaceTarget(elsewhere, 0755);

    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) ExecQv27(dir.path(), c.scene->args);
    std::string out = ReadUntil(master, "(Y/N) ");
    ASSERT_TRUE(WaitFor([&] { return ProcessState(pid) == 'S'; })) << out;
    const std::string output = dir / c.scene->output;
    ASSERT_EQ(unlink(output.c_str()), 0);
    ASSERT_EQ(symlink((elsewhere / "TARGET").c_str(), output.c_str()), 0);
    if (c.key != 0) {
      ASSERT_EQ(write(master, &c.key, 1), 1);
    } else {
      kill(pid, SIGTERM);
    }
    // Drain the terminal so that the run never blocks in its output.
    ReadUntil(master, "never written");
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ExitCodeOf(status), c.code);
    EXPECT_TRUE(StateOf(elsewhere / "TARGET") == target) << "the file outside was changed";
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DATA.BIN", "DATA.XX"}));
    struct stat st;
    ASSERT_EQ(lstat(output.c_str(), &st), 0);
    if (c.key == 'y') {
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is still there";
      EXPECT_EQ(ReadFile(output), ReadFile(clean / c.scene->output));
    } else {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
  }
}

// While the decode is held, the temporary file is moved away and a link to a file
// outside the directory put under its name: the run refuses to move that into
// place (exit 102), the old output stays, and the file outside is untouched.
TEST(RealFs, TemporaryFileSwappedForALinkGives102) {
  const HeldDecode held;
  ScratchDir dir, elsewhere;
  held.SetUp(dir);
  const FileState target = PlaceTarget(elsewhere, 0600);
  const FileState old = StateOf(dir / "BIG.BIN");
  Spawned s;
  ASSERT_TRUE(held.Start(dir, &s)) << "the decode did not stop in its output";
  std::string temp;
  for (const std::string& name : ListDir(dir.path())) {
    if (name.rfind(".qv27-", 0) == 0) temp = name;
  }
  ASSERT_EQ(rename((dir / temp).c_str(), (elsewhere / "MOVED").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere / "TARGET").c_str(), (dir / temp).c_str()), 0);
  // Let the run go on to its end.
  const std::string out = ReadAll(s.out);
  s.out = -1;
  bool exited = false;
  RunResult r = Finish(s, out, &exited);
  EXPECT_TRUE(exited);
  EXPECT_EQ(r.exit_code, 102);
  EXPECT_EQ(r.err, "qv27: error checking the finished output under " + temp +
                       ": the name leads to another file\n");
  EXPECT_EQ(r.out.substr(r.out.size() - 8), "  67  68") << "the decode did not run to its end";
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"BIG.BIN", "BIG.XX"}));
  EXPECT_TRUE(StateOf(dir / "BIG.BIN") == old);
  EXPECT_TRUE(StateOf(elsewhere / "TARGET") == target) << "the file outside was changed";
  EXPECT_EQ(ListDir(elsewhere.path()), (std::vector<std::string>{"MOVED", "TARGET"}));
}

// Closed standard streams are opened on /dev/null before anything else, so no file
// of the run takes their numbers: a closed input answers N (never the input's own
// bytes), a closed output swallows the progress, and the files are as usual.
TEST(RealFs, ClosedStandardStreamsChangeNothingButTheConsole) {
  struct Case {
    const Scene* scene;
    std::vector<int> closed;
    bool existing;  // an old output is there, so the question is asked
  };
  const Case cases[] = {
      {&kEncodeScene, {0}, true},     {&kDecodeScene, {0}, true},
      {&kEncodeScene, {1}, false},    {&kDecodeScene, {1}, false},
      {&kEncodeScene, {1}, true},     {&kEncodeScene, {0, 1}, true},
      {&kDecodeScene, {0, 1}, false}, {&kEncodeScene, {0, 1, 2}, false},
      {&kDecodeScene, {2}, true},
  };
  // Text that answers Y if the program ever reads it as keys.
  const std::string data = "Yes, overwrite it\nyyyyyyyy\n" + RandomBytes(5000, 8);
  for (const Case& c : cases) {
    std::string what = c.scene->args[0];
    for (int fd : c.closed) what.append(" ").append(std::to_string(fd)).append(">&-");
    SCOPED_TRACE(what + (c.existing ? " over an old output" : ""));
    // The same run with the streams open and an empty standard input.
    ScratchDir dir, reference;
    for (const ScratchDir* d : {&dir, &reference}) {
      PlaceFiles(*c.scene, d->path(), data);
      if (c.scene->args[0] == "D") {
        WriteFile(*d / "DATA.XX", "Yes\r\ny\r\n" + ReadFile(*d / "DATA.XX"));
      }
      chmod((*d / c.scene->output).c_str(), 0644);
      if (!c.existing) std::remove((*d / c.scene->output).c_str());
      SetLocalMtime(*d / c.scene->input, 2010, 5, 6);
    }
    const RunResult want = RunQv27(reference.path(), c.scene->args);
    Spawned s = Spawn(dir.path(), c.scene->args, 0, [&] {
      for (int fd : c.closed) close(fd);
    });
    RunResult r = Finish(s);
    EXPECT_EQ(r.exit_code, want.exit_code);
    EXPECT_EQ(r.exit_code, 0);
    const auto closed = [&](int fd) {
      return std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end();
    };
    if (!closed(1)) {
      EXPECT_EQ(r.out, want.out);
    }
    if (!closed(2)) {
      // Only the answer N given for the user is said, as with the streams open.
      EXPECT_EQ(r.err, want.err);
      EXPECT_EQ(r.err, c.existing ? "qv27: " + c.scene->output +
                                        " exists; not overwritten (no terminal to ask)\n"
                                  : "");
    }
    EXPECT_EQ(ListDir(dir.path()), ListDir(reference.path()));
    for (const std::string& name : ListDir(reference.path())) {
      EXPECT_TRUE(StateOf(dir / name).data == StateOf(reference / name).data) << name;
    }
  }
}

// Over the file-size limit the write fails instead of the run being killed: exit
// 101 with the one line, and nothing left but the input.
TEST(RealFs, FileSizeLimitEndsWith101) {
  for (const Scene* scene : {&kEncodeScene, &kDecodeScene}) {
    SCOPED_TRACE(scene->args[0]);
    ScratchDir dir;
    PlaceFiles(*scene, dir.path(), RandomBytes(40000, 9));
    std::remove((dir / scene->output).c_str());
    const FileState input = StateOf(dir / scene->input);
    Spawned s = Spawn(dir.path(), scene->args, 0, [] {
      struct rlimit limit = {10000, 10000};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    bool exited = false;
    RunResult r = Finish(s, "", &exited);
    EXPECT_TRUE(exited) << "killed by SIGXFSZ";
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "qv27: error writing " + scene->output + ": File too large\n");
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{scene->input});
    EXPECT_TRUE(StateOf(dir / scene->input) == input);
  }
}

// True when user can search dir and, when wanted, run the file under it.
bool Reaches(uid_t user, const std::string& path, int mode) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(user) != 0 || setuid(user) != 0) _exit(2);
    _exit(access(path.c_str(), mode) == 0 ? 0 : 1);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of the program in bin that user can run, with a scratch directory the same
// user can reach; none, and the reason in *why, when there is no such place.
std::optional<std::string> ProgramReachableBy(uid_t user, const ScratchDir& bin, std::string* why) {
  if (ProgramCommand().size() != 1) {
    *why = "the program runs behind a runner";
    return std::nullopt;
  }
  const std::string copy = bin / "qv27";
  WriteFile(copy, ReadFile(ProgramCommand()[0]));
  if (chmod(copy.c_str(), 0755) != 0 || chmod(bin.path().c_str(), 0755) != 0) {
    *why = "cannot give the copy of the program its mode";
    return std::nullopt;
  }
  ScratchDir probe;
  if (!Reaches(user, copy, X_OK) || !Reaches(user, probe.path(), F_OK)) {
    *why = "uid " + std::to_string(user) + " cannot reach the scratch directory " +
           std::filesystem::temp_directory_path().string() + " (set TMPDIR to one it can)";
    return std::nullopt;
  }
  return copy;
}

// A read-only output that the user neither owns nor could change as root gives
// error 3 before anything is asked; root, or the owner, replaces it and the new
// file is read-only too. The old file's mode is never changed.
TEST(RealFs, ReadOnlyOutputOfAnotherUser) {
  const std::string kDecodeChecked =
      "\r\n SCANNING FOR BLOCK IDENTIFIER   OK\r\n SCANNING FOR BLOCK HEADERS      OK"
      "\r\n CHECKING FOR BLOCK ERRORS       OK\r\n";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const uid_t nobody = 65534;
  // The tree may lie where that user cannot reach (a clone in root's 0700 home): the
  // runs use a copy of the binary in a scratch directory of its own.
  ScratchDir bin;
  std::string why;
  const std::optional<std::string> program = ProgramReachableBy(nobody, bin, &why);
  if (!program) GTEST_SKIP() << why;
  ScopedProgram copy({*program});
  struct Case {
    const Scene* scene;
    uid_t runs_as, owner;
    int code;
  };
  const Case cases[] = {
      {&kEncodeScene, nobody, 0, 3},      {&kDecodeScene, nobody, 0, 3},
      {&kEncodeScene, 0, nobody, 0},      {&kDecodeScene, 0, nobody, 0},
      {&kEncodeScene, nobody, nobody, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene->args[0] + " by " + std::to_string(c.runs_as) + " over a file of " +
                 std::to_string(c.owner));
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    PlaceFiles(*c.scene, dir.path(), "carried bytes");
    chmod((dir / c.scene->input).c_str(), 0644);
    ASSERT_EQ(chown((dir / c.scene->output).c_str(), c.owner, c.owner), 0);
    const FileState old = StateOf(dir / c.scene->output);
    Spawned s = Spawn(dir.path(), c.scene->args, 0, [&] {
      if (setgid(c.runs_as) != 0 || setuid(c.runs_as) != 0) _exit(126);
    });
    ASSERT_EQ(write(s.in, "y", 1), 1);
    RunResult r = Finish(s);
    EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
    EXPECT_EQ(r.err, MirroredError(r.exit_code, r.out));
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DATA.BIN", "DATA.XX"}));
    if (c.code == 3) {
      const std::string checked = c.scene == &kDecodeScene ? kDecodeChecked : "";
      EXPECT_EQ(r.out, checked + "\r\n\r\n  ERROR SETTING FILE-ATTRIBUTE\r\n\r\n");
      EXPECT_TRUE(StateOf(dir / c.scene->output) == old);
    } else {
      EXPECT_NE(ReadFile(dir / c.scene->output), old.data);
      EXPECT_EQ(Mode(dir / c.scene->output), 0444u);
    }
  }
}

#if defined(__x86_64__)
bool IsRename(long call) {
  return call == SYS_rename || call == SYS_renameat || call == SYS_renameat2;
}

// Runs the traced child to the return of its next rename, then calls swap and lets
// it go on untraced. False when the child ended or was never traced.
bool AfterTheRename(pid_t pid, const std::function<void()>& swap) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;  // at the exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD));
  bool inside = false;
  int pass = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass))) !=
            0 ||
        waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
      return false;
    }
    pass = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass = WSTOPSIG(status);  // a signal for the child: hand it on
      continue;
    }
    inside = !inside;
    struct user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
    if (!inside && IsRename(static_cast<long>(regs.orig_rax))) {
      swap();
      return ptrace(PTRACE_DETACH, pid, nullptr, nullptr) == 0;
    }
  }
}

// Right after the rename another user moves the finished file away and plants a
// link under the output name: the check after the rename sees that the name no
// longer leads to the file written and ends the run with 102. Nothing outside the
// directory is changed.
TEST(RealFs, OutputNameSwappedAfterTheRenameGives102) {
  for (const Scene* scene : {&kEncodeScene, &kDecodeScene}) {
    SCOPED_TRACE(scene->args[0]);
    ScratchDir dir, elsewhere;
    PlaceFiles(*scene, dir.path(), "carried bytes");
    std::remove((dir / scene->output).c_str());
    const FileState target = PlaceTarget(elsewhere, 0600);
    Spawned s = Spawn(dir.path(), scene->args, 0, [] {
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kSkipped);
    });
    const std::string output = dir / scene->output;
    bool swapped = AfterTheRename(s.pid, [&] {
      rename(output.c_str(), (elsewhere / "MOVED").c_str());
      symlink((elsewhere / "TARGET").c_str(), output.c_str());
    });
    bool exited = false;
    RunResult r = Finish(s, "", &exited);
    if (!swapped && r.exit_code == kSkipped) GTEST_SKIP() << "no ptrace here";
    ASSERT_TRUE(swapped) << r.out << r.err;
    EXPECT_TRUE(exited);
    EXPECT_EQ(r.exit_code, 102);
    EXPECT_EQ(r.err, "qv27: error checking the finished output under " + scene->output +
                         ": the name leads to another file\n");
    EXPECT_TRUE(StateOf(elsewhere / "TARGET") == target) << "the file outside was changed";
    EXPECT_EQ(ListDir(elsewhere.path()), (std::vector<std::string>{"MOVED", "TARGET"}));
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DATA.BIN", "DATA.XX"}));
  }
}
#endif

}  // namespace
}  // namespace qv27::test_support
