// The XX triplet codec: three bytes become four characters of a 64-character alphabet.
#ifndef QV27_FORMAT_CODEC_H_
#define QV27_FORMAT_CODEC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv27 {

inline constexpr std::string_view XxAlphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Values of the characters '+' to 'z', indexed by code - '+'; non-members are 0.
extern const std::array<uint8_t, 80> DecodeTable;

struct Group {
  char c[4];
};
struct Triplet {
  uint8_t b[3];
};

Group EncodeTriplet(uint8_t b1, uint8_t b2, uint8_t b3);
// Characters outside '+'..'z' decode as 0, like the non-members inside that range.
Triplet DecodeGroup(char c1, char c2, char c3, char c4);

// True when c is one of the 64 alphabet characters.
bool IsXxChar(uint8_t c);

// Encodes groups triplets of in into 4 * groups characters at out. One form per
// instruction set (the kernel table picks one), and the group-by-group reference.
void EncodeGroupsPortable(const uint8_t* in, size_t groups, char* out);
void EncodeGroupsReference(const uint8_t* in, size_t groups, char* out);

// Reads a block's data from text[*pos, end): only alphabet characters are data, every
// other character is skipped wherever it stands, also inside a group, and each next
// four alphabet characters are a group that yields three bytes at out, until at least
// chars characters are taken. Returns false when the text ends first or inside a
// group; *pos then stands after the last whole group and the characters outside the
// alphabet behind it (so that decoding can go on from there with more text), and
// *out_len counts the bytes of the whole groups. One form per instruction set, and the
// character-by-character reference.
bool DecodeBlockTextPortable(const uint8_t* text, size_t* pos, size_t end, uint32_t chars,
                             uint8_t* out, size_t* out_len);
bool DecodeBlockTextReference(const uint8_t* text, size_t* pos, size_t end, uint32_t chars,
                              uint8_t* out, size_t* out_len);

#if defined(__x86_64__) && defined(__GNUC__)
void EncodeGroupsSsse3(const uint8_t* in, size_t groups, char* out);
void EncodeGroupsAvx2(const uint8_t* in, size_t groups, char* out);
bool DecodeBlockTextSsse3(const uint8_t* text, size_t* pos, size_t end, uint32_t chars,
                          uint8_t* out, size_t* out_len);
bool DecodeBlockTextAvx2(const uint8_t* text, size_t* pos, size_t end, uint32_t chars, uint8_t* out,
                         size_t* out_len);
#endif

}  // namespace qv27

#endif  // QV27_FORMAT_CODEC_H_
