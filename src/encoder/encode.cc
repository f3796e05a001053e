#include "encoder/encode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/finish.h"
#include "core/kernels.h"
#include "core/output.h"
#include "core/state.h"
#include "encoder/block_writer.h"
#include "encoder/encoder_state.h"
#include "encoder/record_block.h"
#include "format/block.h"
#include "format/codec.h"
#include "format/recovery.h"

namespace qv27 {
namespace {

void PutLineEnd(ChunkText& chunk) {
  State.TextBuffer[chunk.text_pos] = '\r';
  State.TextBuffer[chunk.text_pos + 1] = '\n';
  chunk.text_pos = static_cast<uint16_t>(chunk.text_pos + 2);
  chunk.frame_chars += 2;
}

bool LineIsFull(const ChunkText& chunk) {
  return (chunk.text_pos - chunk.frame_chars) % State.ColumnCount == 0;
}

// Encodes the blocks of the chunk in RawBuffer, whole lines at a time; the text is
// the same as group by group, because every block starts on a fresh line and
// every line of a block but its last is full.
void EncodeChunk(EncoderState& encoder) {
  ChunkText& chunk = encoder.chunk;
  const size_t line_groups = State.ColumnCount / 4;
  for (;;) {
    StartBlock(encoder);
    size_t left = State.BlockBytes / 3;  // groups of the block not yet encoded
    while (left > 0) {
      const size_t groups = std::min(line_groups, left);
      EncodeGroups(State.RawBuffer.data() + State.RawPos, groups,
                   reinterpret_cast<char*>(State.TextBuffer.data() + chunk.text_pos));
      State.RawPos = static_cast<uint16_t>(State.RawPos + 3 * groups);
      chunk.text_pos = static_cast<uint16_t>(chunk.text_pos + 4 * groups);
      left -= groups;
      if (groups < line_groups) break;  // the short last line of the last block
      PutLineEnd(chunk);
      if (++chunk.lines_in_block == State.RowCount) {
        EndBlock(chunk);
        chunk.lines_in_block = 0;
        break;
      }
    }
    if (chunk.lines_in_block != 0 || State.RawPos >= State.ChunkLength) return;
  }
}

// Adds the data blocks of the chunk in RawBuffer to the recovery sums, block by block; a chunk
// starts at a block's start, and its last block may be short (the rest counts as zeros).
void AddChunkToRecovery(EncoderState& encoder) {
  const uint16_t block_bytes = static_cast<uint16_t>(State.BlockChars / 4 * 3);
  for (uint32_t at = 0; at < State.ChunkLength; at += block_bytes) {
    const int number = static_cast<int>((State.BytesDone + at) / block_bytes + 1);
    const size_t count = std::min<size_t>(block_bytes, State.ChunkLength - at);
    std::array<uint8_t, kMaxRecoveryBlocks> factor{};
    std::array<uint8_t*, kMaxRecoveryBlocks> rows{};
    for (int j = 1; j <= State.RecoveryCount; ++j) {
      factor[j - 1] = RecoveryCoefficient(j, number);
      rows[j - 1] = encoder.recovery_sums[j - 1].data();
    }
    MultiplyAddRows(factor.data(), rows.data(), State.RecoveryCount, State.RawBuffer.data() + at,
                    count);
  }
}

// Writes the recovery blocks after the data blocks: each a header with the
// recovery identifier, its number and the recovery total, the checksum of its own
// payload, RowCount - 1 full lines and the end marker (a block's full text; no chunk
// text waits in TextBuffer by then).
void WriteRecoveryBlocks(const EncoderState& encoder) {
  const uint16_t block_bytes = static_cast<uint16_t>(State.BlockChars / 4 * 3);
  const size_t line_groups = State.ColumnCount / 4;
  HeaderLine header = State.Texts.HeaderTemplate;
  std::copy(kRecoveryTail.begin(), kRecoveryTail.end(), header.begin() + 1);
  SetTotalField(header, State.RecoveryCount);
  for (uint16_t j = 1; j <= State.RecoveryCount; ++j) {
    const uint8_t* payload = encoder.recovery_sums[j - 1].data();
    SetCrcField(header, BlockCrc({payload, block_bytes}));
    SetNumberField(header, j);
    if (!EncodingAPart(encoder)) WriteText("  R" + std::to_string(j));
    WriteFramedBlock(header, payload, (State.RowCount - 1) * line_groups);
  }
}

}  // namespace

void EncodeFile(EncoderState& encoder) {
  ChunkText& chunk = encoder.chunk;
  for (uint16_t j = 0; j < State.RecoveryCount; ++j) encoder.recovery_sums[j].fill(0);
  if (!EncodingAPart(encoder)) WriteText("\r\n ENCODING BLOCK :\r\n");
  WriteOutput("\r\n\r\n", 4);
  if (encoder.record) WriteRecordBlock(*encoder.record);
  do {
    int32_t left = State.DataSize - State.BytesDone;
    State.ChunkLength =
        left < kChunkBudget
            ? static_cast<uint16_t>(left)
            : static_cast<uint16_t>(kChunkBudget / State.BlockBytes * State.BlockBytes);
    if (!Os().Read(State.SourceFile, State.RawBuffer.data(), State.ChunkLength)) {
      StopOnIoFailure(IoStep::kRead, State.SourceName);
    }
    // Only the up to two bytes that complete the chunk's last triplet are read behind
    // it (by the groups and the block checksum), and only the text_pos bytes placed in
    // TextBuffer are written: clearing the whole of both buffers is not needed.
    std::memset(State.RawBuffer.data() + State.ChunkLength, 0, 2);
    State.RawPos = 0;
    chunk.text_pos = 0;
    chunk.frame_chars = 0;
    if (State.RecoveryCount != 0) AddChunkToRecovery(encoder);
    EncodeChunk(encoder);
    State.BytesDone += State.ChunkLength;
    WriteOutput(State.TextBuffer.data(), chunk.text_pos);
  } while (State.BytesDone < State.DataSize);

  if (chunk.lines_in_block != 0) {
    if (!LineIsFull(chunk)) WriteOutput("\r\n", 2);
    WriteOutput(State.Texts.EndMarker.data(), State.Texts.EndMarker.size());
  }
  if (State.RecoveryCount != 0) WriteRecoveryBlocks(encoder);
  if (encoder.record) WriteRecordBlock(*encoder.record);
  FlushOutput();
  State.OutputComplete = true;
}

}  // namespace qv27
