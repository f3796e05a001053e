#include "shell/driver.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/finish.h"
#include "core/input.h"
#include "core/kernels.h"
#include "core/state.h"
#include "decoder/block_sets.h"
#include "decoder/decode.h"
#include "decoder/join.h"
#include "encoder/encode.h"
#include "encoder/prepare.h"
#include "shell/command_line.h"
#include "text/inputs.h"
#include "text/text_reader.h"

namespace qv27 {
namespace {

// What a decode rebuilds, in the order of its first block: a file of the text, or a
// file joined from parts of the text. Four bytes each: a text of 9,999 versions of a
// name has as many.
struct DecodeItem {
  bool joined;
  uint16_t index;
};

std::vector<DecodeItem> DecodeItems() {
  std::vector<DecodeItem> items;
  items.reserve(FileCount());
  std::vector<bool> listed(JoinedCount(), false);
  for (size_t i = 0; i < FileCount(); ++i) {
    const std::optional<size_t> j = JoinedFileOf(i);
    if (!j) {
      items.push_back({false, static_cast<uint16_t>(i)});
    } else if (!listed[*j]) {
      listed[*j] = true;
      items.push_back({true, static_cast<uint16_t>(*j)});
    }
  }
  return items;
}

void DecodeOne(const DecodeItem& item) {
  if (item.joined) {
    DecodeJoinedFile(item.index);
  } else {
    DecodeFile(item.index);
  }
}

// Decodes item k of several: its own report after a line naming it. An error ends
// this item only; the code it ends with is returned.
int DecodeOneOfSeveral(const DecodeItem& item, size_t k, size_t count) {
  ResetFileState();
  std::string line = k == 0 ? "\r\n\r\n" : "\r\n";
  line += " FILE " + std::to_string(k + 1) + " OF " + std::to_string(count) + " ---> ";
  line += item.joined ? JoinedTitle(item.index) : OutputTitle(item.index);
  WriteText(line);
  State.SeveralFiles = true;
  int code = 0;
  try {
    DecodeOne(item);
    FinishFiles();
  } catch (const FileEnded& ended) {
    code = ended.code;
  }
  State.SeveralFiles = false;
  return code;
}

// The items of the text one after another; the run ends with the code of the first
// that failed, else 0.
[[noreturn]] void DecodeEveryItem(const std::vector<DecodeItem>& items) {
  const size_t count = items.size();
  int code = 0;
  size_t rebuilt = 0;
  for (size_t k = 0; k < count; ++k) {
    const int item_code = DecodeOneOfSeveral(items[k], k, count);
    if (item_code == 0 && State.OutputComplete) ++rebuilt;
    if (code == 0) code = item_code;
  }
  if (code == 0 && SplitMessageLeftOut()) code = static_cast<int>(ErrorCode::kBadHeader);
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
  if (State.EncodeMode) {
    PrepareFiles(OpenInputFile());
    EncodeFile();
  } else {
    OpenInputs();
    ScanText();
    PlanJoins();
    const std::vector<DecodeItem> items = DecodeItems();
    if (items.size() > 1) DecodeEveryItem(items);
    DecodeOne(items.front());
  }
  FinishFiles();
  // A split message left out for a limit of its own: its blocks were never read.
  EndProgram(!State.EncodeMode && SplitMessageLeftOut() ? static_cast<int>(ErrorCode::kBadHeader)
                                                        : 0);
}

}  // namespace qv27
