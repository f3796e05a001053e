// XX block files as users meet them: cut into their blocks, edited field by field,
// and wrapped in mail, quoted, re-cut or shuffled. Shared by the decoder's in-memory
// tests, its end-to-end tests and its benchmark.
#ifndef QV27_TESTS_SUPPORT_DECODE_WRAP_H_
#define QV27_TESTS_SUPPORT_DECODE_WRAP_H_

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qv27::test_support {

// A block file cut at its headers: what stands before the first header, then each
// block from its header up to the next header (end marker and anything after it
// included).
struct BlockText {
  std::string lead;
  std::vector<std::string> blocks;

  std::string Joined() const {
    std::string out = lead;
    for (const std::string& b : blocks) out += b;
    return out;
  }
};

inline BlockText SplitBlocks(const std::string& file, char delimiter = '*') {
  const std::string identifier = std::string(1, delimiter) + "QV2701";
  BlockText text;
  size_t at = file.find(identifier);
  text.lead = file.substr(0, at);
  while (at != std::string::npos) {
    size_t next = file.find(identifier, at + 1);
    text.blocks.push_back(file.substr(at, next == std::string::npos ? next : next - at));
    at = next;
  }
  return text;
}

// Header field offsets, counted from the delimiter.
inline constexpr size_t kSizeAt = 8, kDateAt = 15, kColumnsAt = 22, kRowsAt = 26, kCrcAt = 30,
                        kNameAt = 39, kNumberAt = 51, kTotalAt = 57;

// Overwrites the header bytes at offset with text (the block must start with its header).
inline std::string WithField(std::string block, size_t offset, std::string_view text) {
  block.replace(offset, text.size(), text);
  return block;
}

// A 12-character name field: name right-aligned behind '-' fill.
inline std::string NameField(std::string_view name) {
  return std::string(12 - name.size(), '-') + std::string(name);
}

// A three-character count field: "--7", "-42", "100".
inline std::string CountField(int n) {
  std::string digits = std::to_string(n);
  return std::string(3 - digits.size(), '-') + digits;
}

// Foreign text of exactly n bytes: CR LF lines of words that hold no identifier.
inline std::string ForeignText(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the",     "blocks",   "follow", "below", "QV27",
                                       "regards", "Subject:", "*QV27",  "--",    "> ",
                                       "OK",      "data",     "file"};
  std::mt19937 random(seed);
  std::string out;
  size_t line = 0;
  while (out.size() < n) {
    std::string word = kWords[random() % (sizeof kWords / sizeof kWords[0])];
    if (line + word.size() > 70) {
      out += "\r\n";
      line = 0;
    } else {
      out += word + " ";
      line += word.size() + 1;
    }
  }
  out.resize(n);
  return out;
}

inline std::string MailHeaders() {
  return "From: someone@example.org\r\nTo: list@example.org\r\nSubject: R.BIN (1/1)\r\n"
         "Date: Tue, 21 Dec 1993 10:00:00 +0100\r\nMessage-ID: <1993@example.org>\r\n\r\n"
         "Here is the file, decode it with qv27.\r\n\r\n";
}

inline std::string Signature() { return "\r\n-- \r\nSomeone, somewhere\r\n"; }

// Every line (CR LF or LF ended) gets prefix in front.
inline std::string Quoted(const std::string& text, std::string_view prefix = "> ") {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start) out += prefix;
    out += c;
    line_start = c == '\n';
  }
  return out;
}

// CR LF pairs become LF.
inline std::string ToLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// The block's data lines (between its header line and its end marker) cut anew
// into lines of width characters.
inline std::string Recut(const std::string& block, size_t width, char delimiter = '*') {
  const std::string marker = std::string(5, delimiter) + " END OF XX-BLOCK";
  size_t data_start = block.find('\n') + 1;
  size_t marker_at = block.find(marker);
  std::string chars;
  for (size_t i = data_start; i < marker_at; ++i) {
    if (block[i] != '\r' && block[i] != '\n') chars += block[i];
  }
  std::string out = block.substr(0, data_start);
  for (size_t i = 0; i < chars.size(); i += width) out += chars.substr(i, width) + "\r\n";
  return out + block.substr(marker_at);
}

// Bytes that the block checksum cannot tell apart: the three bytes of triplet `triplet`
// of a block's payload `bytes` changed by the checksum's own polynomial (x^16 + x^12 +
// x^5 + 1 is 01 10 21), which leaves its remainder as it was. The block's text (data
// lines of `columns` characters) is rewritten for them.
inline std::string PassingButWrong(const std::string& block, const std::string& bytes,
                                   size_t triplet, size_t columns) {
  static const char kAlphabet[] =
      "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const uint8_t changed[3] = {static_cast<uint8_t>(bytes[3 * triplet] ^ 0x01),
                              static_cast<uint8_t>(bytes[3 * triplet + 1] ^ 0x10),
                              static_cast<uint8_t>(bytes[3 * triplet + 2] ^ 0x21)};
  const uint32_t bits = uint32_t{changed[0]} << 16 | uint32_t{changed[1]} << 8 | changed[2];
  const size_t line = 4 * triplet / columns;
  size_t at = block.find('\n') + 1;
  for (size_t k = 0; k < line; ++k) at = block.find('\n', at) + 1;
  at += 4 * triplet % columns;
  std::string out = block;
  for (int k = 0; k < 4; ++k) out[at + k] = kAlphabet[(bits >> (18 - 6 * k)) & 0x3F];
  return out;
}

inline void Shuffle(std::vector<std::string>& blocks, uint32_t seed) {
  std::mt19937 random(seed);
  std::shuffle(blocks.begin(), blocks.end(), random);
}

}  // namespace qv27::test_support

#endif  // QV27_TESTS_SUPPORT_DECODE_WRAP_H_
