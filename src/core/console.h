// Standard output, which a failed write silences for the rest of the run, and the
// keyboard of the overwrite question.
#ifndef QV27_CORE_CONSOLE_H_
#define QV27_CORE_CONSOLE_H_

#include <string_view>

namespace qv27 {

// Writes text to standard output. After a failed write, named once on standard error,
// nothing more is written there and the run goes on.
void WriteText(std::string_view text);

// True when a key is waiting (typed ahead) at the keyboard.
bool KeyWaiting();
// One key without echo; -1 when the input has ended.
int ReadKeyRaw();
// Drops typed-ahead keys, then waits for Y or N in either case. The end of the
// input counts as N, so a script can never overwrite by default.
bool AskYesNo();

}  // namespace qv27

#endif  // QV27_CORE_CONSOLE_H_
