#include "decoder/join.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/input.h"
#include "core/output.h"
#include "core/state.h"
#include "decoder/block_sets.h"
#include "decoder/decode.h"
#include "decoder/record_reader.h"
#include "format/block.h"
#include "format/record.h"
#include "format/safe_name.h"
#include "format/tables.h"

namespace qv27 {
namespace {

// A file of the text that is no part of a joined file.
constexpr uint16_t kNotJoined = UINT16_MAX;

// The record's name, when the output may take it (as UseRecordForOutput decides).
bool UsableRecordName(const std::string& name) {
  return IsSafeName(name) && Os().AcceptsName(name);
}

bool SameWhole(const FileRecord& a, const FileRecord& b) {
  return a.name == b.name && a.whole_size == b.whole_size && a.count == b.count &&
         a.whole_crc == b.whole_crc;
}

// The size of every part but the last that part p's record and size imply; 0 when
// they fit no plan (its offset is not its number's place, it reaches past the whole,
// the last part does not end the whole, the whole is larger than any plan makes).
uint64_t ImpliedPartSize(const FoundPart& p, const FileRecord& whole) {
  // No plan of at most 999 parts of at most 999,999 bytes makes a larger file.
  constexpr uint64_t kLargestWhole = uint64_t{kMaxParts} * kLargestDataSize;
  if (whole.whole_size > kLargestWhole || p.size == 0 || p.offset > whole.whole_size ||
      p.size > whole.whole_size - p.offset) {
    return 0;
  }
  if (p.number < whole.count) {
    return p.offset == (p.number - 1ULL) * p.size ? p.size : 0;
  }
  if (p.offset + p.size != whole.whole_size) return 0;
  if (whole.count == 1) return p.offset == 0 ? p.size : 0;
  const uint64_t others = whole.count - 1ULL;
  if (p.offset % others != 0 || p.offset / others < p.size) return 0;
  return p.offset / others;
}

// The plan most parts agree on (the first in text order among equals), and the parts
// that fit it, the first of each number.
void ChooseParts(JoinedFile& j) {
  uint64_t plan = 0;
  size_t votes = 0;
  for (const FoundPart& p : j.parts) {
    const uint64_t implied = ImpliedPartSize(p, j.record);
    if (implied == 0) continue;
    const auto agree =
        static_cast<size_t>(std::count_if(j.parts.begin(), j.parts.end(), [&](const FoundPart& q) {
          return ImpliedPartSize(q, j.record) == implied;
        }));
    if (agree > votes) {
      plan = implied;
      votes = agree;
    }
  }
  std::vector<bool> taken(j.record.count + 1U, false);
  for (FoundPart& p : j.parts) {
    p.used = plan != 0 && ImpliedPartSize(p, j.record) == plan && !taken[p.number];
    if (p.used) taken[p.number] = true;
  }
}

std::string NumberText(uint32_t n) { return LongToText(static_cast<int32_t>(n), 3); }

// "3, 7-9, 12": the numbers from 1 to count that have no part.
std::string MissingList(const std::vector<bool>& present) {
  std::string list;
  const auto count = static_cast<uint32_t>(present.size() - 1);
  for (uint32_t n = 1; n <= count; ++n) {
    if (present[n]) continue;
    uint32_t last = n;
    while (last < count && !present[last + 1]) ++last;
    if (!list.empty()) list += ", ";
    list += std::to_string(n);
    if (last > n) {
      list += '-';
      list += std::to_string(last);
    }
    n = last;
  }
  return list;
}

}  // namespace

void PlanJoins(DecoderState& decoder) {
  Joins& joins = decoder.joins;
  FoundBlocks& found = decoder.found;
  DecodedFile& file = decoder.file;
  joins.joined.clear();
  joins.joined_of.assign(FileCount(found), kNotJoined);
  joins.record_names.clear();
  bool looked = false;
  for (size_t i = 0; i < FileCount(found); ++i) {
    if (!HasRecordHeaders(found, i)) continue;
    looked = true;
    ResetFileState();
    file = DecodedFile{};
    TakeFile(found, file, i, false);
    const std::optional<FileRecord> record = TakenFileRecord(found, file);
    if (record && !record->part && UsableRecordName(record->name))
      joins.record_names.emplace_back(i, record->name);
    if (!record || !record->part) continue;
    auto same = std::find_if(joins.joined.begin(), joins.joined.end(),
                             [&](const JoinedFile& j) { return SameWhole(j.record, *record); });
    if (same == joins.joined.end()) {
      const std::string_view name = LeafName(NameFromField(file.first_header_name));
      const std::string_view base = name.substr(0, std::min(name.rfind('.'), name.size()));
      joins.joined.push_back({*record, std::string(base.empty() ? name : base), {}});
      same = joins.joined.end() - 1;
    }
    same->parts.push_back({i, record->offset, static_cast<uint64_t>(State.DataSize), record->number,
                           false, record->crc});
    joins.joined_of[i] = static_cast<uint16_t>(same - joins.joined.begin());
  }
  for (JoinedFile& j : joins.joined) ChooseParts(j);
  // A text without record blocks is decoded from the state the scan left.
  if (looked) {
    ResetFileState();
    file = DecodedFile{};
  }
}

size_t JoinedCount(const Joins& joins) { return joins.joined.size(); }

std::optional<size_t> JoinedFileOf(const Joins& joins, size_t i) {
  if (i >= joins.joined_of.size() || joins.joined_of[i] == kNotJoined) return std::nullopt;
  return joins.joined_of[i];
}

std::string JoinedTitle(const Joins& joins, size_t j) {
  const JoinedFile& f = joins.joined[j];
  return ShownName(UsableRecordName(f.record.name) ? f.record.name : f.alias);
}

std::string OutputTitle(const DecoderState& decoder, size_t i) {
  const Joins& joins = decoder.joins;
  auto named = std::lower_bound(joins.record_names.begin(), joins.record_names.end(), i,
                                [](const auto& entry, size_t file) { return entry.first < file; });
  return named != joins.record_names.end() && named->first == i ? ShownName(named->second)
                                                                : FileTitle(decoder.found, i);
}

void DecodeJoinedFile(DecoderState& decoder, size_t j) {
  const Joins& joins = decoder.joins;
  const FoundBlocks& found = decoder.found;
  DecodedFile& file = decoder.file;
  const JoinedFile& f = joins.joined[j];
  const uint16_t count = f.record.count;
  WriteText(std::string(State.SeveralFiles ? "\r\n" : "\r\n\r\n") + " JOINING " +
            std::to_string(count) + " PARTS ---> " + JoinedTitle(joins, j));
  std::vector<const FoundPart*> by_number(count + 1U, nullptr);
  std::vector<bool> present(count + 1U, false);
  for (const FoundPart& p : f.parts) {
    if (p.used) {
      by_number[p.number] = &p;
      present[p.number] = true;
    } else {
      WriteText("\r\n  PART " + FileTitle(found, p.file) +
                " NOT USED: ITS RECORD DOES NOT FIT THE OTHERS");
    }
  }
  if (std::find(present.begin() + 1, present.end(), false) != present.end()) {
    const std::string line = "   MISSING PARTS " + MissingList(present) + " OF " +
                             std::to_string(count) + " ---> " + JoinedTitle(joins, j);
    WriteText("\r\n\r\n" + line);
    MirrorToError(line);
    ReportPartsMissing();
  }

  CheckSpaceToDecode(static_cast<int64_t>(f.record.whole_size));
  State.OutputName = f.alias;
  UseRecordForOutput(f.record);
  // The output's items stay as the opening left them through the parts' decodes.
  OpenOutputFile();
  for (uint16_t n = 1; n <= count; ++n) {
    const FoundPart& p = *by_number[n];
    WriteText("\r\n\r\n PART " + NumberText(n) + " OF " + NumberText(count) + " ---> " +
              FileTitle(found, p.file));
    ResetFileProgress();
    file = DecodedFile{};
    file.output_base = static_cast<int64_t>(p.offset);
    file.output_joined = true;
    DecodePartOfFile(decoder, p.file, p.crc);
  }
  ResetFileProgress();
  file = DecodedFile{};
  file.output_joined = true;
  if (OutputCrc32(f.record.whole_size) != f.record.whole_crc) {
    const std::string line = "  CRC-32 FAILURE ---> " + JoinedTitle(joins, j);
    WriteText("\r\n\r\n" + line + "\r\n");
    MirrorToError(line);
    State.CrcFailed = true;
    FinishFiles();
  }
  WriteText("\r\n\r\n CHECKING THE JOINED FILE        OK");
  State.OutputComplete = true;
}

}  // namespace qv27
