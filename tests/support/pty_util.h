// Runs the real qv27 on a pseudo-terminal, for the tests of the overwrite prompt.
//
//   PtyResult r = RunQv27InPty(dir.path(), {"E", "MYFILE.ZIP"},
//                              {{" file ??? (Y/N) ", "y"}});
//   EXPECT_EQ(r.exit_code, 0);
//   EXPECT_EQ(r.out, "...exact bytes...");
//
// The program's standard input and output are the terminal; its standard error goes
// to a pipe of its own. The terminal does no output processing (no LF to CR LF
// translation), so `out` holds exactly the bytes the program wrote.
#ifndef QV27_TESTS_SUPPORT_PTY_UTIL_H_
#define QV27_TESTS_SUPPORT_PTY_UTIL_H_

#include <optional>
#include <string>
#include <vector>

namespace qv27::test_support {

// One exchange: wait until the output written since the previous step's text holds
// wait_for and the program sits in a blocking read of the terminal, then type keys.
// Waiting for the read matters: keys that arrive before the program asks count as
// typed ahead and are thrown away. An empty wait_for waits for the read alone.
struct PtyStep {
  std::string wait_for;
  std::string keys;
};

struct PtyResult {
  int exit_code = -1;      // 128 + n when ended by signal n
  std::string out;         // everything written to the terminal, exact bytes
  std::string err;         // standard error
  bool timed_out = false;  // a step's text or the end did not come in time; the program was killed
  bool line_mode_at_end = false;  // the terminal was back in line mode with echo at the end
};

// Runs build's qv27 with args in dir, playing steps in order, and waits for its end.
// After the last step the terminal stays open (no end of input) until the program ends.
PtyResult RunQv27InPty(const std::string& dir, const std::vector<std::string>& args,
                       const std::vector<PtyStep>& steps, int timeout_ms = 20000);

// Streams that leave the terminal.
struct PtyOptions {
  // Standard output to this file; standard error then writes to the terminal, so
  // `out` holds what it wrote and `err` stays empty.
  std::string stdout_path;
  // Standard input from a pipe that stays open and silent; a step then waits for the
  // program to sleep (in its read of the pipe) instead of for the terminal's key mode.
  bool stdin_pipe = false;
  // Standard input from a pipe that carries this text and is then closed (at most
  // 64 KiB); the terminal stays the process's own, where keys are typed.
  std::optional<std::string> stdin_text = std::nullopt;
  // The program reads the terminal in line mode (the text of `qv27 D -`): a step waits
  // for it to sleep in that read instead of for the terminal's key mode.
  bool line_read = false;
};
PtyResult RunQv27InPty(const std::string& dir, const std::vector<std::string>& args,
                       const std::vector<PtyStep>& steps, const PtyOptions& options);

// The state letter of /proc/PID/stat (Linux): 'S' while the process sleeps in a
// system call, such as a blocking read of a key.
char ProcessState(int pid);

}  // namespace qv27::test_support

#endif  // QV27_TESTS_SUPPORT_PTY_UTIL_H_
