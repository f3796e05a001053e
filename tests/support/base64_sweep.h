// Running a base64 sweep in tests: what it writes, how much it takes, whether it ends at
// a line start and the group it leaves at hand, with room offered to write in place or
// not (the sink of support/qp_sweep.h).
#ifndef QV27_TESTS_SUPPORT_BASE64_SWEEP_H_
#define QV27_TESTS_SUPPORT_BASE64_SWEEP_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/base64.h"
#include "support/qp_sweep.h"

namespace qv27 {

struct Base64Swept {
  std::string text;
  size_t taken;
  bool line_start;
  uint32_t bits, chars;
  bool operator==(const Base64Swept&) const = default;
};

inline Base64Swept Base64SweepWith(Base64SweepFunction sweep, const std::string& text,
                                   Base64Group group, size_t room) {
  SweepSink out(room);
  bool line_start = false;
  const size_t taken =
      sweep(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &group, &out, &line_start);
  return {out.text, taken, line_start, group.bits, group.chars};
}

}  // namespace qv27

#endif  // QV27_TESTS_SUPPORT_BASE64_SWEEP_H_
