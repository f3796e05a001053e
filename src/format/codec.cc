#include "format/codec.h"

namespace qv27 {
namespace {

constexpr std::array<uint8_t, 80> MakeDecodeTable() {
  std::array<uint8_t, 80> t{};
  for (size_t v = 0; v < XxAlphabet.size(); ++v) {
    t[static_cast<uint8_t>(XxAlphabet[v]) - '+'] = static_cast<uint8_t>(v);
  }
  return t;
}

constexpr std::array<bool, 256> MakeMembership() {
  std::array<bool, 256> t{};
  for (char c : XxAlphabet) t[static_cast<uint8_t>(c)] = true;
  return t;
}

constexpr std::array<bool, 256> kIsXx = MakeMembership();

uint8_t ValueOf(char c) {
  auto code = static_cast<uint8_t>(c);
  if (code < '+' || code > 'z') return 0;
  return DecodeTable[code - '+'];
}

}  // namespace

const std::array<uint8_t, 80> DecodeTable = MakeDecodeTable();

Group EncodeTriplet(uint8_t b1, uint8_t b2, uint8_t b3) {
  return Group{{XxAlphabet[b1 >> 2], XxAlphabet[((b1 & 3) << 4) + (b2 >> 4)],
                XxAlphabet[((b2 & 15) << 2) + (b3 >> 6)], XxAlphabet[b3 & 63]}};
}

Triplet DecodeGroup(char c1, char c2, char c3, char c4) {
  unsigned x1 = ValueOf(c1), x2 = ValueOf(c2), x3 = ValueOf(c3), x4 = ValueOf(c4);
  return Triplet{{static_cast<uint8_t>(((x1 << 2) + (x2 >> 4)) & 255),
                  static_cast<uint8_t>((((x2 & 15) << 4) + (x3 >> 2)) & 255),
                  static_cast<uint8_t>((((x3 & 3) << 6) + (x4 & 63)) & 255)}};
}

bool IsXxChar(uint8_t c) { return kIsXx[c]; }

void EncodeGroupsReference(const uint8_t* in, size_t groups, char* out) {
  for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
    Group group = EncodeTriplet(in[0], in[1], in[2]);
    for (int i = 0; i < 4; ++i) out[i] = group.c[i];
  }
}

void EncodeGroups(const uint8_t* in, size_t groups, char* out) {
  EncodeGroupsReference(in, groups, out);
}

bool DecodeBlockTextReference(const uint8_t* text, size_t* pos, size_t end, uint32_t chars,
                              uint8_t* out, size_t* out_len) {
  size_t p = *pos;
  size_t written = 0;
  uint32_t taken = 0;
  bool complete = false;
  while (!complete) {
    if (p >= end) break;
    if (!IsXxChar(text[p])) {
      ++p;
      continue;
    }
    if (end - p < 4) break;
    Triplet t = DecodeGroup(static_cast<char>(text[p]), static_cast<char>(text[p + 1]),
                            static_cast<char>(text[p + 2]), static_cast<char>(text[p + 3]));
    out[written] = t.b[0];
    out[written + 1] = t.b[1];
    out[written + 2] = t.b[2];
    written += 3;
    p += 4;
    taken += 4;
    complete = taken >= chars;
  }
  *pos = p;
  *out_len = written;
  return complete;
}

bool DecodeBlockText(const uint8_t* text, size_t* pos, size_t end, uint32_t chars, uint8_t* out,
                     size_t* out_len) {
  return DecodeBlockTextReference(text, pos, end, chars, out, out_len);
}

}  // namespace qv27
