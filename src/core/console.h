// Standard output, which a failed write silences for the rest of the run, and the
// keyboard of the overwrite question.
#ifndef QV27_CORE_CONSOLE_H_
#define QV27_CORE_CONSOLE_H_

#include <string_view>

namespace qv27 {

// Writes text to standard output. After a failed write, named once on standard error,
// nothing more is written there and the run goes on.
void WriteText(std::string_view text);

// One line to standard error (the line end is added), and standard error's text as it
// stands. When both streams are one file and standard output's line is still open (a
// progress text), the line starts on a line of its own, so that the two never run
// together; on a terminal or in two files nothing is added.
void WriteErrorLine(std::string_view line);
void WriteErrorText(std::string_view text);

// True when a key is waiting (typed ahead) at the keyboard.
bool KeyWaiting();
// One key without echo; -1 when the input has ended.
int ReadKeyRaw();
// Drops typed-ahead keys, then waits for Y or N in either case. The end of the
// input counts as N, so a script can never overwrite by default; input_ended, when
// given, then tells that nobody answered.
bool AskYesNo(bool* input_ended = nullptr);

}  // namespace qv27

#endif  // QV27_CORE_CONSOLE_H_
