#include "decoder/block_sets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/text.h"
#include "core/finish.h"
#include "core/state.h"
#include "decoder/block_decode.h"
#include "format/safe_name.h"
#include "format/tables.h"
#include "text/text_reader.h"

namespace qv27 {
namespace {

constexpr uint16_t kNone = 0xFFFF;

// A header beyond this offset of a text is not kept (error 10, as for a header past
// the table's end).
constexpr int64_t kLargestOffset = (int64_t{1} << 48) - 1;

// A data header that the scan could not take: its file ends with its error when it is
// decoded (10 for a size that is no number or a number or total above 99, else 19 for
// a number above the total).
bool IsFaulty(const FoundHeader& h) {
  return h.size == kNotANumber || h.number > kMaxBlocks || h.total > kMaxBlocks ||
         h.number > h.total;
}

size_t SlotOf(const FoundBlocks& found, const std::array<char, kNameLength>& name, char delimiter) {
  uint32_t hash = 2166136261U ^ static_cast<uint8_t>(delimiter);
  for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619U;
  size_t slot = hash % kFileSlots;
  while (found.slots[slot] != 0) {
    const FoundFile& f = found.files[found.slots[slot] - 1];
    if (f.delimiter == delimiter && f.name == name) break;
    slot = (slot + 1) % kFileSlots;
  }
  return slot;
}

bool SameKey(const FoundHeader& a, const FoundHeader& b) {
  return a.size == b.size && a.chars == b.chars && a.total == b.total &&
         std::memcmp(a.date.data(), b.date.data(), sizeof a.date) == 0;
}

// Bytes from header i to the next header of any file, or to the end of the text.
int64_t ReachOf(const FoundBlocks& found, size_t i) {
  const int64_t end = i + 1 < found.header_count ? found.headers[i + 1].offset() : State.XxFileSize;
  return end - found.headers[i].offset();
}

// The characters block h carries by its own header, 0 when the header describes no
// block the encoder could have written.
uint32_t CharsOf(const FoundHeader& h) {
  if (h.chars % kGroupChars != 0 || h.chars < kGroupChars || h.chars > kLargestBlockChars) return 0;
  if (h.number == 0 || h.number > h.total) return 0;
  if (h.number < h.total) return h.chars;
  const int64_t payload = int64_t{h.chars} / kGroupChars * kGroupBytes;
  const int64_t last = static_cast<int64_t>(h.size) - (h.total - 1) * payload;
  if (h.size < 1 || h.size > kLargestDataSize || last < 1 || last > payload) return 0;
  return static_cast<uint32_t>(CharsOfBytes(last));
}

// Decodes the block of header i into out: true when it is whole and passes its checksum.
bool Passes(const FoundBlocks& found, size_t i, uint8_t* out, size_t* produced) {
  const FoundHeader& h = found.headers[i];
  const uint32_t chars = CharsOf(h);
  *produced = 0;
  return chars != 0 &&
         DecodeCopy(found, h.offset(), ReachOf(found, i), chars, h.crc, out, produced);
}

// Fills groups with those of file f; returns how many it has.
size_t GroupsOf(FoundBlocks& found, const FoundFile& f) {
  size_t count = 0;
  for (uint16_t i = f.first; i != kNone; i = found.headers[i].next) {
    if (IsFaulty(found.headers[i])) continue;
    size_t k = 0;
    while (k < count && !SameKey(found.headers[found.groups[k].first], found.headers[i])) ++k;
    found.group_next[i] = kNone;
    if (k < count) {
      found.group_next[found.groups[k].last] = i;
      found.groups[k].last = i;
      ++found.groups[k].count;
    } else {
      found.groups[count++] = HeaderGroup{i, i, 1};
    }
  }
  return count;
}

// A group is complete on its own when each of its block numbers has a copy that passes.
bool Complete(const FoundBlocks& found, const HeaderGroup& g) {
  const FoundHeader& k = found.headers[g.first];
  if (k.total == 0 || k.total > kMaxBlocks) return false;
  std::array<bool, kMaxBlocks + 1> passing{};
  size_t passed = 0;
  for (uint16_t i = g.first; i != kNone; i = found.group_next[i]) {
    const FoundHeader& h = found.headers[i];
    if (h.number == 0 || passing[h.number]) continue;
    size_t produced = 0;
    if (Passes(found, i, State.RawBuffer.data(), &produced)) {
      passing[h.number] = true;
      ++passed;
    }
  }
  return passed == k.total;
}

void AddPlan(FoundBlocks& found, uint16_t file, uint16_t key, bool whole) {
  found.plans[found.plan_count++] = FilePlan{file, key, key, whole};
}

// A file whose headers disagree forms versions when each agreeing group is complete.
void PlanFile(FoundBlocks& found, uint16_t index) {
  const FoundFile& f = found.files[index];
  if (f.count == 0) return;  // recovery or record blocks without a data block
  if (!f.faulty) {
    const size_t count = GroupsOf(found, f);
    bool versions = count > 1;
    for (size_t k = 0; versions && k < count; ++k) versions = Complete(found, found.groups[k]);
    if (versions) {
      for (size_t k = 0; k < count; ++k) AddPlan(found, index, found.groups[k].first, false);
      return;
    }
  }
  AddPlan(found, index, f.first, true);
}

// The headers of a plan, in text order from p.first on: all of its file's, or those of
// its version's group. A header the scan could not take is in no plan: its number and
// total may lie past the tables (only a look at the file's record meets it; a decoding
// ends first).
uint16_t NextInPlan(const FoundBlocks& found, const FilePlan& p, uint16_t i) {
  do {
    i = p.whole ? found.headers[i].next : found.group_next[i];
  } while (i != kNone && IsFaulty(found.headers[i]));
  return i;
}
uint16_t FirstInPlan(const FoundBlocks& found, const FilePlan& p) {
  return IsFaulty(found.headers[p.first]) ? NextInPlan(found, p, p.first) : p.first;
}

// The header of the plan that agrees with most of its headers, the first of them at a tie.
uint16_t ReferenceOf(FoundBlocks& found, const FilePlan& p) {
  if (!p.whole) return p.key;
  const size_t count = GroupsOf(found, found.files[p.file]);
  HeaderGroup best = found.groups[0];
  for (size_t k = 1; k < count; ++k) {
    if (found.groups[k].count > best.count) best = found.groups[k];
  }
  return best.first;
}

// Of the copies of block n, the one the decoding uses: the first that passes its
// checksum, among those that agree with the reference when any does; the first copy
// when none passes. *ambiguous when two passing copies carry different bytes.
uint16_t ChooseCopy(const FoundBlocks& found, const FilePlan& p, uint8_t n, const FoundHeader& ref,
                    bool* ambiguous) {
  bool any_agrees = false;
  for (uint16_t i = FirstInPlan(found, p); i != kNone; i = NextInPlan(found, p, i)) {
    const FoundHeader& h = found.headers[i];
    if (h.number == n && SameKey(h, ref)) any_agrees = true;
  }
  static std::array<uint8_t, kRawBufferSize> other;
  uint16_t chosen = kNone;
  uint16_t first = kNone;
  size_t chosen_bytes = 0;
  *ambiguous = false;
  for (uint16_t i = FirstInPlan(found, p); i != kNone && !*ambiguous; i = NextInPlan(found, p, i)) {
    const FoundHeader& h = found.headers[i];
    if (h.number != n || (any_agrees && !SameKey(h, ref))) continue;
    if (first == kNone) first = i;
    uint8_t* out = chosen == kNone ? State.RawBuffer.data() : other.data();
    size_t produced = 0;
    if (!Passes(found, i, out, &produced)) continue;
    if (chosen == kNone) {
      chosen = i;
      chosen_bytes = produced;
    } else if (produced != chosen_bytes ||
               std::memcmp(State.RawBuffer.data(), other.data(), produced) != 0) {
      *ambiguous = true;
    }
  }
  return chosen != kNone ? chosen : first;
}

// The header's values into the items of the header being read.
void TakeValues(DecodedFile& file, const FoundHeader& h, const FoundFile& f) {
  file.header_file_size = h.size;
  State.DateText = h.date;
  file.header_name = f.name;
  State.BlockNumber = h.number;
  State.BlockTotal = h.total;
  file.header_chars = h.chars;
}

// Counts header i in the tables by number and by total, as the scan of a text that
// held only the file's chosen headers would.
void TableHeader(const FoundBlocks& found, DecodedFile& file, size_t i, const FoundFile& f) {
  const FoundHeader& h = found.headers[i];
  TakeValues(file, h, f);
  ++file.headers_found;
  const uint16_t n = h.number;
  // A number or total that reads 0 is counted as a fault of its own.
  ++(n == 0 ? file.surplus_copies : file.copy_count[n]);
  ++(h.total == 0 ? file.total_faults : file.total_count[h.total]);
  file.largest_total = std::max<uint32_t>(file.largest_total, h.total);
  if (n != 0) {
    file.header_crc[n] = h.crc;
    file.header_offset[n] = h.offset();
    file.text_reach[n] = ReachOf(found, i);
    file.encoded_length[n] = h.chars;
  }
  if (file.headers_found <= kMaxBlocks) {
    file.physical_order[file.headers_found] = static_cast<uint8_t>(n);
  }
}

// Marks the first block whose header differs from the reference in each field, and
// counts a second copy of a block.
void CompareWithReference(DecodedFile& file) {
  const uint16_t n = State.BlockNumber;
  auto mark = [n](uint8_t& marker, bool differs) {
    if (marker == 0 && differs) marker = static_cast<uint8_t>(n);
  };
  mark(file.size_mismatch_block, file.header_file_size != State.DataSize);
  mark(file.date_mismatch_block, State.DateText != file.first_date_text);
  mark(file.layout_mismatch_block, file.header_chars != State.BlockChars);
  mark(file.name_mismatch_block, file.header_name != file.first_header_name);
  if (n != 0 && file.copy_count[n] > 1) ++file.surplus_copies;
}

// The header read at offset as the table keeps it, not yet on any list; number and
// total out of a byte's range are kept as 255.
FoundHeader FoundHeaderOf(int64_t offset, const HeaderFields& fields) {
  FoundHeader h{};
  h.set_offset(offset);
  h.size = fields.size;
  h.chars = static_cast<uint16_t>((fields.rows - 1) * fields.columns);
  h.crc = fields.crc;
  h.next = kNone;
  h.number = static_cast<uint8_t>(std::min<uint16_t>(fields.number, 255));
  h.total = static_cast<uint8_t>(std::min<uint16_t>(fields.total, 255));
  h.date = fields.date;
  return h;
}

// Keeps a recovery or record header in its file's list of them (first, last, count);
// a field out of range only makes it unusable, as the decoding that needs it tells.
void ListHeader(FoundBlocks& found, uint16_t index, int64_t offset, const HeaderFields& fields,
                uint16_t& first, uint16_t& last, uint16_t& count) {
  found.headers[index] = FoundHeaderOf(offset, fields);
  if (count == 0) {
    first = index;
  } else {
    found.headers[last].next = index;
  }
  last = index;
  ++count;
}

// Two lists of header indexes (first, last, count) made one, in text order: the
// found.headers of both found.files, as one file's.
struct ListOf {
  uint16_t first;
  uint16_t count;
};

void MergeLists(FoundBlocks& found, uint16_t& first, uint16_t& last, uint16_t& count,
                ListOf other) {
  if (other.count == 0) return;
  uint16_t a = count != 0 ? first : kNone;
  uint16_t b = other.first;
  uint16_t tail = kNone;
  auto append = [&](uint16_t i) {
    if (tail == kNone) {
      first = i;
    } else {
      found.headers[tail].next = i;
    }
    tail = i;
  };
  while (a != kNone || b != kNone) {
    uint16_t& from = b == kNone || (a != kNone && a < b) ? a : b;
    const uint16_t i = from;
    from = found.headers[i].next;
    append(i);
  }
  found.headers[tail].next = kNone;
  last = tail;
  count = static_cast<uint16_t>(count + other.count);
}

// The found.headers that lost their delimiter (Markdown took a '*' at a line's start for
// emphasis) belong to the file of their name whose other found.headers kept one, or else
// take '*'. Only a text that holds such found.headers pays for the look.
void SettleLostDelimiters(FoundBlocks& found) {
  if (!found.any_lost) return;
  found.any_lost = false;
  for (size_t k = 0; k < found.file_count; ++k) {
    FoundFile& lost = found.files[k];
    if (lost.delimiter != 0) continue;
    FoundFile* kept = nullptr;
    for (size_t j = 0; j < found.file_count && kept == nullptr; ++j) {
      if (found.files[j].delimiter != 0 && found.files[j].name == lost.name) kept = &found.files[j];
    }
    if (kept == nullptr) {
      lost.delimiter = '*';
      continue;
    }
    if (!kept->faulty && lost.faulty) {
      kept->fault = lost.fault;
      kept->fault_value = lost.fault_value;
    }
    kept->faulty = kept->faulty || lost.faulty;
    MergeLists(found, kept->first, kept->last, kept->count, ListOf{lost.first, lost.count});
    MergeLists(found, kept->recovery_first, kept->recovery_last, kept->recovery_count,
               ListOf{lost.recovery_first, lost.recovery_count});
    MergeLists(found, kept->record_first, kept->record_last, kept->record_count,
               ListOf{lost.record_first, lost.record_count});
    // Left without found.headers, it forms no file.
    lost =
        FoundFile{lost.name, '*', kNone, kNone, 0, false, 0, 0, kNone, kNone, 0, kNone, kNone, 0};
  }
}

RecoveryHeader ListedHeader(const FoundBlocks& found, size_t i) {
  const FoundHeader& h = found.headers[i];
  return RecoveryHeader{h.offset(), ReachOf(found, i), h.size, h.date, h.chars,
                        h.crc,      h.number,          h.total};
}

}  // namespace

size_t RecoveryHeaderCount(const FoundBlocks& found) { return found.taken_recovery_count; }

RecoveryHeader RecoveryHeaderAt(const FoundBlocks& found, size_t k) {
  return ListedHeader(found, found.taken_recovery[k]);
}

size_t RecordHeaderCount(const FoundBlocks& found) { return found.taken_record_count; }

RecoveryHeader RecordHeaderAt(const FoundBlocks& found, size_t k) {
  return ListedHeader(found, found.taken_records[k]);
}

void ClearBlockSets(FoundBlocks& found) {
  found.header_count = 0;
  found.taken_recovery_count = 0;
  found.taken_record_count = 0;
  found.file_count = 0;
  found.plan_count = 0;
  found.any_lost = false;
  found.header_prefix_seen = false;
  found.slots.fill(0);
}

size_t HeaderCount(const FoundBlocks& found) { return found.header_count; }
int64_t RecordedOffset(const FoundBlocks& found, size_t i) { return found.headers[i].offset(); }

char RecordedDelimiter(const FoundBlocks& found, size_t i) {
  // The file whose lists hold header i (a look for tests: headers do not name their file).
  for (size_t k = 0; k < found.file_count; ++k) {
    const FoundFile& f = found.files[k];
    for (uint16_t first : {f.first, f.recovery_first, f.record_first}) {
      for (uint16_t j = first; j != kNone; j = found.headers[j].next) {
        if (j == i) return f.delimiter;
      }
    }
  }
  return '\0';
}

void RecordHeader(FoundBlocks& found, int64_t offset, char delimiter, const HeaderFields& fields) {
  found.any_lost = found.any_lost || delimiter == 0;
  if (found.header_count == kMaxHeaders) ReportLimit(kMaxHeaders, "headers in the text");
  if (offset > kLargestOffset) ReportLimit(kLargestOffset, "bytes of text before a header");
  const size_t slot = SlotOf(found, fields.name, delimiter);
  if (found.slots[slot] == 0) {
    if (found.file_count == kMaxFiles) ReportLimit(kMaxFiles, "files in the text");
    found.files[found.file_count] = FoundFile{
        fields.name, delimiter, kNone, kNone, 0, false, 0, 0, kNone, kNone, 0, kNone, kNone, 0};
    found.slots[slot] = static_cast<uint16_t>(++found.file_count);
  }
  const auto index = static_cast<uint16_t>(found.header_count++);
  FoundFile& f = found.files[found.slots[slot] - 1];
  // Decoding reads the block from its header on: every header keeps a point.
  static_assert(kMaxHeaders < kTextPoints);
  SaveTextPoint(*found.text, size_t{index} + 1, offset);
  if (fields.recovery) {
    ListHeader(found, index, offset, fields, f.recovery_first, f.recovery_last, f.recovery_count);
    return;
  }
  if (fields.record) {
    ListHeader(found, index, offset, fields, f.record_first, f.record_last, f.record_count);
    return;
  }
  const FoundHeader h = FoundHeaderOf(offset, fields);
  // The errors the scan of this file alone would end with, in the order it reads the
  // fields; error 10 shows one more than the number of the file's header before.
  const uint16_t before = f.count != 0 ? found.headers[f.last].number : 0;
  uint8_t fault = 0;
  uint16_t fault_value = 0;
  if (fields.size == kNotANumber || fields.number > kMaxBlocks || fields.total > kMaxBlocks) {
    fault = static_cast<uint8_t>(ErrorCode::kBadHeader);
    fault_value = static_cast<uint16_t>(before + 1);
  } else if (fields.number > fields.total) {
    fault = static_cast<uint8_t>(ErrorCode::kNumberAboveTotal);
    fault_value = static_cast<uint16_t>(f.count + 1);
  }
  if (fault == 0) State.BlockNumber = h.number;
  if (fault != 0 && !f.faulty) {
    f.fault = fault;
    f.fault_value = fault_value;
  }
  f.faulty = f.faulty || fault != 0;
  found.headers[index] = h;
  if (f.count == 0) {
    f.first = index;
  } else {
    found.headers[f.last].next = index;
  }
  f.last = index;
  ++f.count;
}

void PlanFiles(FoundBlocks& found) {
  SettleLostDelimiters(found);
  found.plan_count = 0;
  for (size_t f = 0; f < found.file_count; ++f) PlanFile(found, static_cast<uint16_t>(f));
  std::stable_sort(found.plans.begin(),
                   found.plans.begin() + static_cast<ptrdiff_t>(found.plan_count),
                   [](const FilePlan& a, const FilePlan& b) { return a.first < b.first; });
}

size_t FileCount(const FoundBlocks& found) { return found.plan_count; }

bool HasRecordHeaders(const FoundBlocks& found, size_t i) {
  return found.files[found.plans[i].file].record_count != 0;
}

std::string FileTitle(const FoundBlocks& found, size_t i) {
  return ShownName(LeafName(NameFromField(found.files[found.plans[i].file].name)));
}

void RaiseScanFault(const FoundBlocks& found, size_t i) {
  const FoundFile& f = found.files[found.plans[i].file];
  if (!f.faulty) return;
  ReportError(static_cast<ErrorCode>(f.fault), uint32_t{f.fault_value});
}

namespace {

// The recovery and record headers of file f, for the decoding of the file taken.
void TakeListedHeaders(FoundBlocks& found, const FoundFile& f) {
  found.taken_recovery_count = 0;
  for (uint16_t k = f.recovery_first; f.recovery_count != 0 && k != kNone;
       k = found.headers[k].next) {
    found.taken_recovery[found.taken_recovery_count++] = k;
  }
  found.taken_record_count = 0;
  for (uint16_t k = f.record_first; f.record_count != 0 && k != kNone; k = found.headers[k].next) {
    found.taken_records[found.taken_record_count++] = k;
  }
}

}  // namespace

void TakeFile(FoundBlocks& found, DecodedFile& file, size_t i, bool raise_faults) {
  const FilePlan& p = found.plans[i];
  const FoundFile& f = found.files[p.file];
  State.Delimiter = f.delimiter;
  State.Texts.BlockIdentifier[0] = f.delimiter;
  TakeListedHeaders(found, f);
  if (raise_faults) RaiseScanFault(found, i);
  std::array<uint16_t, kMaxBlocks + 1> copies{};
  bool any_copies = false;
  const uint16_t first = FirstInPlan(found, p);
  for (uint16_t k = first; k != kNone; k = NextInPlan(found, p, k)) {
    const uint8_t n = found.headers[k].number;
    if (n != 0 && ++copies[n] > 1) any_copies = true;
  }
  if (first == kNone) {  // every data header is faulty: the look finds no record
    found.taken_record_count = 0;
    return;
  }
  const uint16_t reference = any_copies ? ReferenceOf(found, p) : first;
  std::array<uint16_t, kMaxBlocks + 1> chosen{};
  std::array<bool, kMaxBlocks + 1> ambiguous{};
  for (uint8_t n = 1; n <= kMaxBlocks; ++n) {
    if (copies[n] > 1) chosen[n] = ChooseCopy(found, p, n, found.headers[reference], &ambiguous[n]);
  }
  const FoundHeader& ref = found.headers[reference];
  State.DataSize = ref.size;
  file.first_date_text = ref.date;
  State.BlockChars = ref.chars;
  file.first_header_name = f.name;
  for (uint16_t k = first; k != kNone; k = NextInPlan(found, p, k)) {
    const FoundHeader& h = found.headers[k];
    if (copies[h.number] > 1 && h.number != 0 && chosen[h.number] != k) continue;
    TableHeader(found, file, k, f);
    // Without copies the first header is the reference, and is not compared with itself.
    if (any_copies || file.headers_found > 1) CompareWithReference(file);
  }
  // Two copies that pass and differ: the set cannot say which is the block.
  for (uint8_t n = 1; n <= kMaxBlocks; ++n) {
    if (ambiguous[n]) {
      file.copy_count[n] = 2;
      ++file.surplus_copies;
    }
  }
}

}  // namespace qv27
