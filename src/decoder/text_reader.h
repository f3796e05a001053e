// The text the decoder reads: the XX block file as the user gave it, or, when it holds
// mail whose bodies are sent quoted-printable or base64, that text with those bodies
// decoded. The scan and the decoding passes read the text through ReadText only.
#ifndef QV27_DECODER_TEXT_READER_H_
#define QV27_DECODER_TEXT_READER_H_

#include <cstddef>
#include <cstdint>

namespace qv27 {

// Starts reading the XX block file that PrepareFiles opened (XxFileSize bytes).
void OpenText();

// Puts count bytes of the text from offset on into `into`; offset + count must not
// pass XxFileSize. Any offsets in any order. Decoding only ever shortens a text: the
// bytes past the end of a decoded text read as 0, which no header and no data holds.
//
// Reading a plain text costs one look for "From " lines at the bytes read. Once a
// read meets the first encoded body, the rest of the file is decoded into a temporary
// file in the current directory, which the clean-up removes.
void ReadText(int64_t offset, uint8_t* into, size_t count);

}  // namespace qv27

#endif  // QV27_DECODER_TEXT_READER_H_
