// Texts for the tests of the text reader: a text opened as the XX block file on the
// fake platform and read back, the text it should read, and mail bodies as senders
// write them.
#ifndef QV27_TESTS_SUPPORT_TEXT_FILES_H_
#define QV27_TESTS_SUPPORT_TEXT_FILES_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "core/state.h"
#include "platform/fake_platform.h"
#include "support/mail_feed.h"
#include "text/mail_decoder.h"
#include "text/text_reader.h"
#include "text/text_state.h"

namespace qv27 {

// The text the decoder should read: the mail decoded, then 0 up to the file's length.
inline std::string Expected(const std::string& file) {
  MailDecoder decoder;
  StringOutput out;
  decoder.Feed(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &out);
  decoder.Finish(&out);
  return out.text + std::string(file.size() - out.text.size(), '\0');
}

// The text layer's state the tests read through, as the driver owns one: static
// storage, too large for the stack.
inline TextState& TestText() {
  static TextState text;
  return text;
}

// Opens file as the XX block file on fake, the way OpenInputFile does.
inline void Open(FakePlatform& fake, const std::string& file) {
  UsePlatform(&fake);
  ResetState();
  fake.AddFile("IN.XX", file);
  State.SourceName = "IN.XX";
  ASSERT_TRUE(fake.OpenRead("IN.XX", &State.SourceFile));
  State.SourceOpen = true;
  State.XxFileSize = static_cast<int64_t>(file.size());
  OpenText(TestText());
}

inline std::string Read(int64_t offset, size_t count) {
  std::string out(count, '?');
  ReadText(TestText(), offset, reinterpret_cast<uint8_t*>(out.data()), count);
  return out;
}

// Mail bodies as senders write them: quoted-printable (UTF-8 text, '=' itself, soft
// breaks in long lines) and base64 in lines of width characters.
inline std::string QuotedPrintable(const std::string& text, size_t width) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t column = 0;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '\n') {
      out += '\n';
      column = 0;
      continue;
    }
    const bool escaped = byte == '=' || byte >= 128;
    const size_t length = escaped ? 3 : 1;
    if (column + length > width - 1) {
      out += "=\n";
      column = 0;
    }
    if (escaped) {
      out += '=';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
    column += length;
  }
  return out;
}

inline std::string Base64(const std::string& text, size_t width) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < text.size(); i += 3) {
    uint32_t bits = 0;
    const size_t n = std::min<size_t>(3, text.size() - i);
    for (size_t k = 0; k < 3; ++k) {
      bits = bits << 8 | (k < n ? static_cast<uint8_t>(text[i + k]) : 0u);
    }
    for (size_t k = 0; k < 4; ++k) {
      out += k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 63] : '=';
      if (++column == width) {
        out += '\n';
        column = 0;
      }
    }
  }
  return out + "\n";
}

// Lines of text, about size bytes, some of them of line_length bytes.
inline std::string BodyText(size_t size, size_t line_length, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* const kWords[] = {"caf\xc3\xa9", "a=b", "From", "--", "the", "of", "Fr"};
  std::string text;
  while (text.size() < size) {
    std::string line;
    const size_t want = rng() % 4 == 0 ? line_length : 10 + rng() % 60;
    while (line.size() < want) line += std::string(kWords[rng() % 7]) + " ";
    text += line + "\n";
  }
  return text;
}

}  // namespace qv27

#endif  // QV27_TESTS_SUPPORT_TEXT_FILES_H_
