#include "text/source_text.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/finish.h"
#include "core/state.h"
#include "text/inputs.h"
#include "text/wide_text.h"

namespace qv27 {
namespace {

// In a text whose first kLineEndLook bytes hold CR but no LF, a CR alone ends a line
// (as old Mac mail programs wrote them): each CR that no LF follows is read as LF, so
// that the mail decoder finds the lines. CR LF stays as it is.
constexpr size_t kLineEndLook = 4096;

void ReadFileBytes(const SourceText& source, int64_t offset, uint8_t* into, size_t count) {
  if (source.several) {
    ReadInputs(*source.inputs, offset, into, count);
    return;
  }
  if (!Os().Seek(State.SourceFile, offset)) StopOnIoFailure(IoStep::kSeek, State.SourceName);
  if (!Os().Read(State.SourceFile, into, count)) StopOnIoFailure(IoStep::kRead, State.SourceName);
}

WideText WideTextOf(const uint8_t* head, size_t look) {
  auto starts = [&](std::initializer_list<uint8_t> mark) {
    return look >= mark.size() && std::equal(mark.begin(), mark.end(), head);
  };
  WideText w;
  if (starts({0xFF, 0xFE, 0, 0})) {
    w = {4, false, 4, 0};
  } else if (starts({0, 0, 0xFE, 0xFF})) {
    w = {4, true, 4, 0};
  } else if (starts({0xFF, 0xFE})) {
    w = {2, false, 2, 0};
  } else if (starts({0xFE, 0xFF})) {
    w = {2, true, 2, 0};
  } else {
    // The NULs of ASCII characters: which bytes of each unit hold them.
    auto zero_at = [&](size_t unit, size_t keep) {
      if (look < 2 * unit) return false;
      for (size_t i = 0; i < look; ++i) {
        if (i % unit != keep && head[i] != 0) return false;
      }
      return true;
    };
    if (zero_at(4, 0)) {
      w = {4, false, 0, 0};
    } else if (zero_at(4, 3)) {
      w = {4, true, 0, 0};
    } else if (zero_at(2, 0)) {
      w = {2, false, 0, 0};
    } else if (zero_at(2, 1)) {
      w = {2, true, 0, 0};
    }
  }
  if (w.unit > 1) w.length = (State.XxFileSize - w.lead) / static_cast<int64_t>(w.unit);
  return w;
}

// The text's characters at offset: the file's bytes, or those of its wide characters.
void ReadNarrow(const SourceText& source, int64_t offset, uint8_t* into, size_t count) {
  if (source.wide.unit == 1) {
    ReadFileBytes(source, offset, into, count);
    return;
  }
  constexpr size_t kChunk = 4096;
  uint8_t units[kChunk * 4];
  const size_t have = offset >= source.wide.length
                          ? 0
                          : static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count),
                                                                  source.wide.length - offset));
  for (size_t done = 0; done < have;) {
    const size_t n = std::min(kChunk, have - done);
    ReadFileBytes(source,
                  source.wide.lead + (offset + static_cast<int64_t>(done)) *
                                         static_cast<int64_t>(source.wide.unit),
                  units, n * source.wide.unit);
    for (size_t i = 0; i < n; ++i) {
      into[done + i] = NarrowCharacter(
          WideUnitCode(units + i * source.wide.unit, source.wide.unit, source.wide.big_endian));
    }
    done += n;
  }
  std::memset(into + have, 0, count - have);
}

}  // namespace

void OpenSource(SourceText& source, Inputs& inputs) {
  source.behind = 0;
  source.inputs = &inputs;
  source.several = ClaimInputs(inputs);
  const auto look = static_cast<size_t>(std::min<int64_t>(kLineEndLook, State.XxFileSize));
  uint8_t head[kLineEndLook];
  source.wide = WideText{};
  if (look > 0) {
    ReadFileBytes(source, 0, head, look);
    // The files of several are read as their bytes: a file's width cannot move the
    // next file's place in the text.
    if (!source.several) source.wide = WideTextOf(head, look);
    if (source.wide.unit > 1) ReadNarrow(source, 0, head, look);
  }
  source.cr_line_ends = look > 0 && std::memchr(head, '\r', look) != nullptr &&
                        std::memchr(head, '\n', look) == nullptr;
}

int64_t SourceSize(const SourceText& source) { return State.XxFileSize - source.behind; }

void GrowText(SourceText& source, int64_t bytes) {
  State.XxFileSize += bytes;
  source.behind += bytes;
}

// The file's bytes at offset, with the line ends the text is read with.
void ReadSourceText(const SourceText& source, int64_t offset, uint8_t* into, size_t count) {
  ReadNarrow(source, offset, into, count);
  if (!source.cr_line_ends || count == 0) return;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (into[i] == '\r' && into[i + 1] != '\n') into[i] = '\n';
  }
  if (into[count - 1] == '\r') {  // the file's next byte tells
    uint8_t next = 0;
    const int64_t end = offset + static_cast<int64_t>(count);
    if (end < SourceSize(source)) ReadNarrow(source, end, &next, 1);
    if (next != '\n') into[count - 1] = '\n';
  }
}

}  // namespace qv27
