// Typographers' punctuation undone: smart punctuation (pandoc, word processors) turns
// "--" into an en dash and "---" into an em dash, which a text then carries in UTF-8,
// in Windows-1252 or as HTML character references.
#ifndef QV27_TEXT_TYPOGRAPHY_H_
#define QV27_TEXT_TYPOGRAPHY_H_

#include <cstddef>
#include <cstdint>

namespace qv27 {

// The dash that text[0, count) starts with, in any of its forms: U+2013 or U+2014 in
// UTF-8, Windows-1252 0x96 or 0x97, "&ndash;" or "&mdash;" or a numeric reference to
// either. Its length in bytes, 0 for none; *hyphens is the hyphens it stands for (2 for
// an en dash, 3 for an em dash).
size_t TypographicDash(const uint8_t* text, size_t count, size_t* hyphens);

// True when the byte may start such a dash: what a search for them looks for.
constexpr bool MayStartDash(uint8_t c) { return c == 0xE2 || c == 0x96 || c == 0x97 || c == '&'; }

}  // namespace qv27

#endif  // QV27_TEXT_TYPOGRAPHY_H_
