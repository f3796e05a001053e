// HTML bodies read as their text: a tag and what it stands for, and the character a
// character reference names.
#ifndef QV27_TEXT_HTML_TEXT_H_
#define QV27_TEXT_HTML_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace qv27 {

// A tag at text[0] ('<'): a letter, '/' or '!' behind it and its '>' on the same line
// within 256 bytes. Its length, 0 for none; *ends_line for a tag that ends a
// block of text.
size_t TagLength(const uint8_t* text, size_t count, bool* ends_line);

// The longest character reference taken, '&' and ';' included.
inline constexpr size_t kMaxReference = 10;

// The character an HTML character reference at text[0] ('&') names, when it is a
// numeric one or a named one of a printable ASCII character (or of the no-break
// space, read as a blank); -1 for none. *length is the reference's bytes.
int CharacterReference(const uint8_t* text, size_t count, size_t* length);

}  // namespace qv27

#endif  // QV27_TEXT_HTML_TEXT_H_
