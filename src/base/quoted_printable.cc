#include "base/quoted_printable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "base/text.h"

namespace qv27 {

bool LineMayOpenHeaderBlock(const uint8_t* line, size_t count) {
  if (count == 0) return true;
  if (!MayOpenHeaderBlock(line[0])) return false;
  for (const std::string_view name : kHeaderRunNames) {
    const size_t n = std::min(count, name.size());
    if (!SameIgnoringCase(std::string_view(reinterpret_cast<const char*>(line), n),
                          std::string_view(name.data(), n))) {
      continue;
    }
    if (n < name.size()) return true;  // too little at hand
    size_t i = n;
    while (i < count && IsBlank(line[i])) ++i;
    if (i == count || line[i] == ':') return true;
  }
  return false;
}

namespace {

// True when the line at `line` (count bytes of it at hand) stops the sweep.
bool LineStops(const uint8_t* line, size_t count, uint8_t dash) {
  if (line[0] == 'F') return count < 5 || std::memcmp(line, "From ", 5) == 0;
  if (line[0] == '\n' || line[0] == '\r') {
    // An empty line: a look unless the line after it is at hand and opens no header
    // block. A CR that no LF follows starts no empty line.
    if (line[0] == '\r' && count >= 2 && line[1] != '\n') return false;
    const size_t after = line[0] == '\n' ? 1 : 2;
    return count <= after || LineMayOpenHeaderBlock(line + after, count - after);
  }
  return line[0] == dash;
}

// Copies run[0, count) to `to` up to its first '=' or LF and returns how many bytes
// that is, all of them when there is none.
size_t CopyToEqualsOrLineEndPortable(const uint8_t* run, size_t count, uint8_t* to) {
  size_t j = 0;
  for (; j < count && run[j] != '=' && run[j] != '\n'; ++j) to[j] = run[j];
  return j;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same 16 bytes at a time. May write up to 16 bytes past what it copies.
size_t CopyToEqualsOrLineEndSse2(const uint8_t* run, size_t count, uint8_t* to) {
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i line_end = _mm_set1_epi8('\n');
  size_t j = 0;
  for (; j + 16 <= count; j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + j));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + j), v);
    const int mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, equals), _mm_cmpeq_epi8(v, line_end)));
    if (mask != 0) return j + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  return j + CopyToEqualsOrLineEndPortable(run + j, count - j, to + j);
}
#endif

// The sweep looks at the text 64 bytes at a time: bit k of a window's mask is set where
// byte k is '=', or a line end before a line that needs a look (one that starts with
// 'F', or with `dash`, or an empty one). Other line ends are bytes like any other. The byte after
// the window must be readable.
constexpr size_t kWindow = 64;

uint64_t FindStopsPortable(const uint8_t* window, uint8_t dash) {
  uint64_t mask = 0;
  for (size_t k = 0; k < kWindow; ++k) {
    const uint8_t next = window[k + 1];
    const bool looked_at =
        window[k] == '\n' && (next == 'F' || next == dash || next == '\n' || next == '\r');
    mask |= static_cast<uint64_t>(window[k] == '=' || looked_at) << k;
  }
  return mask;
}

#if defined(__x86_64__) && defined(__GNUC__)
uint64_t FindStopsSse2(const uint8_t* window, uint8_t dash) {
  const __m128i equals = _mm_set1_epi8('='), line_end = _mm_set1_epi8('\n');
  const __m128i f = _mm_set1_epi8('F'), other = _mm_set1_epi8(static_cast<char>(dash));
  const __m128i cr = _mm_set1_epi8('\r');
  uint64_t mask = 0;
  for (size_t k = 0; k < kWindow; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + k));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + k + 1));
    const __m128i empty = _mm_or_si128(_mm_cmpeq_epi8(next, line_end), _mm_cmpeq_epi8(next, cr));
    const __m128i looked_at = _mm_and_si128(
        _mm_cmpeq_epi8(v, line_end),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, f), _mm_cmpeq_epi8(next, other)), empty));
    const int bits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, equals), looked_at));
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(bits)) << k;
  }
  return mask;
}

__attribute__((target("avx2"))) uint64_t FindStopsAvx2(const uint8_t* window, uint8_t dash) {
  const __m256i equals = _mm256_set1_epi8('='), line_end = _mm256_set1_epi8('\n');
  const __m256i f = _mm256_set1_epi8('F'), other = _mm256_set1_epi8(static_cast<char>(dash));
  const __m256i cr = _mm256_set1_epi8('\r');
  uint64_t mask = 0;
  for (size_t k = 0; k < kWindow; k += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + k));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + k + 1));
    const __m256i empty =
        _mm256_or_si256(_mm256_cmpeq_epi8(next, line_end), _mm256_cmpeq_epi8(next, cr));
    const __m256i looked_at = _mm256_and_si256(
        _mm256_cmpeq_epi8(v, line_end),
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(next, f), _mm256_cmpeq_epi8(next, other)),
                        empty));
    const auto bits = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, equals), looked_at)));
    mask |= static_cast<uint64_t>(bits) << k;
  }
  return mask;
}
#endif

// Copies count bytes, at most 64, as one or two pieces of 32: may read and write up
// to 32 bytes past them.
void CopyOverreaching(const uint8_t* from, size_t count, uint8_t* to) {
  std::memcpy(to, from, 32);
  if (count > 32) std::memcpy(to + 32, from + 32, 32);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same in single 32-byte moves.
__attribute__((target("avx2"))) void CopyOverreachingAvx2(const uint8_t* from, size_t count,
                                                          uint8_t* to) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
  if (count > 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32)));
  }
}
#endif

constexpr uint8_t kNotHex = 0xFF;

constexpr std::array<uint8_t, 256> MakeHexTable() {
  std::array<uint8_t, 256> t{};
  for (size_t c = 0; c < 256; ++c) {
    const int v = HexDigitValue(static_cast<char>(c));
    t[c] = v < 0 ? kNotHex : static_cast<uint8_t>(v);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kHex = MakeHexTable();

using FindStops = uint64_t (*)(const uint8_t*, uint8_t);
using CopyWindow = void (*)(const uint8_t*, size_t, uint8_t*);
using CopyRun = size_t (*)(const uint8_t*, size_t, uint8_t*);

// One sweep: the text, where its output goes, and the output gathered before it is
// passed on: in the sink's own room when it offers enough, else in a buffer here.
class Sweep {
 public:
  Sweep(const uint8_t* data, size_t count, uint8_t dash, ByteSink* out, bool* line_start)
      : data_(data), count_(count), dash_(dash), out_(out), line_start_(line_start) {}

  template <FindStops kFindStops, CopyWindow kCopy, CopyRun kCopyRun>
  [[gnu::always_inline]] inline size_t Run() {
    Stage();  // nothing yet: only the room
    size_t i = 0;
    if (Windows<kFindStops, kCopy>(&i)) Tail<kCopyRun>(&i);
    Put(bytes_, length_);
    return i;
  }

 private:
  static constexpr size_t kOwnSize = 8192;

  void Put(const uint8_t* data, size_t count) {
    if (out_ != nullptr && count != 0) out_->Put(data, count);
  }

  // Passes on what is staged and stages anew.
  void Stage() {
    Put(bytes_, length_);
    length_ = 0;
    // The sink's room saves a copy, when it is large enough to be worth the asking.
    constexpr size_t kLeast = 2048;
    size_t room = 0;
    uint8_t* place = out_ != nullptr ? out_->Room(&room) : nullptr;
    if (place != nullptr && room >= kLeast) {
      bytes_ = place;
      size_ = room;
    } else {
      bytes_ = own_;
      size_ = kOwnSize;
    }
  }

  // A line end or a soft line break has just been passed, and the next line starts at
  // line (count bytes of it at hand): false when that line needs a look.
  bool StartLine(const uint8_t* line, size_t count) {
    *line_start_ = true;
    if (LineStops(line, count, dash_)) return false;
    *line_start_ = false;
    return true;
  }

  // One stop of a window at data[*at] ('=', or LF before a line that may need a look;
  // the eight bytes after it readable): an escape, a soft line break or that line end,
  // its byte (if any) written at *out; false when the careful rules must take over.
  bool TakeWindowStop(uint8_t** out, size_t* at) {
    const uint8_t* data = data_;
    size_t i = *at;
    bool going_on = true;
    if (data[i] == '\n') {
      *(*out)++ = '\n';
      ++i;
      going_on = StartLine(data + i, count_ - i);
    } else if (data[i + 1] == '\n' || (data[i + 1] == '\r' && data[i + 2] == '\n')) {
      i += data[i + 1] == '\n' ? 2 : 3;  // a soft line break
      going_on = StartLine(data + i, count_ - i);
    } else {
      const uint8_t high = kHex[data[i + 1]], low = kHex[data[i + 2]];
      going_on = (high | low) != kNotHex;  // any other '=': the careful rules
      if (going_on) {
        *(*out)++ = static_cast<uint8_t>(high << 4 | low);
        i += 3;
        // Escapes come in runs (every byte of a UTF-8 character is one): the next one
        // is taken here, without going back to the window's mask.
        const uint8_t next_high = kHex[data[i + 1]], next_low = kHex[data[i + 2]];
        if (data[i] == '=' && (next_high | next_low) != kNotHex) {
          *(*out)++ = static_cast<uint8_t>(next_high << 4 | next_low);
          i += 3;
        }
      }
    }
    *at = i;
    return going_on;
  }

  // Whole 64-byte windows while enough text is left. Moves *at on and is false once
  // the careful rules must take over.
  template <FindStops kFindStops, CopyWindow kCopy>
  [[gnu::always_inline]] inline bool Windows(size_t* at) {
    // A window's copies read at most 32 bytes past it (a run that starts in its first
    // half reads 64 bytes, one in its second half 32), and its last stop looks at most
    // eight bytes past it (a soft line break and the next line's first five bytes), so
    // whole windows are swept while this much text is left.
    constexpr size_t kWindowRoom = kWindow + 32;
    const uint8_t* data = data_;
    const size_t count = count_;
    size_t i = *at;
    // The output's end is kept apart from the staging: a byte written through a
    // pointer could be its length, which would then be reloaded after every stop.
    uint8_t* out = bytes_ + length_;
    // A window adds at most its bytes and two escapes cut by its end (a pair taken at
    // once), and its copies write 32 bytes past that: the staging keeps room for both.
    const uint8_t* full = bytes_ + size_ - kWindow - 2;
    const uint8_t dash = dash_;
    bool going_on = true;
    while (going_on && count - i >= kWindowRoom) {
      if (out > full) {
        length_ = static_cast<size_t>(out - bytes_);
        Stage();
        out = bytes_;
        full = bytes_ + size_ - kWindow - 2;
      }
      const size_t window = i;
      uint64_t stops = kFindStops(data + window, dash);
      while (going_on) {
        const size_t end =
            stops != 0 ? window + static_cast<size_t>(__builtin_ctzll(stops)) : window + kWindow;
        kCopy(data + i, end - i, out);
        out += end - i;
        i = end;
        if (stops == 0) break;
        going_on = TakeWindowStop(&out, &i);
        if (!going_on || i - window >= kWindow) break;
        stops &= ~uint64_t{0} << (i - window);
      }
    }
    length_ = static_cast<size_t>(out - bytes_);
    *at = i;
    return going_on;
  }

  // The rest, up to 1 KiB at a time.
  template <CopyRun kCopyRun>
  void Tail(size_t* at) {
    constexpr size_t kReach = 1024;
    const uint8_t* data = data_;
    const size_t count = count_;
    size_t i = *at;
    while (i < count) {
      if (length_ + kReach + 2 > size_) Stage();
      const size_t limit = std::min(count, i + kReach);
      const size_t j = i + kCopyRun(data + i, limit - i, bytes_ + length_);
      length_ += j - i;
      i = j;
      if (i == limit) continue;
      size_t line_start = 0;  // where the next line starts, once this one has ended
      if (data[i] == '\n') {
        bytes_[length_++] = '\n';
        line_start = i + 1;
      } else if (i + 1 < count && data[i + 1] == '\n') {
        line_start = i + 2;  // a soft line break
      } else if (i + 2 < count && data[i + 1] == '\r' && data[i + 2] == '\n') {
        line_start = i + 3;
      } else if (i + 2 < count && (kHex[data[i + 1]] | kHex[data[i + 2]]) != kNotHex) {
        bytes_[length_++] = static_cast<uint8_t>(kHex[data[i + 1]] << 4 | kHex[data[i + 2]]);
        i += 3;
        continue;
      } else {
        break;  // any other '=': the careful rules
      }
      i = line_start;
      if (i == count) {
        *line_start_ = true;
        break;
      }
      if (!StartLine(data + i, count - i)) break;
    }
    *at = i;
  }

  const uint8_t* data_;
  size_t count_;
  uint8_t dash_;
  ByteSink* out_;
  bool* line_start_;
  uint8_t* bytes_ = own_;
  size_t size_ = kOwnSize;  // bytes_ may take size_ bytes and 32 more
  size_t length_ = 0;
  uint8_t own_[kOwnSize + 32];  // a window's copies may write 32 bytes past its end
};

}  // namespace

size_t QpSweepPortable(const uint8_t* data, size_t count, uint8_t dash, ByteSink* out,
                       bool* line_start) {
  return Sweep(data, count, dash, out, line_start)
      .Run<FindStopsPortable, CopyOverreaching, CopyToEqualsOrLineEndPortable>();
}

#if defined(__x86_64__) && defined(__GNUC__)
size_t QpSweepSse2(const uint8_t* data, size_t count, uint8_t dash, ByteSink* out,
                   bool* line_start) {
  return Sweep(data, count, dash, out, line_start)
      .Run<FindStopsSse2, CopyOverreaching, CopyToEqualsOrLineEndSse2>();
}

// The whole sweep built for AVX2: the stop search inline, the copies in 32-byte moves.
__attribute__((target("avx2,bmi"))) size_t QpSweepAvx2(const uint8_t* data, size_t count,
                                                       uint8_t dash, ByteSink* out,
                                                       bool* line_start) {
  return Sweep(data, count, dash, out, line_start)
      .Run<FindStopsAvx2, CopyOverreachingAvx2, CopyToEqualsOrLineEndSse2>();
}
#endif

size_t QpSweepReference(const uint8_t* data, size_t count, uint8_t dash, ByteSink* out,
                        bool* line_start) {
  std::basic_string<uint8_t> decoded;
  size_t i = 0;
  while (i < count) {
    const uint8_t c = data[i];
    size_t next_line = 0;  // where the next line starts, once this one has ended
    if (c == '\n') {
      decoded += c;
      next_line = i + 1;
    } else if (c != '=') {
      decoded += c;
      ++i;
      continue;
    } else if (i + 1 < count && data[i + 1] == '\n') {
      next_line = i + 2;
    } else if (i + 2 < count && data[i + 1] == '\r' && data[i + 2] == '\n') {
      next_line = i + 3;
    } else if (i + 2 < count && HexDigitValue(static_cast<char>(data[i + 1])) >= 0 &&
               HexDigitValue(static_cast<char>(data[i + 2])) >= 0) {
      decoded += static_cast<uint8_t>(HexDigitValue(static_cast<char>(data[i + 1])) << 4 |
                                      HexDigitValue(static_cast<char>(data[i + 2])));
      i += 3;
      continue;
    } else {
      break;
    }
    i = next_line;
    if (i == count || LineStops(data + i, count - i, dash)) {
      *line_start = true;
      break;
    }
    *line_start = false;
  }
  if (out != nullptr && !decoded.empty()) out->Put(decoded.data(), decoded.size());
  return i;
}

}  // namespace qv27
