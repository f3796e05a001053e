#include "shell/driver.h"

#include "core/finish.h"
#include "core/kernels.h"
#include "core/state.h"
#include "decoder/decode.h"
#include "encoder/encode.h"
#include "encoder/prepare.h"
#include "shell/command_line.h"

namespace qv27 {

void RunProgram(Platform& platform) {
  UsePlatform(&platform);
  ResetState();
  UseRequestedCpuLevel();
  ParseCommandLine();
  PrepareFiles();
  if (State.EncodeMode) {
    EncodeFile();
  } else {
    DecodeFile();
  }
  FinishFiles();
  EndProgram(0);
}

}  // namespace qv27
