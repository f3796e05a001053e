/*
 * Runs the whole program on an in-memory platform, turning the exception that ends a run into its
 * exit code, and prepares encoding runs from a name, bytes and options.
 */
#include "support/in_process.h"

#include "core/state.h"
#include "shell/driver.h"

namespace qv27 {

int RunInProcess(FakePlatform& platform) {
  try {
    RunProgram(platform);
  } catch (const ExitCalled& exit) {
    return exit.code;
  }
}

std::string EncodeRun::Output() const {
  auto it = fake.files.find(output_name);
  return it == fake.files.end() ? "" : it->second.data;
}

EncodeRun EncodeInProcess(const std::string& name, const std::string& data, uint32_t stamp,
                          const std::vector<std::string>& options) {
  EncodeRun run;
  run.fake.words = {"E", name};
  run.fake.words.insert(run.fake.words.end(), options.begin(), options.end());
  run.fake.AddFile(name, data, stamp);
  run.code = RunInProcess(run.fake);
  // The name is read from the program's shared State, so it must be copied before another run
  // changes it.
  run.output_name = State.OutputName;
  return run;
}

}  // namespace qv27
