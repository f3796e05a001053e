// Byte and text searches: the plain forms that give the answer by definition and the
// fast forms that give the same answer. Positions are 1-based; 0 means not found.
#ifndef QV27_BASE_SEARCH_H_
#define QV27_BASE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv27 {

// Position of the first byte equal to value among the first count bytes.
uint16_t ScanByte(const void* run, uint16_t count, uint8_t value);
// Position of the first occurrence of pattern lying wholly in the first length bytes;
// every start is tried in order, comparing byte for byte.
uint16_t FindText(const void* run, uint16_t length, std::string_view pattern);
// The same answer as FindText for runs of any length, found with a fast search: the
// first byte by memchr while it stays rare, then a filter on the first and last bytes.
// One form per instruction set; the kernel table picks one.
size_t FindTextFastPortable(const void* run, size_t length, std::string_view pattern);
// The same again for a pattern whose first byte is common (a line end, say), where a
// search for that byte alone would stop every few dozen bytes: both its first and
// last bytes are looked for at once from the start.
size_t FindPairedTextPortable(const void* run, size_t length, std::string_view pattern);
// Plain text as the mail decoder reads it: the position of the first LF among the
// first length bytes that comes before a line to look at: one that starts with 'F',
// or an empty line (LF, or CR LF) before a line that may open a header block as far
// as the run shows (LineMayOpenHeaderBlock), or a CR that ends the run. The plain form
// tries every LF in order.
size_t FindPlainLineStart(const void* run, size_t length);
size_t FindPlainLineStartPortable(const void* run, size_t length);
#if defined(__x86_64__) && defined(__GNUC__)
size_t FindTextFastSse2(const void* run, size_t length, std::string_view pattern);
size_t FindPairedTextSse2(const void* run, size_t length, std::string_view pattern);
size_t FindTextFastAvx2(const void* run, size_t length, std::string_view pattern);
size_t FindPairedTextAvx2(const void* run, size_t length, std::string_view pattern);
size_t FindPlainLineStartSse2(const void* run, size_t length);
size_t FindPlainLineStartAvx2(const void* run, size_t length);
#endif
#if defined(__wasm_simd128__)
size_t FindTextFastSimd128(const void* run, size_t length, std::string_view pattern);
size_t FindPairedTextSimd128(const void* run, size_t length, std::string_view pattern);
size_t FindPlainLineStartSimd128(const void* run, size_t length);
#endif

}  // namespace qv27

#endif  // QV27_BASE_SEARCH_H_
