#include "shell/text.h"

#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/cpu.h"
#include "shell/finish.h"
#include "shell/state.h"

namespace qv27 {

uint16_t ScanByte(const void* run, uint16_t count, uint8_t value) {
  const auto* bytes = static_cast<const uint8_t*>(run);
  for (uint16_t i = 0; i < count; ++i) {
    if (bytes[i] == value) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

uint16_t FindText(const void* run, uint16_t length, std::string_view pattern) {
  size_t m = pattern.size();
  if (m == 0 || m > length) return 0;
  const auto* bytes = static_cast<const char*>(run);
  for (size_t p = 0; p + m <= length; ++p) {
    if (std::memcmp(bytes + p, pattern.data(), m) == 0) return static_cast<uint16_t>(p + 1);
  }
  return 0;
}

namespace {

#if defined(__x86_64__) && defined(__SSE2__)
// The 16 starts from i on whose first and last bytes match: bit k for start i + k.
inline uint64_t PairMask(const char* text, size_t i, size_t last, __m128i first_byte,
                         __m128i last_byte) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + last));
  return static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpeq_epi8(a, first_byte), _mm_cmpeq_epi8(b, last_byte))));
}
#endif

// Where a pattern's first byte is common, it is still seldom followed by the
// pattern's last byte at the right distance: 64 starts from i on are tested on both
// bytes at once, and only the starts that pass are compared in full.
size_t FindByPairs(const char* text, size_t length, std::string_view pattern, size_t i) {
  const size_t m = pattern.size();
  const size_t starts = length - m + 1;
#if defined(__x86_64__) && defined(__SSE2__)
  const __m128i first_byte = _mm_set1_epi8(pattern[0]);
  const __m128i last_byte = _mm_set1_epi8(pattern[m - 1]);
  for (; i + 64 <= starts; i += 64) {
    uint64_t mask = PairMask(text, i, m - 1, first_byte, last_byte) |
                    PairMask(text, i + 16, m - 1, first_byte, last_byte) << 16 |
                    PairMask(text, i + 32, m - 1, first_byte, last_byte) << 32 |
                    PairMask(text, i + 48, m - 1, first_byte, last_byte) << 48;
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
      if (m == 2 || std::memcmp(text + at + 1, pattern.data() + 1, m - 2) == 0) return at + 1;
    }
  }
#endif
  for (; i < starts; ++i) {
    if (text[i] == pattern[0] && std::memcmp(text + i + 1, pattern.data() + 1, m - 1) == 0) {
      return i + 1;
    }
  }
  return 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QV27_WIDE __attribute__((target("avx2")))

// The 32 starts from i on whose first and last bytes match: bit k for start i + k.
QV27_WIDE inline uint64_t PairMaskWide(const char* text, size_t i, size_t last, __m256i first_byte,
                                       __m256i last_byte) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + last));
  return static_cast<uint32_t>(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(a, first_byte), _mm256_cmpeq_epi8(b, last_byte))));
}

// FindByPairs with 256-bit vectors.
QV27_WIDE size_t FindByPairsWide(const char* text, size_t length, std::string_view pattern,
                                 size_t i) {
  const size_t m = pattern.size();
  const size_t starts = length - m + 1;
  const __m256i first_byte = _mm256_set1_epi8(pattern[0]);
  const __m256i last_byte = _mm256_set1_epi8(pattern[m - 1]);
  for (; i + 64 <= starts; i += 64) {
    uint64_t mask = PairMaskWide(text, i, m - 1, first_byte, last_byte) |
                    PairMaskWide(text, i + 32, m - 1, first_byte, last_byte) << 32;
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(mask));
      if (m == 2 || std::memcmp(text + at + 1, pattern.data() + 1, m - 2) == 0) return at + 1;
    }
  }
  return FindByPairs(text, length, pattern, i);
}
#endif

}  // namespace

size_t FindPairedText(const void* run, size_t length, std::string_view pattern) {
  const size_t m = pattern.size();
  if (m == 0 || m > length) return 0;
  const auto* text = static_cast<const char*>(run);
  if (m == 1) return FindTextFast(run, length, pattern);
#if defined(__x86_64__) && defined(__GNUC__)
  if (Cpu().avx2) return FindByPairsWide(text, length, pattern, 0);
#endif
  return FindByPairs(text, length, pattern, 0);
}

size_t FindTextFast(const void* run, size_t length, std::string_view pattern) {
  const size_t m = pattern.size();
  if (m == 0 || m > length) return 0;
  const auto* text = static_cast<const char*>(run);
  const char* const end = text + length - m + 1;  // one past the last possible start
  // The first byte by memchr, the fastest scan the system has, while that byte stays
  // rare; once it has turned up more than about once a KiB, each call finds little,
  // and the pair filter takes the rest.
  size_t misses = 0;
  for (const char* p = text; p < end;) {
    p = static_cast<const char*>(std::memchr(p, pattern[0], static_cast<size_t>(end - p)));
    if (p == nullptr) return 0;
    // The last byte first: most near misses differ there, and the test costs no call.
    if (p[m - 1] == pattern[m - 1] && std::memcmp(p + 1, pattern.data() + 1, m - 1) == 0) {
      return static_cast<size_t>(p - text) + 1;
    }
    ++p;
    if (m >= 2 && ++misses > 4 + static_cast<size_t>(p - text) / 4096) {
      const auto from = static_cast<size_t>(p - text);
#if defined(__x86_64__) && defined(__GNUC__)
      if (Cpu().avx2) return FindByPairsWide(text, length, pattern, from);
#endif
      return FindByPairs(text, length, pattern, from);
    }
  }
  return 0;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Up to eight significant hex digits and nothing else, as 32 bits; none when the
// digits are missing, too many or not hex.
std::optional<uint32_t> ReadHexDigits(std::string_view digits) {
  // 32 bits hold eight hex digits; leading zeros do not count.
  constexpr int kMostHexDigits = 8;
  if (digits.empty()) return std::nullopt;
  uint32_t magnitude = 0;
  int significant = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    if (magnitude != 0 || d != 0) ++significant;
    if (significant > kMostHexDigits) return std::nullopt;
    magnitude = (magnitude << 4) | static_cast<uint32_t>(d);
  }
  return magnitude;
}

// Decimal digits and nothing else, at most the largest long; none otherwise.
std::optional<uint32_t> ReadDecimalDigits(std::string_view digits) {
  constexpr uint64_t kLargestLong = INT32_MAX;
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > kLargestLong) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

int32_t TextToLong(const char* chars, uint8_t count) {
  std::string_view text(chars, count);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return kNotANumber;
  const std::optional<uint32_t> magnitude =
      text.front() == '$' ? ReadHexDigits(text.substr(1)) : ReadDecimalDigits(text);
  if (!magnitude) return kNotANumber;
  // A hex text's 32 bits are the long's bits; the sign negates them.
  return static_cast<int32_t>(negative ? 0U - *magnitude : *magnitude);
}

std::string LongToText(int32_t value, uint8_t width) {
  if (width > 12) width = 12;
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ReplaceChar(std::string_view text, char old_char, char new_char) {
  std::string out(text);
  if (old_char == new_char) return out;
  for (char& c : out) {
    if (c == old_char) c = new_char;
  }
  return out;
}

std::string_view LeafName(std::string_view name) {
  size_t cut = name.find_last_of("/\\:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

void WriteText(std::string_view text) {
  if (State.ConsoleLost) return;
  Platform& os = Os();
  if (!os.WriteConsole(text)) {
    // The output file is the product and the console only its report: the job goes on.
    State.ConsoleLost = true;
    os.WriteErrorLine("qv27: standard output: " + os.LastError() + "; going on without progress");
  }
}

bool KeyWaiting() { return Os().KeyWaiting(); }

int ReadKeyRaw() { return Os().ReadKeyRaw(); }

bool AskYesNo() {
  while (KeyWaiting()) {
    if (ReadKeyRaw() < 0) return false;
  }
  for (;;) {
    int key = ReadKeyRaw();
    if (key < 0) return false;
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if (key == 'Y') return true;
    if (key == 'N') return false;
  }
}

}  // namespace qv27
