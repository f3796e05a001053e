// The instruction-set levels this processor runs, for tests that run every form of a
// kernel, and the restoring of the processor's own level after them.
#ifndef QV27_TESTS_SUPPORT_CPU_LEVELS_H_
#define QV27_TESTS_SUPPORT_CPU_LEVELS_H_

#include <vector>

#include "core/kernels.h"

namespace qv27::test_support {

// Every level from the portable one up to the detected one.
inline std::vector<CpuLevel> RunnableLevels() {
  std::vector<CpuLevel> levels;
  for (int l = 0; l <= static_cast<int>(DetectedLevel()); ++l) {
    levels.push_back(static_cast<CpuLevel>(l));
  }
  return levels;
}

// Puts the detected level back when it goes out of scope.
struct RestoreCpuLevel {
  RestoreCpuLevel() = default;
  RestoreCpuLevel(const RestoreCpuLevel&) = delete;
  RestoreCpuLevel& operator=(const RestoreCpuLevel&) = delete;
  ~RestoreCpuLevel() { UseCpuLevel(DetectedLevel()); }
};

}  // namespace qv27::test_support

#endif  // QV27_TESTS_SUPPORT_CPU_LEVELS_H_
