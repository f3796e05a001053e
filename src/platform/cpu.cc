#include "platform/cpu.h"

#include <cstddef>  // defines __GLIBC__ where the C library is glibc

#if defined(__x86_64__) && defined(__GNUC__)
// (The header is C: clang refuses its _Bool in C++, so clang builds ask themselves.)
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define QV27_ASK_THE_C_LIBRARY 1
#else
#include <cpuid.h>
#endif
#endif

namespace qv27 {
namespace {

// The C library has asked the processor at start-up and tells what it learned;
// elsewhere two questions are asked. (The compiler's own feature test asks a dozen,
// each of which a virtual machine answers slowly: a run of a millisecond felt it.)
CpuFeatures AskProcessor() {
  CpuFeatures f;
#if defined(QV27_ASK_THE_C_LIBRARY)
  f.ssse3 = CPU_FEATURE_ACTIVE(SSSE3);
  f.pclmul = CPU_FEATURE_ACTIVE(PCLMULQDQ);
  f.avx2 = CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__x86_64__) && defined(__GNUC__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  f.ssse3 = (c & bit_SSSE3) != 0;
  f.pclmul = (c & bit_PCLMUL) != 0;
  const bool saves_vectors = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0;
  if (saves_vectors && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // The system saves the SSE and AVX registers across task switches.
    f.avx2 = (b & bit_AVX2) != 0 && (low & 6) == 6;
  }
#endif
  return f;
}

}  // namespace

const CpuFeatures& Cpu() {
  static const CpuFeatures features = AskProcessor();
  return features;
}

}  // namespace qv27
