#include "support/in_process.h"

#include "shell/driver.h"

namespace qv27 {

int RunInProcess(FakePlatform& platform) {
  try {
    RunProgram(platform);
  } catch (const ExitCalled& exit) {
    return exit.code;
  }
}

}  // namespace qv27
