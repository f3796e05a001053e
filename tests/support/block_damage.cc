#include "support/block_damage.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "format/crc.h"

namespace qv27::test_support {
namespace {

enum class Kind { kData, kRecovery, kRecord };

// One block of the file: its header line, the lines after it up to the next header
// (data lines, end marker, empty lines), each with its line end.
struct Block {
  Kind kind;
  int number;
  std::vector<std::string> lines;
};

struct Cut {
  std::string lead;
  std::vector<Block> blocks;
};

bool IsHeader(const std::string& line) {
  return line.size() >= 60 && line.compare(1, 4, "QV27") == 0 &&
         (line.compare(5, 2, "01") == 0 || line.compare(5, 2, "R1") == 0 ||
          line.compare(5, 2, "F1") == 0);
}

int FieldValue(const std::string& header, size_t at, size_t length) {
  int value = 0;
  for (size_t k = at; k < at + length; ++k) {
    if (header[k] >= '0' && header[k] <= '9') value = value * 10 + (header[k] - '0');
  }
  return value;
}

// Record blocks are numbered by their place, the first copy 1 and the last 2.
Cut CutBlocks(const std::string& xx) {
  Cut cut;
  int records = 0;
  for (size_t at = 0; at < xx.size();) {
    size_t end = xx.find('\n', at);
    end = end == std::string::npos ? xx.size() : end + 1;
    std::string line = xx.substr(at, end - at);
    at = end;
    if (IsHeader(line)) {
      const Kind kind = line[5] == 'R'   ? Kind::kRecovery
                        : line[5] == 'F' ? Kind::kRecord
                                         : Kind::kData;
      const int number = kind == Kind::kRecord ? ++records : FieldValue(line, 51, 3);
      cut.blocks.push_back({kind, number, {std::move(line)}});
    } else if (cut.blocks.empty()) {
      cut.lead += line;
    } else {
      cut.blocks.back().lines.push_back(std::move(line));
    }
  }
  return cut;
}

std::string Join(const Cut& cut) {
  std::string out = cut.lead;
  for (const Block& block : cut.blocks) {
    for (const std::string& line : block.lines) out += line;
  }
  return out;
}

const char* KindName(Kind kind) {
  return kind == Kind::kData       ? "data block"
         : kind == Kind::kRecovery ? "recovery block"
                                   : "record copy";
}

std::string BlockName(const Block& block) {
  return std::string(KindName(block.kind)) + " " + std::to_string(block.number);
}

// The characters a damage writes: an XX character, or one the XX alphabet lacks.
char SomeCharacter(const Chooser& choose) {
  static const std::string kAlphabet =
      "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static const std::string kOthers = std::string("~ *=>.\t\xbc\xa0\x1b", 10);
  return choose(4) != 0 ? kAlphabet[choose(64)] : kOthers[choose(kOthers.size())];
}

std::string Shown(char c) {
  if (c >= 0x21 && c < 0x7f) return std::string("'") + c + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
  return hex;
}

// A recovery block of zeros: '+' for every data character, and the checksum of a zero
// payload, which passes.
Block Zeroed(const Block& genuine) {
  Block block = genuine;
  const uint8_t zeros[3] = {0, 0, 0};
  char crc[6];
  std::snprintf(crc, sizeof crc, "%05u", CrcUpdateReference(0, zeros, sizeof zeros));
  block.lines[0].replace(30, 5, crc);
  for (size_t k = 1; k < block.lines.size(); ++k) {
    std::string& line = block.lines[k];
    if (line.find(" END OF XX-BLOCK ") != std::string::npos) break;
    for (char& c : line) {
      if (c != '\r' && c != '\n') c = '+';
    }
  }
  return block;
}

}  // namespace

DamagedText DamageBlocks(const std::string& xx, int recovery,
                         const std::function<std::string()>& foreign, const Chooser& choose) {
  Cut cut = CutBlocks(xx);
  DamagedText d;
  int data_blocks = 0;
  bool has_record = false;
  for (const Block& block : cut.blocks) {
    if (block.kind == Kind::kData) {
      ++data_blocks;
      d.block_crcs.push_back(static_cast<uint16_t>(FieldValue(block.lines[0], 30, 5)));
      if (d.block_bytes == 0) {
        const int columns = FieldValue(block.lines[0], 22, 3),
                  rows = FieldValue(block.lines[0], 26, 3);
        d.block_bytes = static_cast<size_t>((rows - 1) * columns / 4 * 3);
      }
    }
    has_record = has_record || block.kind == Kind::kRecord;
  }
  Cut other;
  bool other_cut = false;

  const size_t count = choose(static_cast<uint32_t>(recovery) + 3);
  std::set<size_t> damaged;  // indexes into cut.blocks as it was
  // What stands in each damaged block's place (nothing, itself edited, or a stranger
  // with or without it), joined only at the end so that the indexes hold meanwhile.
  std::map<size_t, std::vector<Block>> replaced;
  int lost_data = 0, bad_recovery = 0;
  bool only_whole = true, foreign_or_zero = false;
  std::string words;
  for (size_t n = 0; n < count && damaged.size() < cut.blocks.size(); ++n) {
    enum {
      kDelete,
      kDeleteLine,
      kChangeLine,
      kChangeChar,
      kRemoveChar,
      kInsertChar,
      kForeign,
      kZero
    };
    static const int kKinds[20] = {kDelete,     kDelete,     kDelete,     kDelete,     kDelete,
                                   kDeleteLine, kDeleteLine, kChangeLine, kChangeLine, kChangeChar,
                                   kChangeChar, kChangeChar, kRemoveChar, kRemoveChar, kInsertChar,
                                   kInsertChar, kForeign,    kForeign,    kForeign,    kZero};
    int what = kKinds[choose(20)];
    std::vector<size_t> candidates;
    for (size_t k = 0; k < cut.blocks.size(); ++k) {
      const bool recovery_block = cut.blocks[k].kind == Kind::kRecovery;
      if (damaged.count(k) == 0 && (recovery_block || (what != kForeign && what != kZero))) {
        candidates.push_back(k);
      }
    }
    if (candidates.empty()) {
      what = kChangeChar;
      for (size_t k = 0; k < cut.blocks.size(); ++k) {
        if (damaged.count(k) == 0) candidates.push_back(k);
      }
    }
    const size_t index = candidates[choose(static_cast<uint32_t>(candidates.size()))];
    damaged.insert(index);
    const Block& block = cut.blocks[index];
    d.record_touched = d.record_touched || block.kind == Kind::kRecord;
    std::string said = BlockName(block);
    std::vector<Block> now = {block};
    Block& edit = now[0];
    const size_t line_index = choose(static_cast<uint32_t>(block.lines.size()));
    std::string& line = edit.lines[line_index];
    const size_t text_length =
        line.size() - (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0 ? 2 : 0);
    const std::string where = " line " + std::to_string(line_index + 1);
    if (what != kDelete && what != kForeign && what != kZero && line_index == 0) {
      d.header_changed = true;
    }
    switch (what) {
      case kDelete:
        now.clear();
        said += " deleted";
        break;
      case kDeleteLine:
        edit.lines.erase(edit.lines.begin() + static_cast<long>(line_index));
        said += where + " deleted";
        break;
      case kChangeLine: {
        // Another line of the text in its place, or this one with a few characters changed.
        if (choose(2) == 0) {
          const Block& from = cut.blocks[choose(static_cast<uint32_t>(cut.blocks.size()))];
          line = from.lines[choose(static_cast<uint32_t>(from.lines.size()))];
          said += where + " replaced by a line of " + BlockName(from);
        } else {
          const size_t changes = 2 + choose(4);
          for (size_t k = 0; k < changes && text_length != 0; ++k) {
            line[choose(static_cast<uint32_t>(text_length))] = SomeCharacter(choose);
          }
          said += where + " changed in " + std::to_string(changes) + " places";
        }
        break;
      }
      case kChangeChar:
      case kRemoveChar:
      case kInsertChar: {
        const size_t at =
            choose(static_cast<uint32_t>(std::max<size_t>(1, text_length + (what == kInsertChar))));
        const std::string column = " column " + std::to_string(at + 1);
        if (what == kInsertChar || text_length == 0) {
          const char c = SomeCharacter(choose);
          line.insert(at, 1, c);
          said += where + column + ": " + Shown(c) + " inserted";
        } else if (what == kRemoveChar) {
          said += where + column + ": " + Shown(line[at]) + " removed";
          line.erase(at, 1);
        } else {
          const char was = line[at];
          char c = SomeCharacter(choose);
          if (c == was) c = was == 'A' ? 'B' : 'A';
          line[at] = c;
          said += where + column + ": " + Shown(was) + " changed to " + Shown(c);
        }
        break;
      }
      case kForeign:
      case kZero: {
        Block stranger = Zeroed(block);
        if (what == kForeign) {
          ++d.other_version_blocks;
          if (!other_cut) other = CutBlocks(foreign());
          other_cut = true;
          for (const Block& b : other.blocks) {
            if (b.kind == Kind::kRecovery && b.number == block.number) stranger = b;
          }
        }
        said += what == kForeign ? " of another version" : " of zeros";
        foreign_or_zero = true;
        // In its place, or as a copy before or after it.
        switch (choose(4)) {
          case 0:
            now.insert(now.begin(), stranger);
            said += ", before the genuine one";
            break;
          case 1:
            now.push_back(stranger);
            said += ", after the genuine one";
            break;
          default:
            now[0] = stranger;
            said += ", in its place";
            ++bad_recovery;
            break;
        }
        if (now.size() > 1) only_whole = false;
        break;
      }
    }
    if (what == kDelete) {
      if (block.kind == Kind::kData) ++lost_data;
      if (block.kind == Kind::kRecovery) ++bad_recovery;
      if (block.kind == Kind::kRecord) only_whole = false;
    } else if (what != kForeign && what != kZero) {
      only_whole = false;
    }
    replaced[index] = std::move(now);
    words += (words.empty() ? "" : "; ") + said;
  }

  Cut out{cut.lead, {}};
  for (size_t k = 0; k < cut.blocks.size(); ++k) {
    auto it = replaced.find(k);
    if (it == replaced.end()) {
      out.blocks.push_back(cut.blocks[k]);
    } else {
      out.blocks.insert(out.blocks.end(), it->second.begin(), it->second.end());
    }
  }
  d.text = Join(out);
  d.lost_data = lost_data;
  d.record_whole = false;
  for (size_t k = 0; k < cut.blocks.size(); ++k) {
    if (cut.blocks[k].kind == Kind::kRecord && damaged.count(k) == 0) d.record_whole = true;
  }
  const int genuine = recovery - bad_recovery;
  // Without a record, a rebuild of a block whose header is lost is confirmed only by a
  // spare recovery block, and only when no stranger may stand in for a genuine one.
  const bool checkable =
      lost_data == 0 || (has_record && d.record_whole) || (genuine > lost_data && !foreign_or_zero);
  d.mendable = only_whole && !d.record_touched && lost_data < data_blocks && lost_data <= genuine &&
               checkable;
  char head[160];
  std::snprintf(head, sizeof head, "R%d, %d data blocks of %zu bytes, %s: ", recovery, data_blocks,
                d.block_bytes, has_record ? "with a record" : "without a record");
  d.description = head + (words.empty() ? std::string("no damage") : words);
  return d;
}

std::string DecodeVerdict(const DamagedText& damaged, const std::string& original,
                          const std::string& other_version, int exit_code,
                          const std::map<std::string, std::string>& written) {
  if (exit_code != 0) {
    if (damaged.mendable) return "exit " + std::to_string(exit_code) + " for a text it can rebuild";
    // A changed header may make a file of its own, whose error ends only that one.
    if (!written.empty() && !damaged.header_changed) {
      return "exit " + std::to_string(exit_code) + " left " + written.begin()->first;
    }
  } else if (written.empty()) {
    return "exit 0 and no file written";
  }
  for (const auto& [name, bytes] : written) {
    if (bytes == original) continue;
    // Without the record's whole-file check (none arrived, or a changed header made a
    // file of its own), a block whose wrong bytes pass the 16-bit checksum its header
    // carries cannot be told from its own; any other is a fault.
    const bool unchecked = !damaged.record_whole || damaged.header_changed;
    // Nor, without it, the other version's own bytes, when one of its recovery blocks
    // may have rebuilt the blocks in which the versions differ and another confirmed.
    if (unchecked && damaged.other_version_blocks >= 2 && bytes == other_version) continue;
    // Nor a size field changed within the last group of three bytes, which the checksum
    // covers whole: the file one or two bytes short, or long by the zeros of its group.
    const size_t common = std::min(bytes.size(), original.size());
    if (damaged.header_changed && (bytes.size() + 2) / 3 == (original.size() + 2) / 3 &&
        bytes.compare(0, common, original, 0, common) == 0 &&
        bytes.find_first_not_of('\0', common) == std::string::npos) {
      continue;
    }
    bool excused = unchecked && damaged.block_bytes != 0;
    const size_t p = damaged.block_bytes;
    for (size_t k = 0; excused && k * p < std::max(bytes.size(), original.size()); ++k) {
      const std::string got = k * p < bytes.size() ? bytes.substr(k * p, p) : "";
      const std::string want = k * p < original.size() ? original.substr(k * p, p) : "";
      if (got == want) continue;
      std::string padded = got;
      padded.resize((padded.size() + 2) / 3 * 3, '\0');
      const uint16_t crc =
          CrcUpdateReference(0, reinterpret_cast<const uint8_t*>(padded.data()), padded.size());
      excused = !got.empty() && k < damaged.block_crcs.size() && crc == damaged.block_crcs[k];
    }
    if (excused) continue;
    size_t at = 0;
    while (at < bytes.size() && at < original.size() && bytes[at] == original[at]) ++at;
    return "exit " + std::to_string(exit_code) + " wrote " + name + " with other bytes (" +
           std::to_string(bytes.size()) + " bytes for " + std::to_string(original.size()) +
           ", the first difference at byte " + std::to_string(at) + ")";
  }
  return "";
}

}  // namespace qv27::test_support
