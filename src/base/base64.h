// The base64 sweep: the lines of a base64 body decoded in one pass, the output gathered
// and passed on in large pieces. The characters of the alphabet make groups of four, an
// '=' ends the group at hand (two characters give one byte, three give two), and every
// other byte is passed over. The sweep stops before a line that starts with '-', '#',
// LF or CR, or with 'F' unless the first five bytes of it at hand show that it is no
// "From " line, and leaves those to the careful rules of the caller.
#ifndef QV27_BASE_BASE64_H_
#define QV27_BASE_BASE64_H_

#include <cstddef>
#include <cstdint>

#include "base/byte_sink.h"

namespace qv27 {

// The group being read: the bits of its first characters and how many there are (0 to
// 3).
struct Base64Group {
  uint32_t bits = 0;
  uint32_t chars = 0;
};

// Sweeps data[0, count), which starts inside a line, writing the decoded bytes to out
// (nothing when out is null), and returns the bytes taken. *line_start, false on entry,
// is true afterwards where the sweep ended at the start of a line (after the last
// byte, or before a line it stops at).
using Base64SweepFunction = size_t (*)(const uint8_t* data, size_t count, Base64Group* group,
                                       ByteSink* out, bool* line_start);

// The portable form, a byte at a time, is the reference; the others decode runs of
// whole groups of the alphabet 16 or 32 characters at a time (the kernel table picks
// one).
size_t Base64SweepPortable(const uint8_t* data, size_t count, Base64Group* group, ByteSink* out,
                           bool* line_start);
#if defined(__x86_64__) && defined(__GNUC__)
size_t Base64SweepSsse3(const uint8_t* data, size_t count, Base64Group* group, ByteSink* out,
                        bool* line_start);
size_t Base64SweepAvx2(const uint8_t* data, size_t count, Base64Group* group, ByteSink* out,
                       bool* line_start);
#endif

}  // namespace qv27

#endif  // QV27_BASE_BASE64_H_
