/*
 * Frames each block's data lines: StartBlock copies the filled header template to TextPos, and
 * EndBlock copies the end marker there. The encoding loop writes the data lines between the two
 * calls. All positions and counters are shared through State.
 */
#include "encoder/block_writer.h"

#include <cstring>

#include "base/text.h"
#include "core/console.h"
#include "core/kernels.h"
#include "core/state.h"
#include "format/block.h"
#include "format/tables.h"

namespace qv27 {

void StartBlock() {
  if (State.RawPos + State.BytesDone + State.BlockBytes > State.DataSize) {
    int32_t rest = State.DataSize - (State.RawPos + State.BytesDone);
    // With 5 bytes left this gives (5 + 2) / 3 * 3 = 6, so the checksum below also covers the
    // padding behind the data, which must already be zero.
    State.BlockBytes = static_cast<uint16_t>((rest + 2) / 3 * 3);
  }
  // The block's payload starts at RawPos.
  SetCrcField(State.Texts.HeaderTemplate,
              BlockCrc({State.RawBuffer.data() + State.RawPos, State.BlockBytes}));
  ++State.BlockNumber;
  SetNumberField(State.Texts.HeaderTemplate, State.BlockNumber);
  std::memcpy(State.TextBuffer.data() + State.TextPos, State.Texts.HeaderTemplate.data(),
              kHeaderLength);
  if (!EncodingAPart()) WriteText(LongToText(State.BlockNumber, kProgressWidth));
  State.TextPos = static_cast<uint16_t>(State.TextPos + kHeaderLength);
  State.FrameChars += kHeaderLength;
  // The header counts as a row, so a full block has RowCount - 1 data lines.
  State.LinesInBlock = 1;
}

void EndBlock() {
  std::memcpy(State.TextBuffer.data() + State.TextPos, State.Texts.EndMarker.data(),
              kEndMarkerLength);
  State.TextPos = static_cast<uint16_t>(State.TextPos + kEndMarkerLength);
  State.FrameChars += kEndMarkerLength;
}

}  // namespace qv27
