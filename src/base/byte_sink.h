// Where a stream of bytes goes, in order.
#ifndef QV27_BASE_BYTE_SINK_H_
#define QV27_BASE_BYTE_SINK_H_

#include <cstddef>
#include <cstdint>

namespace qv27 {

class ByteSink {
 public:
  virtual void Put(const uint8_t* data, size_t count) = 0;
  // A place where the next *count bytes may be written in place, with 32 more
  // writable past them, or null. The writer then passes what it wrote there to Put
  // from that very place, before any other Put.
  virtual uint8_t* Room(size_t* count) {
    *count = 0;
    return nullptr;
  }

 protected:
  ~ByteSink() = default;
};

}  // namespace qv27

#endif  // QV27_BASE_BYTE_SINK_H_
