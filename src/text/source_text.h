// The source text: the XX block file's bytes as the text is read from them. A wide text
// (UTF-16 or UTF-32, by its byte-order mark or by the NULs of its first 4 KiB) reads as
// its characters, one byte each: those below 128 as they are, others as '_'; it is then
// shorter than the file and reads as 0 past its end. In a text whose first 4 KiB hold
// CR but no LF, each CR that no LF follows reads as LF, so that the lines of such mail
// are found as those of any other.
#ifndef QV27_TEXT_SOURCE_TEXT_H_
#define QV27_TEXT_SOURCE_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace qv27 {

struct Inputs;  // the inputs' part of the text layer's state

// Wide text (UTF-16 or UTF-32, as a Windows editor's "Unicode" writes it): told by
// its byte-order mark, or by a NUL in every other byte (or three in four) of its first
// 4 KiB. Its character at text offset t is the code unit at file offset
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
  bool cr_line_ends = false;  // a CR alone ends a line (see above)
  // The bytes of the text behind the file (split messages put together there).
  int64_t behind = 0;
  bool several = false;      // the text is read from several files (see inputs.h)
  Inputs* inputs = nullptr;  // those files, as OpenSource was handed them
  WideText wide;
};

// Looks at the head of the file that OpenInputFile opened (XxFileSize bytes): its width
// and its line ends. The text is read through inputs when they claim it.
void OpenSource(SourceText& source, Inputs& inputs);

// The file's own size: XxFileSize grows past it where the text goes on behind the file.
int64_t SourceSize(const SourceText& source);
// The text goes on behind the file by `bytes` more: XxFileSize counts them too.
void GrowText(SourceText& source, int64_t bytes);

// count bytes of the source text from offset on into `into`.
void ReadSourceText(const SourceText& source, int64_t offset, uint8_t* into, size_t count);

}  // namespace qv27

#endif  // QV27_TEXT_SOURCE_TEXT_H_
