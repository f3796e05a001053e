/*
 * Frames one block of text in TextBuffer: a header ahead of the encoded lines and an end marker
 * behind them. Both are copied in at text_pos, which EncodeChunk advances for the data in between,
 * and both count towards frame_chars, so that LineIsFull can leave framing out of its column
 * arithmetic.
 */
#include "encoder/block_writer.h"

#include <cstring>

#include "base/text.h"
#include "core/console.h"
#include "core/kernels.h"
#include "core/state.h"
#include "encoder/encoder_state.h"
#include "format/block.h"
#include "format/tables.h"

namespace qv27 {

void StartBlock(EncoderState& encoder) {
  ChunkText& chunk = encoder.chunk;
  if (State.RawPos + State.BytesDone + State.BlockBytes > State.DataSize) {
    int32_t rest = State.DataSize - (State.RawPos + State.BytesDone);
    // Rounds up to whole triplets: 5 bytes left give 6. The checksum then covers up to two bytes
    // behind the data, which EncodeFile zeroes beforehand.
    State.BlockBytes = static_cast<uint16_t>((rest + 2) / 3 * 3);
  }
  // The block's payload starts at RawPos.
  SetCrcField(State.Texts.HeaderTemplate,
              BlockCrc({State.RawBuffer.data() + State.RawPos, State.BlockBytes}));
  ++State.BlockNumber;
  SetNumberField(State.Texts.HeaderTemplate, State.BlockNumber);
  std::memcpy(State.TextBuffer.data() + chunk.text_pos, State.Texts.HeaderTemplate.data(),
              kHeaderLength);
  if (!EncodingAPart(encoder)) WriteText(LongToText(State.BlockNumber, kProgressWidth));
  chunk.text_pos = static_cast<uint16_t>(chunk.text_pos + kHeaderLength);
  chunk.frame_chars += kHeaderLength;
  chunk.lines_in_block = 1;
}

void EndBlock(ChunkText& chunk) {
  std::memcpy(State.TextBuffer.data() + chunk.text_pos, State.Texts.EndMarker.data(),
              kEndMarkerLength);
  chunk.text_pos = static_cast<uint16_t>(chunk.text_pos + kEndMarkerLength);
  chunk.frame_chars += kEndMarkerLength;
}

}  // namespace qv27
