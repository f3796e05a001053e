// Running a quoted-printable sweep in tests: what it writes, how much it takes and
// whether it ends at a line start, with room offered to write in place or not.
#ifndef QV27_TESTS_SUPPORT_QP_SWEEP_H_
#define QV27_TESTS_SUPPORT_QP_SWEEP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_sink.h"
#include "base/quoted_printable.h"

namespace qv27 {

// Gathers what a sweep writes; offers room to write in place when asked to.
class SweepSink final : public ByteSink {
 public:
  explicit SweepSink(size_t room) : room_(room) {}
  void Put(const uint8_t* data, size_t count) override {
    text.append(reinterpret_cast<const char*>(data), count);
  }
  uint8_t* Room(size_t* count) override {
    if (room_ == 0) return ByteSink::Room(count);
    place_.assign(room_ + 32, 0);
    *count = room_;
    return place_.data();
  }
  std::string text;

 private:
  size_t room_;
  std::vector<uint8_t> place_;
};

struct Swept {
  std::string text;
  size_t taken;
  bool line_start;
  bool operator==(const Swept&) const = default;
};

inline Swept SweepWith(QpSweepFunction sweep, const std::string& text, uint8_t dash, size_t room) {
  SweepSink out(room);
  bool line_start = false;
  const size_t taken =
      sweep(reinterpret_cast<const uint8_t*>(text.data()), text.size(), dash, &out, &line_start);
  return {out.text, taken, line_start};
}

// The reference's own rules, on short texts whose answer is known.

}  // namespace qv27

#endif  // QV27_TESTS_SUPPORT_QP_SWEEP_H_
