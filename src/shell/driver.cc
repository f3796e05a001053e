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
#include "decoder/decoder_state.h"
#include "decoder/join.h"
#include "encoder/encode.h"
#include "encoder/encoder_state.h"
#include "encoder/prepare.h"
#include "shell/command_line.h"
#include "text/inputs.h"
#include "text/text_reader.h"
#include "text/text_state.h"

namespace qv27 {
namespace {

// Each job's own state, handed to the job by reference: static storage, too large for
// the stack. All of it starts as zeros, so that it is constant-initialized into .bss
// (no code builds it) and a run touches only the pages it fills.
EncoderState encoder_state;
DecoderState decoder_state;
// The text layer's, which the decode reads its text through.
TextState text_state;

// What a decode rebuilds, in the order of its first block: a file of the text, or a
// file joined from parts of the text. Four bytes each: a text of 9,999 versions of a
// name has as many.
struct DecodeItem {
  bool joined;
  uint16_t index;
};

std::vector<DecodeItem> DecodeItems(const DecoderState& decoder) {
  std::vector<DecodeItem> items;
  items.reserve(FileCount(decoder.found));
  std::vector<bool> listed(JoinedCount(decoder.joins), false);
  for (size_t i = 0; i < FileCount(decoder.found); ++i) {
    const std::optional<size_t> j = JoinedFileOf(decoder.joins, i);
    if (!j) {
      items.push_back({false, static_cast<uint16_t>(i)});
    } else if (!listed[*j]) {
      listed[*j] = true;
      items.push_back({true, static_cast<uint16_t>(*j)});
    }
  }
  return items;
}

void DecodeOne(DecoderState& decoder, const DecodeItem& item) {
  if (item.joined) {
    DecodeJoinedFile(decoder, item.index);
  } else {
    DecodeFile(decoder, item.index);
  }
}

// Decodes item k of several: its own report after a line naming it. An error ends
// this item only; the code it ends with is returned.
int DecodeOneOfSeveral(DecoderState& decoder, const DecodeItem& item, size_t k, size_t count) {
  ResetFileState();
  decoder.file = DecodedFile{};
  std::string line = k == 0 ? "\r\n\r\n" : "\r\n";
  line += " FILE " + std::to_string(k + 1) + " OF " + std::to_string(count) + " ---> ";
  line += item.joined ? JoinedTitle(decoder.joins, item.index) : OutputTitle(decoder, item.index);
  WriteText(line);
  State.SeveralFiles = true;
  int code = 0;
  try {
    DecodeOne(decoder, item);
    FinishFiles();
  } catch (const FileEnded& ended) {
    code = ended.code;
  }
  State.SeveralFiles = false;
  return code;
}

// The items of the text one after another; the run ends with the code of the first
// that failed, else 0.
[[noreturn]] void DecodeEveryItem(DecoderState& decoder, const std::vector<DecodeItem>& items) {
  const size_t count = items.size();
  int code = 0;
  size_t rebuilt = 0;
  for (size_t k = 0; k < count; ++k) {
    const int item_code = DecodeOneOfSeveral(decoder, items[k], k, count);
    if (item_code == 0 && State.OutputComplete) ++rebuilt;
    if (code == 0) code = item_code;
  }
  if (code == 0 && SplitMessageLeftOut(text_state)) code = static_cast<int>(ErrorCode::kBadHeader);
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
    StartEncoder(encoder_state);
    PrepareFiles(encoder_state, OpenInputFile());
    EncodeFile(encoder_state);
  } else {
    OpenInputs(text_state.inputs);
    DecoderState& decoder = decoder_state;
    HandText(decoder, text_state);
    decoder.file = DecodedFile{};
    ScanText(decoder);
    PlanJoins(decoder);
    const std::vector<DecodeItem> items = DecodeItems(decoder);
    if (items.size() > 1) DecodeEveryItem(decoder, items);
    DecodeOne(decoder, items.front());
  }
  FinishFiles();
  // A split message left out for a limit of its own: its blocks were never read.
  EndProgram(!State.EncodeMode && SplitMessageLeftOut(text_state)
                 ? static_cast<int>(ErrorCode::kBadHeader)
                 : 0);
}

const DecoderState& LastDecoderState() { return decoder_state; }

}  // namespace qv27
