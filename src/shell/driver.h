// The program: one fixed sequence from the command line to the clean-up.
#ifndef QV27_SHELL_DRIVER_H_
#define QV27_SHELL_DRIVER_H_

#include "decoder/decoder_state.h"
#include "platform/platform.h"

namespace qv27 {

// Runs the program on platform; ends through platform.Exit, never returns.
[[noreturn]] void RunProgram(Platform& platform);

// The decoder's state as the last run left it, for the checks of a whole run (the
// decode fuzz target's).
const DecoderState& LastDecoderState();

}  // namespace qv27

#endif  // QV27_SHELL_DRIVER_H_
