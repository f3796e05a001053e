// A saved state of the text reader, packed into 16 bytes, since one is kept for each
// of up to 10,000 points of a text.
#ifndef QV27_TEXT_TEXT_MARK_H_
#define QV27_TEXT_TEXT_MARK_H_

#include <cstdint>

#include "text/mail_decoder.h"

namespace qv27 {

// A place where the decoder held none of the text: the file's offset there (source),
// the decoded text's (text), the decoder's own few values (its Spot, field by field)
// and the number of its body. The offsets take 40 bits each, signed: a place at or
// beyond kOffsetLimit in the file or the text is not saved (see Fits), and a read
// there goes on from an earlier state, which reads the same text.
struct Mark {
  static constexpr int64_t kOffsetLimit = int64_t{1} << 39;
  static constexpr uint32_t kBodyLimit = 1U << 12;

  static constexpr bool Fits(int64_t source, int64_t text) {
    return source >= 0 && source < kOffsetLimit && text >= 0 && text < kOffsetLimit;
  }
  // Where a mark stands, in the file and in the decoded text.
  struct Offsets {
    int64_t source;
    int64_t text;
  };
  // Fits(at.source, at.text) must hold, and body be below kBodyLimit.
  static Mark Of(Offsets at, const MailDecoder::Spot& spot, uint32_t body) {
    Mark m;
    m.source = at.source;
    m.bits = spot.bits;
    m.text = at.text;
    m.bit_chars = spot.bit_chars;
    m.line_start = spot.line_start;
    m.line_as_is = spot.line_as_is;
    m.body = body;
    return m;
  }
  MailDecoder::Spot spot() const {
    MailDecoder::Spot s{};
    s.bits = static_cast<uint32_t>(bits);
    s.bit_chars = static_cast<uint32_t>(bit_chars);
    s.line_start = static_cast<uint32_t>(line_start);
    s.line_as_is = static_cast<uint32_t>(line_as_is);
    return s;
  }

  int64_t source : 40 = 0;
  uint64_t bits : 24 = 0;  // the Spot's
  int64_t text : 40 = 0;
  uint64_t bit_chars : 2 = 0;
  uint64_t line_start : 1 = 0;
  uint64_t line_as_is : 1 = 0;
  // In the ring of the recent bodies, or the kept body's number.
  uint64_t body : 12 = 0;
};
static_assert(sizeof(Mark) == 16);
static_assert(sizeof(MailDecoder::Spot) == sizeof(uint32_t));

}  // namespace qv27

#endif  // QV27_TEXT_TEXT_MARK_H_
