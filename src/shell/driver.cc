#include "shell/driver.h"

#include "core/finish.h"
#include "core/input.h"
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
  const int64_t size = OpenInputFile();
  if (State.EncodeMode) {
    PrepareFiles(size);
    EncodeFile();
  } else {
    DecodeFile();
  }
  FinishFiles();
  EndProgram(0);
}

}  // namespace qv27
