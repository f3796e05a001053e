#include "core/state.h"

#include <memory>

namespace qv27 {

ProgramState State;

namespace {
Platform* current_platform = nullptr;
}  // namespace

// Built again in place: assigning a fresh state would first build all 44 KB of it on
// the stack and then copy it over, touching every page twice.
void ResetState() {
  std::destroy_at(&State);
  std::construct_at(&State);
}

void ResetFileState() {
  static_cast<OutputState&>(State) = OutputState{};
  ResetFileProgress();
}

void ResetFileProgress() { static_cast<FileProgress&>(State) = FileProgress{}; }

Platform& Os() { return *current_platform; }

void UsePlatform(Platform* platform) { current_platform = platform; }

}  // namespace qv27
