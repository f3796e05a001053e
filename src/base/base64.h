// The base64 sweep: the lines of a base64 body decoded in one pass, the output gathered
// and passed on in large pieces. The characters of the alphabet make groups of four, an
// '=' ends the group at hand (two characters give one byte, three give two), and every
// other byte is passed over. The sweep stops before a line that starts with '-', '#',
// LF or CR, or with 'F' unless the first five bytes of it at hand show that it is no
// "From " line, and leaves those to the careful rules of the caller.
#ifndef QV27_BASE_BASE64_H_
#define QV27_BASE_BASE64_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_sink.h"

namespace qv27 {

// The value of each byte as a character of the base64 alphabet, kNotBase64 for the
// others.
inline constexpr uint8_t kNotBase64 = 0xFF;
inline constexpr std::array<uint8_t, 256> kBase64Value = [] {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kNotBase64;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return t;
}();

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
