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

// Looks at the head of the file that OpenInputFile opened (XxFileSize bytes): its width
// and its line ends.
void OpenSource();

// The file's own size: XxFileSize grows past it where the text goes on behind the file.
int64_t SourceSize();
// The text goes on behind the file by `bytes` more: XxFileSize counts them too.
void GrowText(int64_t bytes);

// count bytes of the source text from offset on into `into`.
void ReadSourceText(int64_t offset, uint8_t* into, size_t count);

}  // namespace qv27

#endif  // QV27_TEXT_SOURCE_TEXT_H_
