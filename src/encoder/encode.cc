#include "encoder/encode.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/kernels.h"
#include "core/state.h"
#include "encoder/block_writer.h"
#include "format/block.h"
#include "format/codec.h"

namespace qv27 {
namespace {

void WriteOutput(const void* data, size_t count) {
  if (!Os().Write(State.OutputFile, data, count)) {
    StopOnIoFailure(IoStep::kWrite, State.OutputName);
  }
}

void PutLineEnd() {
  State.TextBuffer[State.TextPos] = '\r';
  State.TextBuffer[State.TextPos + 1] = '\n';
  State.TextPos = static_cast<uint16_t>(State.TextPos + 2);
  State.FrameChars += 2;
}

bool LineIsFull() { return (State.TextPos - State.FrameChars) % State.ColumnCount == 0; }

// Encodes the blocks of the chunk in RawBuffer, whole lines at a time; the text is
// the same as group by group, because every block starts on a fresh line and
// every line of a block but its last is full.
void EncodeChunk() {
  const size_t line_groups = State.ColumnCount / 4;
  for (;;) {
    StartBlock();
    size_t left = State.BlockBytes / 3;  // groups of the block not yet encoded
    while (left > 0) {
      const size_t groups = std::min(line_groups, left);
      EncodeGroups(State.RawBuffer.data() + State.RawPos, groups,
                   reinterpret_cast<char*>(State.TextBuffer.data() + State.TextPos));
      State.RawPos = static_cast<uint16_t>(State.RawPos + 3 * groups);
      State.TextPos = static_cast<uint16_t>(State.TextPos + 4 * groups);
      left -= groups;
      if (groups < line_groups) break;  // the short last line of the last block
      PutLineEnd();
      if (++State.LinesInBlock == State.RowCount) {
        EndBlock();
        State.LinesInBlock = 0;
        break;
      }
    }
    if (State.LinesInBlock != 0 || State.RawPos >= State.ChunkLength) return;
  }
}

}  // namespace

void EncodeFile() {
  WriteText("\r\n ENCODING BLOCK :\r\n");
  WriteOutput("\r\n\r\n", 4);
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
    // it (by the groups and the block checksum), and only the TextPos bytes placed in
    // TextBuffer are written: clearing the whole of both buffers is not needed.
    std::memset(State.RawBuffer.data() + State.ChunkLength, 0, 2);
    State.RawPos = 0;
    State.TextPos = 0;
    State.FrameChars = 0;
    EncodeChunk();
    State.BytesDone += State.ChunkLength;
    WriteOutput(State.TextBuffer.data(), State.TextPos);
  } while (State.BytesDone < State.DataSize);

  if (State.LinesInBlock != 0) {
    if (!LineIsFull()) WriteOutput("\r\n", 2);
    WriteOutput(State.Texts.EndMarker.data(), State.Texts.EndMarker.size());
  }
  if (!Os().Flush(State.OutputFile)) StopOnIoFailure(IoStep::kWrite, State.OutputName);
  State.OutputComplete = true;
}

}  // namespace qv27
