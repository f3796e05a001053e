// The instructions beyond the x86-64 base that the fast loops may use, asked of the
// processor once. Everywhere else all are false. The kernel table (core/kernels.h)
// chooses the loops from them.
#ifndef QV27_PLATFORM_CPU_H_
#define QV27_PLATFORM_CPU_H_

namespace qv27 {

struct CpuFeatures {
  bool ssse3 = false;   // byte shuffles
  bool pclmul = false;  // carry-less multiplication
  bool avx2 = false;    // 256-bit integer vectors, with the system saving their registers
};

const CpuFeatures& Cpu();

}  // namespace qv27

#endif  // QV27_PLATFORM_CPU_H_
