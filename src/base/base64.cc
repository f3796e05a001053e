#include "base/base64.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qv27 {
namespace {

// True when the line at `line` (count bytes of it at hand) stops the sweep.
bool LineStops(const uint8_t* line, size_t count) {
  switch (line[0]) {
    case '-':
    case '#':
    case '\n':
    case '\r':
      return true;
    case 'F':
      return count < 5 || std::memcmp(line, "From ", 5) == 0;
    default:
      return false;
  }
}

// Decodes the leading run of whole groups of alphabet characters of in[0, count) to
// out, which takes room bytes and 32 more, going on behind the line ends whose next
// line the sweep goes on with; returns the characters taken, *produced the bytes.
using RunDecoder = size_t (*)(const uint8_t* in, size_t count, uint8_t* out, size_t room,
                              size_t* produced);

size_t NoRun(const uint8_t* /*in*/, size_t /*count*/, uint8_t* /*out*/, size_t /*room*/,
             size_t* produced) {
  *produced = 0;
  return 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Where the line behind the line end (LF or CR LF) at in[i] starts, when the sweep goes
// on with it; else i.
inline size_t PastLineEnd(const uint8_t* in, size_t i, size_t count) {
  size_t j = i;
  if (j < count && in[j] == '\r') ++j;
  if (j >= count || in[j] != '\n') return i;
  ++j;
  return j == count || LineStops(in + j, count - j) ? i : j;
}

// Only the low four bits of an index count (0x2F keeps bit 7 clear as well).
__attribute__((target("ssse3"))) inline __m128i HighNibbles(__m128i text) {
  return _mm_and_si128(_mm_srli_epi32(text, 4), _mm_set1_epi8(0x2F));
}

// A bit for each of the sixteen characters of text that lies outside the alphabet: a
// byte is in it when its two nibbles' classes share no bit.
__attribute__((target("ssse3"))) inline unsigned OutsideAlphabet(__m128i text) {
  const __m128i low_classes = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i high_classes = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i low = _mm_and_si128(text, _mm_set1_epi8(0x2F));
  const __m128i clash = _mm_and_si128(_mm_shuffle_epi8(low_classes, low),
                                      _mm_shuffle_epi8(high_classes, HighNibbles(text)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(clash, _mm_setzero_si128())) ^
                               0xFFFF);
}

// Sixteen characters to twelve bytes (stored as sixteen), false when any of them is
// outside the alphabet. The high nibble (and '/') gives what to add to make a
// character's value.
__attribute__((target("ssse3"))) inline bool DecodeSixteen(const uint8_t* in, uint8_t* out) {
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  if (OutsideAlphabet(text) != 0) return false;
  const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i high = HighNibbles(text);
  const __m128i slash = _mm_cmpeq_epi8(text, _mm_set1_epi8('/'));
  const __m128i values = _mm_add_epi8(text, _mm_shuffle_epi8(shifts, _mm_add_epi8(slash, high)));
  // Pairs of six bits to twelve, pairs of twelve to 24, then the three bytes of each.
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
  const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  const __m128i bytes = _mm_shuffle_epi8(
      groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  return true;
}

// The same for 32 characters to 24 bytes (stored as 32).
__attribute__((target("avx2"))) inline bool DecodeThirtyTwo(const uint8_t* in, uint8_t* out) {
  const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i low_mask = _mm256_set1_epi8(0x2F);
  const __m256i low_classes =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A));
  const __m256i high_classes =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10));
  const __m256i shifts = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), low_mask);
  const __m256i low = _mm256_and_si256(text, low_mask);
  if (_mm256_testz_si256(_mm256_shuffle_epi8(low_classes, low),
                         _mm256_shuffle_epi8(high_classes, high)) == 0) {
    return false;
  }
  const __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
  const __m256i values =
      _mm256_add_epi8(text, _mm256_shuffle_epi8(shifts, _mm256_add_epi8(slash, high)));
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i lanes =
      _mm256_shuffle_epi8(groups, _mm256_broadcastsi128_si256(_mm_setr_epi8(
                                      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)));
  const __m256i bytes =
      _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  return true;
}

// The leading whole groups of alphabet characters of in[0, 16) (0 to 4 of them) to
// their bytes at out (stored as sixteen): the characters of a line's end behind its
// last whole vector. Returns the characters taken.
__attribute__((target("ssse3"))) inline size_t DecodeGroupsOfSixteen(const uint8_t* in,
                                                                     uint8_t* out) {
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const unsigned outside = OutsideAlphabet(text);
  const size_t chars =
      (outside == 0 ? 16 : static_cast<size_t>(__builtin_ctz(outside))) & ~size_t{3};
  if (chars == 0) return 0;
  // The characters behind the groups read as 'A', whose value is 0.
  const __m128i behind =
      _mm_cmpgt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                     _mm_set1_epi8(static_cast<char>(chars - 1)));
  uint8_t groups[16];
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(groups),
      _mm_or_si128(_mm_andnot_si128(behind, text), _mm_and_si128(behind, _mm_set1_epi8('A'))));
  DecodeSixteen(groups, out);
  return chars;
}

// The run's characters from in[i] on, sixteen or fewer at a time: the end of a line.
__attribute__((target("ssse3"))) inline size_t RunEndSsse3(const uint8_t* in, size_t i,
                                                           size_t count, uint8_t* out, size_t* o,
                                                           size_t room) {
  while (count - i >= 16 && *o + 12 <= room) {
    const size_t took = DecodeGroupsOfSixteen(in + i, out + *o);
    i += took;
    *o += took / 4 * 3;
    if (took < 16) break;
  }
  return i;
}

__attribute__((target("ssse3"))) size_t RunSsse3(const uint8_t* in, size_t count, uint8_t* out,
                                                 size_t room, size_t* produced) {
  size_t i = 0, o = 0;
  for (;;) {
    i = RunEndSsse3(in, i, count, out, &o, room);
    const size_t next = PastLineEnd(in, i, count);
    if (next == i) break;
    i = next;
  }
  *produced = o;
  return i;
}

__attribute__((target("avx2"))) size_t RunAvx2(const uint8_t* in, size_t count, uint8_t* out,
                                               size_t room, size_t* produced) {
  size_t i = 0, o = 0;
  for (;;) {
    while (count - i >= 32 && o + 24 <= room && DecodeThirtyTwo(in + i, out + o)) {
      i += 32;
      o += 24;
    }
    i = RunEndSsse3(in, i, count, out, &o, room);
    const size_t next = PastLineEnd(in, i, count);
    if (next == i) break;
    i = next;
  }
  *produced = o;
  return i;
}
#endif

// Where the decoded bytes gather before they are passed on: in the sink's own room when
// it offers enough, else in a buffer here.
class Staging {
 public:
  explicit Staging(ByteSink* out) : out_(out) { Stage(); }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Passes on what is staged and stages anew.
  void Stage() {
    Flush();
    constexpr size_t kLeast = 2048;
    size_t room = 0;
    uint8_t* place = out_ != nullptr ? out_->Room(&room) : nullptr;
    if (place != nullptr && room >= kLeast) {
      bytes = place;
      size = room;
    } else {
      bytes = own_;
      size = kOwnSize;
    }
  }
  void Flush() {
    if (out_ != nullptr && length != 0) out_->Put(bytes, length);
    length = 0;
  }

  uint8_t* bytes = nullptr;
  size_t size = 0;  // bytes may take size bytes and 32 more
  size_t length = 0;

 private:
  static constexpr size_t kOwnSize = 8192;
  ByteSink* out_;
  uint8_t own_[kOwnSize + 32];
};

// Padding ends the group at hand: two characters carry one byte, three carry two.
// Returns where the output goes on.
[[gnu::always_inline]] inline uint8_t* TakePadding(Base64Group group, uint8_t* out) {
  if (group.chars == 2) *out++ = static_cast<uint8_t>(group.bits >> 4);
  if (group.chars == 3) {
    *out++ = static_cast<uint8_t>(group.bits >> 10);
    *out++ = static_cast<uint8_t>(group.bits >> 2);
  }
  return out;
}

template <RunDecoder kRun>
[[gnu::always_inline]] inline size_t Sweep(const uint8_t* data, size_t count, Base64Group* group,
                                           ByteSink* out, bool* line_start) {
  // A byte at a time this far between looks for a run, whose room leaves that much
  // output free in the staging.
  constexpr size_t kStep = 64;
  Staging staging(out);
  uint32_t bits = group->bits;
  uint32_t chars = group->chars;
  size_t i = 0;
  while (i < count) {
    if (staging.length + 2 * kStep > staging.size) staging.Stage();
    if (chars == 0) {
      size_t produced = 0;
      i += kRun(data + i, count - i, staging.bytes + staging.length,
                staging.size - staging.length - kStep, &produced);
      staging.length += produced;
    }
    const size_t limit = std::min(count, i + kStep);
    uint8_t* o = staging.bytes + staging.length;
    bool line_end = false;
    while (i < limit) {
      const uint8_t c = data[i++];
      const uint8_t v = kBase64Value[c];
      if (v != kNotBase64) {
        bits = bits << 6 | v;
        if (++chars == 4) {
          o[0] = static_cast<uint8_t>(bits >> 16);
          o[1] = static_cast<uint8_t>(bits >> 8);
          o[2] = static_cast<uint8_t>(bits);
          o += 3;
          bits = 0;
          chars = 0;
        }
      } else if (c == '=') {
        o = TakePadding({bits, chars}, o);
        bits = 0;
        chars = 0;
      } else if (c == '\n') {
        line_end = true;
        break;
      }
    }
    staging.length = static_cast<size_t>(o - staging.bytes);
    if (line_end && (i == count || LineStops(data + i, count - i))) {
      *line_start = true;
      break;
    }
  }
  staging.Flush();
  group->bits = bits;
  group->chars = chars;
  return i;
}

}  // namespace

size_t Base64SweepPortable(const uint8_t* data, size_t count, Base64Group* group, ByteSink* out,
                           bool* line_start) {
  return Sweep<NoRun>(data, count, group, out, line_start);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("ssse3"))) size_t Base64SweepSsse3(const uint8_t* data, size_t count,
                                                         Base64Group* group, ByteSink* out,
                                                         bool* line_start) {
  return Sweep<RunSsse3>(data, count, group, out, line_start);
}

__attribute__((target("avx2"))) size_t Base64SweepAvx2(const uint8_t* data, size_t count,
                                                       Base64Group* group, ByteSink* out,
                                                       bool* line_start) {
  return Sweep<RunAvx2>(data, count, group, out, line_start);
}
#endif

}  // namespace qv27
