// The text the decoder reads: the XX block file as the user gave it, or, when it holds
// mail whose bodies are sent quoted-printable or base64, that text with those bodies
// decoded. In a text whose first 4 KiB hold CR but no LF, each CR that no LF follows
// reads as LF: the lines of such mail are found as those of any other. A wide text
// (UTF-16 or UTF-32, by its byte-order mark or by the NULs of its first 4 KiB) is read
// as its characters, one byte each: those below 128 as they are, others as '_'; the
// text is then shorter than the file and reads as 0 past its end. Messages split
// into message/partial fragments whose fragments are all in the file are put together
// behind it once the decoding first reaches the file's end (once more for each further
// distinct copy of a fragment number, copies that read the same counting once): from
// then on XxFileSize
// counts their bytes too, and the text goes on with them, read from the file at each
// fragment's place. The scan and the decoding passes read the text through ReadText
// only.
#ifndef QV27_TEXT_TEXT_READER_H_
#define QV27_TEXT_TEXT_READER_H_

#include <cstddef>
#include <cstdint>

#include "text/text_points.h"

namespace qv27 {

struct TextState;  // the text layer's state

// The most bytes of the text one read of the scan takes: the decoder's recent saved
// states reach further back than that behind the decoding.
inline constexpr size_t kScanPieceLimit = size_t{128} * 1024;

// Starts reading the XX block file that OpenInputFile opened (XxFileSize bytes).
void OpenText(TextState& text);

// Puts count bytes of the text from offset on into `into`; offset + count must not
// pass XxFileSize (which a read that reaches the file's end may make larger). Decoding
// only ever shortens a text: the bytes past the end of a decoded text read as 0, which
// no header and no data holds.
//
// Reading a plain text costs one look at the bytes read for "From " lines and for
// header blocks after empty lines. From the first encoded body on, the text is
// decoded as it is read, with no copy of it kept: a read that goes on where the last
// one ended costs only its own decoding. Any
// other read is right too, and re-decodes from the nearest decoder state saved
// before it: the decoding saves one every few KiB (the last of them reach a few
// hundred KiB behind where decoding last went), one is kept for each point saved by
// SaveTextPoint, and at worst there is the one at the first encoded body. So the scan
// reads the text in order, saving a point wherever it will come back to, and a load
// at such a point decodes only the few KiB before it, in whatever order they come.
void ReadText(TextState& text, int64_t offset, uint8_t* into, size_t count);

// Whether the text read so far holds a multipart nested deeper than the mail decoder
// follows (TextNestingLimit multiparts): the parts inside it were read as they stand,
// not decoded.
bool TextNestsTooDeep(const TextState& text);
size_t TextNestingLimit();

// True once a split message was left out for a limit of its own (its fragments, the
// length of its id, the distinct copies of one of its numbers), which standard error
// was told: a run that otherwise succeeds ends with error 10's code.
bool SplitMessageLeftOut(const TextState& text);

// Saves in `point` (below kTextPoints, see text_points.h; an earlier point saved there
// is replaced) what a later read at offset needs, offset lying within the last piece
// read (or behind it by at most that piece's length).
void SaveTextPoint(TextState& text, size_t point, int64_t offset);

}  // namespace qv27

#endif  // QV27_TEXT_TEXT_READER_H_
