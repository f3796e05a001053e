// The mail decoder's saved states: a body packed, compared and gone on from.
#include <algorithm>
#include <cstring>

#include "text/mail_decoder.h"

namespace qv27 {

// A state may be saved only where this holds, as MarkRecent checks: Body and Spot carry no probe,
// held characters, article count or wide unit, and GoOnFrom sets those to just the values tested
// here.
bool MailDecoder::HoldsNoText() const {
  return place_ == Place::kBody && !probing_ && probe_length_ == 0 && held_length_ == 0 &&
         article_left_ < 0 && wide_unit_ == 1 && !after_empty_;
}

// Both arrays must have depth entries, so InBody compares the depths first. Bytes past a
// boundary's length are not compared.
bool MailDecoder::SameBoundaries(const Boundary* a, const Boundary* b, size_t depth) {
  for (size_t k = 0; k < depth; ++k) {
    if (a[k].length != b[k].length || a[k].digest != b[k].digest ||
        std::memcmp(a[k].text, b[k].text, a[k].length) != 0) {
      return false;
    }
  }
  return true;
}

// Equal bodies must pack to equal bytes, since BodySlot finds a kept body by hash and memcmp: so
// digest goes in as 0 or 1, and only the used text is copied. One boundary of 3 characters makes 2
// + 2 + 3 = 7 bytes.
size_t MailDecoder::PackBody(const Body& body, uint8_t* into) {
  size_t n = 0;
  into[n++] = static_cast<uint8_t>(body.encoding);
  into[n++] = body.depth;
  for (size_t k = 0; k < body.depth; ++k) {
    const Boundary& b = body.boundaries[k];
    into[n++] = b.length;
    into[n++] = b.digest ? 1 : 0;
    std::memcpy(into + n, b.text, b.length);
    n += b.length;
  }
  return n;
}

size_t MailDecoder::PackedBodySize(const uint8_t* packed) {
  size_t n = 2;
  // packed[n] is the boundary's length byte; the 2 covers it and the digest byte.
  for (size_t k = 0; k < packed[1]; ++k) n += 2 + packed[n];
  return n;
}

void MailDecoder::UnpackBody(const uint8_t* packed, Body* body) {
  body->encoding = static_cast<Encoding>(packed[0]);
  body->depth = packed[1];
  size_t n = 2;
  for (size_t k = 0; k < body->depth; ++k) {
    Boundary& b = body->boundaries[k];
    b.length = packed[n];
    b.digest = packed[n + 1] != 0;
    std::memcpy(b.text, packed + n + 2, b.length);
    n += 2 + size_t{b.length};
  }
}

bool MailDecoder::InBody(const Body& body) const {
  return body.encoding == encoding_ && body.depth == depth_ &&
         SameBoundaries(body.boundaries, boundaries_, depth_);
}

void MailDecoder::TakeBody(Body* body) const {
  body->encoding = encoding_;
  body->depth = static_cast<uint8_t>(depth_);
  std::copy_n(boundaries_, depth_, body->boundaries);
}

MailDecoder::Spot MailDecoder::TakeSpot() const {
  return Spot{bits_, static_cast<uint32_t>(bit_chars_), line_start_ ? 1u : 0u,
              line_as_is_ ? 1u : 0u};
}

// The source offset is in neither argument: the caller must go on reading where the state was
// taken.
void MailDecoder::GoOnFrom(const Body& body, const Spot& spot) {
  out_ = nullptr;
  article_left_ = -1;
  wide_unit_ = 1;
  stop_ = false;
  place_ = Place::kBody;
  encoding_ = body.encoding;
  depth_ = body.depth;
  std::copy_n(body.boundaries, depth_, boundaries_);
  probing_ = false;
  probe_length_ = 0;
  held_length_ = 0;
  bits_ = spot.bits;
  bit_chars_ = spot.bit_chars;
  line_start_ = spot.line_start != 0;
  line_as_is_ = spot.line_as_is != 0;
  after_empty_ = false;
  tentative_ = false;
}

}  // namespace qv27
