/*
 * Picks, for the processor at hand, the set of routines that do the encoding, decoding, checksums,
 * searches and recovery arithmetic, and holds it in one table shared by the program. The table
 * starts at the detected level on first use; an environment variable can lower that level but not
 * raise it. Each set is built from portable routines, which the steps up to the chosen level then
 * replace.
 */
#include "core/kernels.h"

#include <array>

#include "base/search.h"
#include "base/text.h"
#include "core/console.h"
#include "core/state.h"
#include "format/codec.h"
#include "format/crc.h"
#include "format/record.h"
#include "format/recovery.h"
#include "format/safe_name.h"
#include "platform/cpu.h"

namespace qv27 {
namespace {

// Indexed by the numeric value of CpuLevel and searched to turn a name back into one, so the order
// must match the enum.
constexpr std::array<std::string_view, 5> kLevelNames = {"portable", "sse2", "ssse3", "avx2",
                                                         "simd128"};
#if defined(__wasm_simd128__)
constexpr std::string_view kLevelList = "portable, simd128";
#elif defined(__wasm__)
constexpr std::string_view kLevelList = "portable";
#else
constexpr std::string_view kLevelList = "portable, sse2, ssse3, avx2";
#endif

// A function-local static, so detection runs on the first call and not during static
// initialization.
KernelTable& Table() {
  static KernelTable table = KernelsFor(DetectedLevel());
  return table;
}

}  // namespace

CpuLevel DetectedLevel() {
#if defined(__x86_64__) && defined(__GNUC__)
  const CpuFeatures& has = Cpu();
  // AVX2 counts only together with SSSE3, because the AVX2 table is built on top of the SSSE3
  // step.
  if (has.avx2 && has.ssse3) return CpuLevel::kAvx2;
  if (has.ssse3) return CpuLevel::kSsse3;
  return CpuLevel::kSse2;  // every x86-64 processor has SSE2
#elif defined(__wasm_simd128__)
  // A module built with the vectors loads only where the browser has them.
  return CpuLevel::kSimd128;
#else
  return CpuLevel::kPortable;
#endif
}

KernelTable KernelsFor(CpuLevel level) {
  // A level above the detected one is lowered here, so no caller can install instructions the
  // processor lacks; the table's own level field holds the lowered value.
  if (level > DetectedLevel()) level = DetectedLevel();
  // The initializers are positional and must follow the member order of KernelTable.
  KernelTable t{level,
                EncodeGroupsPortable,
                DecodeBlockTextPortable,
                CrcUpdateSliced,
                FindTextFastPortable,
                FindPairedTextPortable,
                FindPlainLineStartPortable,
                QpSweepPortable,
                Base64SweepPortable,
                MultiplyAddPortable,
                MultiplyAddRowsPortable,
                Crc32Update};
#if defined(__x86_64__) && defined(__GNUC__)
  // The steps accumulate: at SSSE3 the searches stay those of SSE2, and at AVX2 the checksums stay
  // those chosen in the SSSE3 step.
  if (level >= CpuLevel::kSse2) {
    t.find_text = FindTextFastSse2;
    t.find_paired_text = FindPairedTextSse2;
    t.find_plain_line_start = FindPlainLineStartSse2;
    t.qp_sweep = QpSweepSse2;
  }
  if (level >= CpuLevel::kSsse3) {
    t.encode_groups = EncodeGroupsSsse3;
    t.decode_block_text = DecodeBlockTextSsse3;
    t.multiply_add = MultiplyAddSsse3;
    t.multiply_add_rows = MultiplyAddRowsSsse3;
    t.base64_sweep = Base64SweepSsse3;
    // The folding checksum also needs the carry-less multiplication of its own flag.
    if (Cpu().pclmul) {
      t.crc_update = CrcUpdateCarryless;
      t.crc32_update = Crc32UpdateCarryless;
    }
  }
  if (level >= CpuLevel::kAvx2) {
    t.encode_groups = EncodeGroupsAvx2;
    t.decode_block_text = DecodeBlockTextAvx2;
    t.multiply_add = MultiplyAddAvx2;
    t.multiply_add_rows = MultiplyAddRowsAvx2;
    t.find_text = FindTextFastAvx2;
    t.find_paired_text = FindPairedTextAvx2;
    t.find_plain_line_start = FindPlainLineStartAvx2;
    t.qp_sweep = QpSweepAvx2;
    t.base64_sweep = Base64SweepAvx2;
  }
#endif
#if defined(__wasm_simd128__)
  if (level >= CpuLevel::kSimd128) {
    t.find_text = FindTextFastSimd128;
    t.find_paired_text = FindPairedTextSimd128;
    t.find_plain_line_start = FindPlainLineStartSimd128;
  }
#endif
  return t;
}

const KernelTable& Kernels() { return Table(); }

// Overwrites the table in place, so references already obtained from Kernels() see the new
// routines.
void UseCpuLevel(CpuLevel level) { Table() = KernelsFor(level); }

std::string_view LevelName(CpuLevel level) { return kLevelNames[static_cast<size_t>(level)]; }

std::optional<CpuLevel> LevelNamed(std::string_view name) {
  for (size_t i = 0; i < kLevelNames.size(); ++i) {
    if (name == kLevelNames[i]) return static_cast<CpuLevel>(i);
  }
  return std::nullopt;
}

void UseRequestedCpuLevel() {
  const CpuLevel detected = DetectedLevel();
  const std::optional<std::string> request = Os().Variable("QV27_CPU");
  if (!request) {
    UseCpuLevel(detected);
    return;
  }
  const std::optional<CpuLevel> named = LevelNamed(*request);
  // With SSSE3 detected, "avx2" is reported and the run stays at ssse3, while "sse2" is taken
  // silently.
  if (!named || *named > detected) {
    WriteErrorLine("qv27: QV27_CPU=" + ShownWord(*request) +
                   (named ? " is above what this processor runs"
                          : " names no level (" + std::string(kLevelList) + ")") +
                   "; running at " + std::string(LevelName(detected)));
  }
  UseCpuLevel(named && *named <= detected ? *named : detected);
}

}  // namespace qv27
