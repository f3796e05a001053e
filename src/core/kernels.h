// The kernel table: the form of each inner loop (the XX codec, the block checksum, the
// file's CRC-32, the text searches, the quoted-printable and base64 sweeps) that the run uses,
// chosen once from the processor's features or a lower level that QV27_CPU asks for.
#ifndef QV27_CORE_KERNELS_H_
#define QV27_CORE_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/quoted_printable.h"

namespace qv27 {

// The instruction-set levels, lowest first: each level's forms may use the
// instructions of the levels below it. WebAssembly's 128-bit vectors stand above the
// portable forms on their own: no x86 level is there.
enum class CpuLevel : uint8_t { kPortable, kSse2, kSsse3, kAvx2, kSimd128 };

struct KernelTable {
  CpuLevel level;
  void (*encode_groups)(const uint8_t* in, size_t groups, char* out);
  bool (*decode_block_text)(const uint8_t* text, size_t* pos, size_t end, uint32_t chars,
                            uint8_t* out, size_t* out_len);
  uint16_t (*crc_update)(uint16_t crc, const uint8_t* data, size_t count);
  size_t (*find_text)(const void* run, size_t length, std::string_view pattern);
  size_t (*find_paired_text)(const void* run, size_t length, std::string_view pattern);
  size_t (*find_plain_line_start)(const void* run, size_t length);
  QpSweepFunction qp_sweep;
  Base64SweepFunction base64_sweep;
  void (*multiply_add)(uint8_t c, const uint8_t* src, uint8_t* dst, size_t count);
  void (*multiply_add_rows)(const uint8_t* c, uint8_t* const* dst, int n, const uint8_t* src,
                            size_t count);
  uint32_t (*crc32_update)(uint32_t crc, const uint8_t* data, size_t count);
};

// The table in use: until UseCpuLevel, the one of the processor's own level.
const KernelTable& Kernels();
// The highest level the processor runs.
CpuLevel DetectedLevel();
// The table of level, lowered to the detected level.
KernelTable KernelsFor(CpuLevel level);
// Makes the table of level (lowered to the detected one) the one in use.
void UseCpuLevel(CpuLevel level);

// The level's name as QV27_CPU spells it: "portable", "sse2", "ssse3", "avx2", "simd128".
std::string_view LevelName(CpuLevel level);
// The level a QV27_CPU value names; none for any other text.
std::optional<CpuLevel> LevelNamed(std::string_view name);

// Uses the level that QV27_CPU names, when it is set. A value that names no level, or a
// level above the detected one, gives the detected level and one line on standard
// error.
void UseRequestedCpuLevel();

// The kernels in use, under the names the callers know them by.
inline void EncodeGroups(const uint8_t* in, size_t groups, char* out) {
  Kernels().encode_groups(in, groups, out);
}
inline bool DecodeBlockText(const uint8_t* text, size_t* pos, size_t end, uint32_t chars,
                            uint8_t* out, size_t* out_len) {
  return Kernels().decode_block_text(text, pos, end, chars, out, out_len);
}
inline uint16_t CrcUpdate(uint16_t crc, const uint8_t* data, size_t count) {
  return Kernels().crc_update(crc, data, count);
}
inline size_t FindTextFast(const void* run, size_t length, std::string_view pattern) {
  return Kernels().find_text(run, length, pattern);
}
inline size_t FindPairedText(const void* run, size_t length, std::string_view pattern) {
  return Kernels().find_paired_text(run, length, pattern);
}
// The first LF before a line that plain text stops at (see FindPlainLineStart).
inline size_t FindPlainLineStartFast(const void* run, size_t length) {
  return Kernels().find_plain_line_start(run, length);
}
// dst[p] ^= c * src[p] in GF(2^8): the recovery blocks' one kernel.
inline void MultiplyAdd(uint8_t c, const uint8_t* src, uint8_t* dst, size_t count) {
  Kernels().multiply_add(c, src, dst, count);
}
// dst[k][p] ^= c[k] * src[p] for the n rows k: one data block into several recovery
// blocks' sums, read once.
inline void MultiplyAddRows(const uint8_t* c, uint8_t* const* dst, int n, const uint8_t* src,
                            size_t count) {
  Kernels().multiply_add_rows(c, dst, n, src, count);
}
// The CRC-32 of a whole file (a record's), fed in pieces.
inline uint32_t FileCrcUpdate(uint32_t crc, const uint8_t* data, size_t count) {
  return Kernels().crc32_update(crc, data, count);
}
// The checksum of a block's payload.
inline uint16_t BlockCrc(std::span<const uint8_t> payload) {
  return CrcUpdate(0, payload.data(), payload.size());
}

}  // namespace qv27

#endif  // QV27_CORE_KERNELS_H_
