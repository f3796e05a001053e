/*
 * Keeps the run's shared state and platform; UsePlatform must come before any Os call.
 */
#include "shell/state.h"

namespace qv27 {

ProgramState State;

namespace {
Platform* current_platform = nullptr;
}  // namespace

void ResetState() { State = ProgramState(); }

Platform& Os() { return *current_platform; }

void UsePlatform(Platform* platform) { current_platform = platform; }

}  // namespace qv27
