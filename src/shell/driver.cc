#include "shell/driver.h"

#include "decoder/decode.h"
#include "encoder/encode.h"
#include "encoder/prepare.h"
#include "shell/command_line.h"
#include "shell/finish.h"
#include "shell/state.h"

namespace qv27 {

void RunProgram(Platform& platform) {
  UsePlatform(&platform);
  ResetState();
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
