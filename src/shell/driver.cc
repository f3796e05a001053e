#include "shell/driver.h"

#include <string>

#include "core/console.h"
#include "core/finish.h"
#include "core/input.h"
#include "core/kernels.h"
#include "core/state.h"
#include "decoder/block_sets.h"
#include "decoder/decode.h"
#include "encoder/encode.h"
#include "encoder/prepare.h"
#include "shell/command_line.h"

namespace qv27 {
namespace {

// Decodes file i of several: its own report after a line naming it. An error ends
// this file only; the code it ends with is returned.
int DecodeOneOfSeveral(size_t i, size_t count) {
  ResetFileState();
  std::string line = i == 0 ? "\r\n\r\n" : "\r\n";
  line += " FILE " + std::to_string(i + 1) + " OF " + std::to_string(count) + " ---> ";
  line += FileTitle(i);
  WriteText(line);
  State.SeveralFiles = true;
  int code = 0;
  try {
    DecodeFile(i);
    FinishFiles();
  } catch (const FileEnded& ended) {
    code = ended.code;
  }
  State.SeveralFiles = false;
  return code;
}

// The files of the text one after another, in the order of their first header; the
// run ends with the code of the first that failed, else 0.
[[noreturn]] void DecodeEveryFile() {
  const size_t count = FileCount();
  int code = 0;
  size_t rebuilt = 0;
  for (size_t i = 0; i < count; ++i) {
    const int file_code = DecodeOneOfSeveral(i, count);
    if (file_code == 0 && State.OutputComplete) ++rebuilt;
    if (code == 0) code = file_code;
  }
  WriteText("\r\n FILES REBUILT = " + std::to_string(rebuilt) + " OF " + std::to_string(count));
  FinishFiles();
  EndProgram(code);
}

}  // namespace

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
    ScanText();
    if (FileCount() > 1) DecodeEveryFile();
    DecodeFile(0);
  }
  FinishFiles();
  EndProgram(0);
}

}  // namespace qv27
