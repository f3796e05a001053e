// The peak resident memory of a run, read exactly as it ends: /usr/bin/time takes the
// kernel's memory counters, which lag by up to some 64 KiB; this stops the run under
// ptrace as it exits and reads its VmHWM from /proc/PID/status (bench/compare.sh).
//
//   qv27_peak_at_exit PROGRAM ARGS...   runs PROGRAM with ARGS (standard input, output
//                                       and error on /dev/null) and prints its peak in
//                                       KiB, or nothing when it could not be read
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The VmHWM line's KiB, or -1.
long PeakOf(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* status = std::fopen(path.c_str(), "r");
  if (status == nullptr) return -1;
  long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: qv27_peak_at_exit PROGRAM ARGS...\n", stderr);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);  // stopped at the exec
  if (!WIFSTOPPED(status)) return 1;
  // ptrace takes its options and signals as the pointer argument.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
  ptrace(PTRACE_CONT, child, nullptr, nullptr);
  long kib = -1;
  while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    long signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      kib = PeakOf(child);  // the memory is all still there
    } else if (WSTOPSIG(status) != SIGTRAP) {
      signal = WSTOPSIG(status);  // the run's own signals go on to it
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(signal));
  }
  if (kib >= 0) std::printf("%ld\n", kib);
  return 0;
}
