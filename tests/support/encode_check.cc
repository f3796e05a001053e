// The independent block-file reader used by the encoder's tests.
#include "support/encode_check.h"

#include <array>
#include <filesystem>

namespace qv27::test_support {

namespace {

constexpr std::string_view kAlphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The value of each alphabet character, -1 for every other byte.
const std::array<int, 256> kValues = [] {
  std::array<int, 256> values;
  values.fill(-1);
  for (size_t v = 0; v < kAlphabet.size(); ++v)
    values[static_cast<unsigned char>(kAlphabet[v])] = static_cast<int>(v);
  return values;
}();

std::string CountCell(int n) {
  std::string digits = std::to_string(n);
  return std::string(3 - digits.size(), '-') + digits;
}

std::string ZeroFilled(long value, size_t width) {
  std::string digits = std::to_string(value);
  return std::string(width - std::min(width, digits.size()), '0') + digits;
}

std::string Shown(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  return "0x" + ZeroFilled(u, 2);
}

std::string At(size_t offset, const std::string& what) {
  return "at byte " + std::to_string(offset) + ": " + what;
}

// Everything that must stand in a header of block `number`, with '~' for the five
// checksum digits (offsets 30 to 34), which are checked on their own.
std::string ExpectedHeader(const ExpectedBlockFile& want, int number, int total) {
  std::string h(1, want.delimiter);
  for (const std::string& part :
       {std::string("QV2701-"), ZeroFilled(static_cast<long>(want.data.size()), 6),
        std::string("-"), want.date, std::string("-"), CountCell(want.columns), std::string("-"),
        CountCell(want.rows), std::string("-~~~~~----"), std::string(12 - want.name.size(), '-'),
        want.name, CountCell(number), std::string("-OF"), CountCell(total)}) {
    h += part;
  }
  return h;
}

const char* HeaderFieldAt(size_t k) {
  if (k == 0) return "delimiter";
  if (k <= 6) return "identifier";
  if (k >= 8 && k <= 13) return "size field";
  if (k >= 15 && k <= 20) return "date field";
  if (k >= 22 && k <= 24) return "column field";
  if (k >= 26 && k <= 28) return "row field";
  if (k >= 39 && k <= 50) return "name field";
  if (k >= 51 && k <= 53) return "number field";
  if (k >= 57 && k <= 59) return "total field";
  return "fixed text";
}

}  // namespace

int PayloadOf(int columns, int rows) { return (rows - 1) * columns / 4 * 3; }

int BlocksFor(size_t size, int columns, int rows) {
  size_t payload = static_cast<size_t>(PayloadOf(columns, rows));
  return static_cast<int>((size + payload - 1) / payload);
}

uint16_t PlainRemainder(const std::string& bytes) {
  uint32_t rem = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (const auto* end = p + bytes.size(); p != end; ++p) {
    for (int bit = 7; bit >= 0; --bit) {
      rem = (rem << 1) | ((*p >> bit) & 1u);
      if (rem & 0x10000u) rem ^= 0x11021u;
    }
  }
  return static_cast<uint16_t>(rem);
}

std::string EncodeProgress(int blocks) {
  std::string out = "\r\n ENCODING BLOCK :\r\n";
  for (int n = 1; n <= blocks; ++n) {
    std::string digits = std::to_string(n);
    out += std::string(4 - digits.size(), ' ') + digits;
  }
  return out + "\r\n";
}

std::string TempFilesIn(const std::string& dir) {
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".qv27-", 0) == 0) found += name + " ";
  }
  return found;
}

std::string RereadBlockFile(const std::string& file, const ExpectedBlockFile& want) {
  const size_t size = want.data.size();
  if (size == 0 || want.name.empty() || want.name.size() > 12 || want.date.size() != 6) {
    return "the want itself is out of range";
  }
  const size_t columns = static_cast<size_t>(want.columns);
  const size_t payload = static_cast<size_t>(PayloadOf(want.columns, want.rows));
  const int total = BlocksFor(size, want.columns, want.rows);
  if (total > 99) return "the want needs more than 99 blocks";

  if (file.compare(0, 4, "\r\n\r\n") != 0) return At(0, "no lead-in of two CR LF");
  size_t pos = 4;
  auto line_end_at = [&](size_t at) { return file.compare(at, 2, "\r\n") == 0; };
  const std::string marker_stars(5, want.delimiter);
  const std::string marker = marker_stars + " END OF XX-BLOCK " + marker_stars + "\r\n\r\n\r\n";

  for (int number = 1; number <= total; ++number) {
    const std::string block = "block " + std::to_string(number) + ", ";
    // The header line: 60 characters and CR LF.
    if (pos + 62 > file.size() || !line_end_at(pos + 60)) {
      return At(pos, block + "no 60-character header line");
    }
    std::string expected = ExpectedHeader(want, number, total);
    for (size_t k = 0; k < 60; ++k) {
      if (k >= 30 && k <= 34) {  // the checksum digits; a name may hold '~' too
        if (file[pos + k] < '0' || file[pos + k] > '9') {
          return At(pos + k, block + "checksum field holds " + Shown(file[pos + k]));
        }
      } else if (file[pos + k] != expected[k]) {
        return At(pos + k, block + HeaderFieldAt(k) + " offset " + std::to_string(k) + ": " +
                               Shown(file[pos + k]) + ", want " + Shown(expected[k]));
      }
    }
    const long crc_field = std::stol(file.substr(pos + 30, 5));
    pos += 62;

    // The data lines: the block's bytes, completed with zeros to whole triplets.
    const size_t first = static_cast<size_t>(number - 1) * payload;
    const size_t carried = std::min(payload, size - first);
    std::string bytes = want.data.substr(first, carried);
    bytes.append((3 - carried % 3) % 3, '\0');
    std::string decoded(bytes.size(), '\0');
    char* out = decoded.data();
    const char* text = file.data();
    size_t chars_left = bytes.size() / 3 * 4;
    while (chars_left > 0) {
      size_t length = std::min(columns, chars_left);
      if (pos + length + 2 > file.size() || !line_end_at(pos + length)) {
        return At(pos, block + "no data line of " + std::to_string(length) + " characters");
      }
      for (size_t g = 0; g < length; g += 4) {
        uint32_t bits = 0;
        for (size_t i = 0; i < 4; ++i) {
          int v = kValues[static_cast<unsigned char>(text[pos + g + i])];
          if (v < 0) {
            return At(pos + g + i, block + "data character " + Shown(text[pos + g + i]));
          }
          bits = bits << 6 | static_cast<uint32_t>(v);
        }
        *out++ = static_cast<char>(bits >> 16);
        *out++ = static_cast<char>(bits >> 8 & 0xFF);
        *out++ = static_cast<char>(bits & 0xFF);
      }
      pos += length + 2;
      chars_left -= length;
    }
    if (decoded != bytes) {
      size_t k = 0;
      while (decoded[k] == bytes[k]) ++k;
      return block + "decoded byte " + std::to_string(k) + " differs";
    }
    if (const uint16_t crc = PlainRemainder(bytes); crc_field != crc) {
      return block + "checksum field " + std::to_string(crc_field) + ", want " +
             std::to_string(crc);
    }
    if (file.compare(pos, marker.size(), marker) != 0) {
      return At(pos, block + "no end marker");
    }
    pos += marker.size();
  }
  if (pos != file.size()) return At(pos, "bytes after the last block");
  return "";
}

}  // namespace qv27::test_support
