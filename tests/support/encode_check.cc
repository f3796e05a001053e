// The independent block-file reader used by the encoder's tests.
#include "support/encode_check.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace qv27::test_support {

namespace {

// Builds and reads XX block text with plain bit-by-bit arithmetic, as a second computation to hold
// an encoder's output against. ExpectedHeader lays out the 60-character header from the wanted
// name, size, date and layout; the recovery and record builders then overwrite its identifier and
// checksum places. RereadBlockFile walks a file front to back against those headers and the wanted
// bytes and returns the first difference, or an empty string when there is none.
// ReadDataBlocksOnly needs no expectation: it takes size and layout from the first data header it
// finds and tolerates foreign text around the lines.
constexpr std::string_view kAlphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The value of each alphabet character, -1 for every other byte.
const std::array<int, 256> kValues = [] {
  std::array<int, 256> values;
  // The fill must be -1 and not 0, because 0 is the value of '+'.
  values.fill(-1);
  for (size_t v = 0; v < kAlphabet.size(); ++v)
    values[static_cast<unsigned char>(kAlphabet[v])] = static_cast<int>(v);
  return values;
}();

// n must have at most three digits, or the unsigned fill length wraps and the string constructor
// throws.
std::string CountCell(int n) {
  std::string digits = std::to_string(n);
  return std::string(3 - digits.size(), '-') + digits;
}

// A value wider than width comes out whole, since min keeps the fill length from wrapping: 5 at
// width 3 gives 005, 1234 at width 3 stays 1234.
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
  // The parts take 39 characters up to the name, 12 for the name and three each for number, "-OF"
  // and total, 60 in all. The offsets used elsewhere hold only while the size fits six digits and
  // the name 12 characters.
  for (const std::string& part :
       {std::string("QV2701-"), ZeroFilled(static_cast<long>(want.data.size()), 6),
        std::string("-"), want.date, std::string("-"), CountCell(want.columns), std::string("-"),
        CountCell(want.rows), std::string("-~~~~~----"), std::string(12 - want.name.size(), '-'),
        want.name, CountCell(number), std::string("-OF"), CountCell(total)}) {
    h += part;
  }
  return h;
}

// Offsets between the named ranges count as fixed text. So would 30 to 34, but RereadBlockFile
// checks those digits before it comes to ask.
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

// Shift-and-add multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1.
uint8_t FieldProduct(uint8_t a, uint8_t b) {
  unsigned product = 0;
  // Takes b from its top bit down. Each pass doubles the product and folds bit 8 back at once, so
  // it stays below 0x100: 0x80 times 2 becomes 0x100, then 0x1D after the XOR with 0x11D.
  for (int bit = 7; bit >= 0; --bit) {
    product <<= 1;
    if ((product & 0x100) != 0) product ^= 0x11D;
    if (((b >> bit) & 1) != 0) product ^= a;
  }
  return static_cast<uint8_t>(product);
}

// Tries every nonzero candidate. Zero has no inverse and falls through to the 0 at the end.
uint8_t FieldInverse(uint8_t a) {
  for (unsigned b = 1; b < 256; ++b) {
    if (FieldProduct(a, static_cast<uint8_t>(b)) == 1) return static_cast<uint8_t>(b);
  }
  return 0;
}

std::string XxText(const std::string& bytes) {
  std::string text;
  // A trailing group of one or two bytes is dropped, so callers pad to whole triplets first. Bytes
  // 01 10 21 give the values 0, 17, 0, 33 and the text +F+V.
  for (size_t p = 0; p + 2 < bytes.size(); p += 3) {
    const auto b0 = static_cast<unsigned char>(bytes[p]);
    const auto b1 = static_cast<unsigned char>(bytes[p + 1]);
    const auto b2 = static_cast<unsigned char>(bytes[p + 2]);
    text += kAlphabet[b0 >> 2];
    text += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    text += kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    text += kAlphabet[b2 & 63];
  }
  return text;
}

}  // namespace

// Recovery block j is the sum (XOR) over all data blocks i of block i times a coefficient that
// depends on i and j.
std::string ExpectedRecoveryBlocks(const ExpectedBlockFile& want, int k) {
  const size_t payload = static_cast<size_t>(PayloadOf(want.columns, want.rows));
  const int n = BlocksFor(want.data.size(), want.columns, want.rows);
  std::string padded = want.data;
  // The last data block is filled with zeros to a full payload, so that the inner loop can read
  // payload bytes from every block.
  padded.resize(payload * static_cast<size_t>(n), '\0');
  std::string out;
  for (int j = 1; j <= k; ++j) {
    std::string block(payload, '\0');
    for (int i = 1; i <= n; ++i) {
      // With i below 128 and j from 1 to 128, 127 + j has its top bit set and i does not. Their
      // XOR is therefore never 0 and an inverse exists.
      const uint8_t c = FieldInverse(static_cast<uint8_t>((127 + j) ^ i));
      for (size_t p = 0; p < payload; ++p) {
        block[p] =
            static_cast<char>(static_cast<uint8_t>(block[p]) ^
                              FieldProduct(c, static_cast<uint8_t>(padded[(i - 1) * payload + p])));
      }
    }
    // The number and total fields count recovery blocks here, j of k, while the size field still
    // gives the whole file's size.
    std::string header = ExpectedHeader(want, j, k);
    header.replace(1, 6, "QV27R1");
    // Five digits hold any 16-bit checksum. It covers the full payload, even when the file is
    // shorter than one block.
    header.replace(30, 5, ZeroFilled(PlainRemainder(block), 5));
    out += header + "\r\n";
    const std::string text = XxText(block);
    for (size_t at = 0; at < text.size(); at += static_cast<size_t>(want.columns)) {
      out += text.substr(at, static_cast<size_t>(want.columns)) + "\r\n";
    }
    out += std::string(5, want.delimiter) + " END OF XX-BLOCK " + std::string(5, want.delimiter) +
           "\r\n\r\n\r\n";
  }
  return out;
}

// The reflected form: low bit first, starting from all ones and inverted at the end. The text
// 123456789 gives CBF43926.
uint32_t PlainCrc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFU;
  for (const char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
  }
  return ~crc;
}

std::string RecordPayload(const ExpectedRecord& record) {
  // Most significant byte first. A negative time arrives here as its two's complement, so -1
  // second becomes eight FF bytes.
  auto big_endian = [](uint64_t value, int bytes) {
    std::string out;
    for (int k = bytes - 1; k >= 0; --k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
    return out;
  };
  // The first byte tells whether a checksum ends the fields: 2 with one, 1 without. The zero byte
  // is built by count because a "\0" literal would convert to an empty string. The name's length
  // must fit one byte.
  std::string fields = std::string(record.crc ? "\x02" : "\x01") + std::string(1, '\0') +
                       static_cast<char>(record.name.size()) + record.name +
                       big_endian(static_cast<uint64_t>(record.seconds), 8) +
                       big_endian(record.nanoseconds, 4) + big_endian(record.mode, 2);
  if (record.crc) fields += big_endian(*record.crc, 4);
  // The length counts the fields alone, neither itself nor the padding. With the name R.BIN and a
  // checksum it is 3 + 5 + 14 + 4 = 26; with its own two bytes that makes 28, padded to 30.
  std::string payload = big_endian(fields.size(), 2) + fields;
  payload.resize((payload.size() + 2) / 3 * 3, '\0');
  return payload;
}

// The payload is taken as it is and given a matching checksum, so a test can pass a malformed one
// that still gets past the checksum.
std::string RecordBlockText(const ExpectedBlockFile& want, const std::string& payload) {
  std::string bytes = payload;
  // Changes nothing for a payload from RecordPayload, but one of another length would lose its
  // last bytes in XxText.
  bytes.resize((bytes.size() + 2) / 3 * 3, '\0');
  std::string out = ExpectedHeader(want, 1, 1);
  out.replace(1, 6, "QV27F1");
  out.replace(30, 5, ZeroFilled(PlainRemainder(bytes), 5));
  out += "\r\n";
  const std::string text = XxText(bytes);
  for (size_t at = 0; at < text.size(); at += static_cast<size_t>(want.columns)) {
    out += text.substr(at, static_cast<size_t>(want.columns)) + "\r\n";
  }
  return out + std::string(5, want.delimiter) + " END OF XX-BLOCK " +
         std::string(5, want.delimiter) + "\r\n\r\n\r\n";
}

std::string WithoutRecordBlocks(const std::string& text, char delimiter) {
  const std::string record = std::string(1, delimiter) + "QV27F1";
  const std::string any = std::string(1, delimiter) + "QV27";
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(record); at != std::string::npos; at = text.find(record, from)) {
    out += text.substr(from, at - from);
    // A record block ends at the next header of any kind, or at the end of the text; what follows
    // its end marker goes with it. Searching from at + 1 keeps it from finding its own header.
    from = std::min(text.find(any, at + 1), text.size());
  }
  return out + text.substr(from);
}

std::string ReadDataBlocksOnly(const std::string& text, char delimiter) {
  const std::string identifier = std::string(1, delimiter) + "QV2701";
  std::vector<size_t> starts;
  for (size_t at = text.find(identifier); at != std::string::npos;
       at = text.find(identifier, at + 1)) {
    // A mention of the identifier in running text is passed over unless "-OF" stands at its place
    // and a whole header line fits.
    if (at + 62 <= text.size() && text.compare(at + 54, 3, "-OF") == 0) starts.push_back(at);
  }
  if (starts.empty()) return "";
  auto number = [&](size_t at, size_t offset, size_t width) {
    std::string field = text.substr(at + offset, width);
    // A field of nothing but '-' is erased completely and then reads as 0.
    field.erase(0, field.find_first_not_of('-'));
    return std::stol(field.empty() ? "0" : field);
  };
  const long size = number(starts[0], 8, 6);
  const long total = number(starts[0], 57, 3);
  // The header takes one of the rows: 10 rows of 60 columns leave 540 characters.
  const long chars = (number(starts[0], 26, 3) - 1) * number(starts[0], 22, 3);
  std::vector<std::string> blocks(static_cast<size_t>(total));
  for (size_t s = 0; s < starts.size(); ++s) {
    const size_t at = starts[s];
    const long n = number(at, 51, 3);
    // Also keeps the index into blocks in range.
    if (n < 1 || n > total) return "";
    const size_t end = s + 1 < starts.size() ? starts[s + 1] : text.size();
    // The last block carries what remains, rounded up to whole triplets. For 1000 bytes in three
    // blocks of 540 characters, 190 bytes remain, which makes 64 groups or 256 characters.
    const long wanted = n < total ? chars : (size - (total - 1) * chars / 4 * 3 + 2) / 3 * 4;
    std::string values;
    // Line ends and other bytes outside the alphabet are skipped. The count must stop the loop,
    // because the letters of the end marker are in the alphabet and would be read as data.
    for (size_t p = at + 62; p < end && static_cast<long>(values.size()) < wanted; ++p) {
      const int v = kValues[static_cast<unsigned char>(text[p])];
      if (v >= 0) values += static_cast<char>(v);
    }
    if (static_cast<long>(values.size()) != wanted) return "";
    std::string bytes;
    for (size_t g = 0; g + 3 < values.size(); g += 4) {
      const unsigned word =
          static_cast<unsigned>(values[g]) << 18 | static_cast<unsigned>(values[g + 1]) << 12 |
          static_cast<unsigned>(values[g + 2]) << 6 | static_cast<unsigned>(values[g + 3]);
      bytes += static_cast<char>(word >> 16);
      bytes += static_cast<char>(word >> 8 & 0xFF);
      bytes += static_cast<char>(word & 0xFF);
    }
    if (PlainRemainder(bytes) != number(at, 30, 5)) return "";
    blocks[static_cast<size_t>(n - 1)] = bytes;
  }
  std::string out;
  for (const std::string& b : blocks) {
    // An entry still empty is a block number that no header carried.
    if (b.empty()) return "";
    out += b;
  }
  // Cuts off the zeros that completed the last triplet.
  return out.substr(0, static_cast<size_t>(size));
}

// One row is the header, and four characters carry three bytes: 60 columns by 10 rows give 405.
int PayloadOf(int columns, int rows) { return (rows - 1) * columns / 4 * 3; }

// Rounds up: 1000 bytes at 405 per block need 3. The layout must have a payload above 0, since it
// is the divisor.
int BlocksFor(size_t size, int columns, int rows) {
  size_t payload = static_cast<size_t>(PayloadOf(columns, rows));
  return static_cast<int>((size + payload - 1) / payload);
}

// The remainder of the bytes themselves, starting from 0 and with no zero bits appended. Two bytes
// 12 34 therefore return 0x1234 unchanged, and leading zero bytes do not alter the result.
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

// Each name found is followed by a blank; an empty result means there were none.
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
  // A name above 12 characters would wrap the fill length in ExpectedHeader, and a size of 0 would
  // leave no block to check.
  if (size == 0 || want.name.empty() || want.name.size() > 12 || want.date.size() != 6) {
    return "the want itself is out of range";
  }
  const size_t columns = static_cast<size_t>(want.columns);
  const size_t payload = static_cast<size_t>(PayloadOf(want.columns, want.rows));
  const int total = BlocksFor(size, want.columns, want.rows);
  if (total > 99) return "the want needs more than 99 blocks";

  if (file.compare(0, 4, "\r\n\r\n") != 0) return At(0, "no lead-in of two CR LF");
  size_t pos = 4;
  // compare throws when at lies beyond the end, so the callers test the file's length first.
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
    // The five characters were just checked to be digits, so stol cannot fail.
    const long crc_field = std::stol(file.substr(pos + 30, 5));
    pos += 62;

    // The data lines: the block's bytes, completed with zeros to whole triplets.
    const size_t first = static_cast<size_t>(number - 1) * payload;
    const size_t carried = std::min(payload, size - first);
    std::string bytes = want.data.substr(first, carried);
    // The outer remainder makes the padding 0 for whole triplets; 190 bytes get two zeros.
    bytes.append((3 - carried % 3) % 3, '\0');
    std::string decoded(bytes.size(), '\0');
    char* out = decoded.data();
    const char* text = file.data();
    size_t chars_left = bytes.size() / 3 * 4;
    while (chars_left > 0) {
      // Only a block's last line may be shorter: 256 characters at 60 columns are four full lines
      // and one of 16.
      size_t length = std::min(columns, chars_left);
      if (pos + length + 2 > file.size() || !line_end_at(pos + length)) {
        return At(pos, block + "no data line of " + std::to_string(length) + " characters");
      }
      // Relies on a column count that is a multiple of 4, so that no group runs over a line end.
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
    // The padding zeros are compared too, so a last triplet filled with other bytes is reported.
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
  // Recovery or record blocks behind the data blocks count as extra bytes here, so they have to be
  // cut off before the call.
  if (pos != file.size()) return At(pos, "bytes after the last block");
  return "";
}

}  // namespace qv27::test_support
