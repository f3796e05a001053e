// Feeding the mail decoder in tests and fuzz targets: an output that collects what
// it is given, and where a decoder that only watches stops.
#ifndef QV27_TESTS_SUPPORT_MAIL_FEED_H_
#define QV27_TESTS_SUPPORT_MAIL_FEED_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/mail_decoder.h"

namespace qv27 {

class StringOutput final : public MailDecoder::Output {
 public:
  void Put(const uint8_t* data, size_t count) override {
    text.append(reinterpret_cast<const char*>(data), count);
  }
  std::string text;
};

// Where decoder, only watching, stops when text is fed in pieces of piece bytes: the
// first byte of the first encoded body, or the text's length.
inline size_t WatchedTo(MailDecoder& decoder, const std::string& text, size_t piece) {
  decoder.Reset();
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t at = 0; at < text.size(); at += piece) {
    const size_t n = std::min(piece, text.size() - at);
    const size_t took = decoder.Feed(bytes + at, n, nullptr);
    if (took < n) return at + took;
  }
  return text.size();
}

}  // namespace qv27

#endif  // QV27_TESTS_SUPPORT_MAIL_FEED_H_
