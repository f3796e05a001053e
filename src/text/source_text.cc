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

// Wide text (UTF-16 or UTF-32, as a Windows editor's "Unicode" writes it): told by
// its byte-order mark, or by a NUL in every other byte (or three in four) of its first
// kLineEndLook bytes. Its character at text offset t is the code unit at file offset
// lead + t * unit: below 128 that byte, any other '_' (outside the alphabet). The text
// is shorter than the file, and reads as 0 past its end.
struct WideText {
  size_t unit = 1;  // 1 for a text of bytes
  bool big_endian = false;
  int64_t lead = 0;    // the byte-order mark's bytes
  int64_t length = 0;  // characters
};

// How the text is read from the file, as OpenSource found it.
struct SourceText {
  bool cr_line_ends = false;  // see kLineEndLook
  // The bytes of the text behind the file (split messages put together there).
  int64_t behind = 0;
  bool several = false;  // the text is read from several files (see inputs.h)
  WideText wide;
};
SourceText source;

void ReadFileBytes(int64_t offset, uint8_t* into, size_t count) {
  if (source.several) {
    ReadInputs(offset, into, count);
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
void ReadNarrow(int64_t offset, uint8_t* into, size_t count) {
  if (source.wide.unit == 1) {
    ReadFileBytes(offset, into, count);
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
    ReadFileBytes(source.wide.lead + (offset + static_cast<int64_t>(done)) *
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

void OpenSource() {
  source.behind = 0;
  source.several = ClaimInputs();
  const auto look = static_cast<size_t>(std::min<int64_t>(kLineEndLook, State.XxFileSize));
  uint8_t head[kLineEndLook];
  source.wide = WideText{};
  if (look > 0) {
    ReadFileBytes(0, head, look);
    // The files of several are read as their bytes: a file's width cannot move the
    // next file's place in the text.
    if (!source.several) source.wide = WideTextOf(head, look);
    if (source.wide.unit > 1) ReadNarrow(0, head, look);
  }
  source.cr_line_ends = look > 0 && std::memchr(head, '\r', look) != nullptr &&
                        std::memchr(head, '\n', look) == nullptr;
}

int64_t SourceSize() { return State.XxFileSize - source.behind; }

void GrowText(int64_t bytes) {
  State.XxFileSize += bytes;
  source.behind += bytes;
}

// The file's bytes at offset, with the line ends the text is read with.
void ReadSourceText(int64_t offset, uint8_t* into, size_t count) {
  ReadNarrow(offset, into, count);
  if (!source.cr_line_ends || count == 0) return;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (into[i] == '\r' && into[i + 1] != '\n') into[i] = '\n';
  }
  if (into[count - 1] == '\r') {  // the file's next byte tells
    uint8_t next = 0;
    const int64_t end = offset + static_cast<int64_t>(count);
    if (end < SourceSize()) ReadNarrow(end, &next, 1);
    if (next != '\n') into[count - 1] = '\n';
  }
}

}  // namespace qv27
