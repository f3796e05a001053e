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

// A header as the scan read it. The tables hold up to kMaxHeaders of them, in text
// order; memory is touched only as they fill. 24 bytes a header: its offset in two
// pieces (48 bits), its file known from the list it is on, and the error that ends
// its file kept with the file.
struct FoundHeader {
  uint32_t offset_low;
  uint16_t offset_high;
  uint16_t chars;  // (rows - 1) x columns, as the decoding counts them
  int32_t size;
  uint16_t crc;
  uint16_t next;   // the next header of its file, kNone for its last
  uint8_t number;  // 255 for any number above
  uint8_t total;   // the same
  std::array<char, 6> date;

  int64_t offset() const { return int64_t{offset_high} << 32 | offset_low; }
  void set_offset(int64_t at) {
    offset_low = static_cast<uint32_t>(at);
    offset_high = static_cast<uint16_t>(at >> 32);
  }
};
static_assert(sizeof(FoundHeader) == 24);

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

struct FoundFile {
  std::array<char, kNameLength> name;
  char delimiter;
  uint16_t first;
  uint16_t last;
  uint16_t count;
  bool faulty;
  // The error of its first faulty data header (0, 10 or 19), with the value it shows.
  uint8_t fault;
  uint16_t fault_value;
  // The recovery headers: a list of their own, which the data blocks' rules never see.
  uint16_t recovery_first;
  uint16_t recovery_last;
  uint16_t recovery_count;
  // The record headers, a list of their own too.
  uint16_t record_first;
  uint16_t record_last;
  uint16_t record_count;
};

// One file to decode: all headers of a file, or one version of it (the headers that
// agree with its key header on size, date, layout and total). Each has a header of its
// own, so the plans never outnumber the headers.
struct Plan {
  uint16_t file;
  uint16_t key;
  uint16_t first;
  bool whole;
};

std::array<FoundHeader, kMaxHeaders> headers;
std::array<FoundFile, kMaxFiles> files;
std::array<Plan, kMaxHeaders> plans;
size_t header_count = 0;
size_t file_count = 0;
size_t plan_count = 0;
// The recovery headers of the file taken last, by header index.
std::array<uint16_t, kMaxHeaders> taken_recovery;
size_t taken_recovery_count = 0;
// The record headers of the file taken last, by header index.
std::array<uint16_t, kMaxHeaders> taken_records;
size_t taken_record_count = 0;

// Files by name and delimiter: index + 1, 0 for a free slot; never half full.
constexpr size_t kSlots = 2048;
static_assert(kSlots >= 2 * kMaxFiles);
std::array<uint16_t, kSlots> slots{};

size_t SlotOf(const std::array<char, kNameLength>& name, char delimiter) {
  uint32_t hash = 2166136261U ^ static_cast<uint8_t>(delimiter);
  for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619U;
  size_t slot = hash % kSlots;
  while (slots[slot] != 0) {
    const FoundFile& f = files[slots[slot] - 1];
    if (f.delimiter == delimiter && f.name == name) break;
    slot = (slot + 1) % kSlots;
  }
  return slot;
}

bool SameKey(const FoundHeader& a, const FoundHeader& b) {
  return a.size == b.size && a.chars == b.chars && a.total == b.total &&
         std::memcmp(a.date.data(), b.date.data(), sizeof a.date) == 0;
}

// Bytes from header i to the next header of any file, or to the end of the text.
int64_t ReachOf(size_t i) {
  const int64_t end = i + 1 < header_count ? headers[i + 1].offset() : State.XxFileSize;
  return end - headers[i].offset();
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
bool Passes(size_t i, uint8_t* out, size_t* produced) {
  const FoundHeader& h = headers[i];
  const uint32_t chars = CharsOf(h);
  *produced = 0;
  return chars != 0 && DecodeCopy(h.offset(), ReachOf(i), chars, h.crc, out, produced);
}

// The sets of agreeing headers of one file, with how many each has: as many as the
// file has headers at most, so every version a text can hold has its place.
struct Group {
  uint16_t first;
  uint16_t last;
  uint16_t count;
};
std::array<Group, kMaxHeaders> groups;
// The next header of the same group, by header index: a version's headers are a list
// of their own, so that a file of many versions costs no more than as many files.
std::array<uint16_t, kMaxHeaders> group_next;

// Fills groups with those of file f; returns how many it has.
size_t GroupsOf(const FoundFile& f) {
  size_t count = 0;
  for (uint16_t i = f.first; i != kNone; i = headers[i].next) {
    if (IsFaulty(headers[i])) continue;
    size_t k = 0;
    while (k < count && !SameKey(headers[groups[k].first], headers[i])) ++k;
    group_next[i] = kNone;
    if (k < count) {
      group_next[groups[k].last] = i;
      groups[k].last = i;
      ++groups[k].count;
    } else {
      groups[count++] = Group{i, i, 1};
    }
  }
  return count;
}

// A group is complete on its own when each of its block numbers has a copy that passes.
bool Complete(const Group& g) {
  const FoundHeader& k = headers[g.first];
  if (k.total == 0 || k.total > kMaxBlocks) return false;
  std::array<bool, kMaxBlocks + 1> passing{};
  size_t found = 0;
  for (uint16_t i = g.first; i != kNone; i = group_next[i]) {
    const FoundHeader& h = headers[i];
    if (h.number == 0 || passing[h.number]) continue;
    size_t produced = 0;
    if (Passes(i, State.RawBuffer.data(), &produced)) {
      passing[h.number] = true;
      ++found;
    }
  }
  return found == k.total;
}

void AddPlan(uint16_t file, uint16_t key, bool whole) {
  plans[plan_count++] = Plan{file, key, key, whole};
}

// A file whose headers disagree forms versions when each agreeing group is complete.
void PlanFile(uint16_t index) {
  const FoundFile& f = files[index];
  if (f.count == 0) return;  // recovery or record blocks without a data block
  if (!f.faulty) {
    const size_t count = GroupsOf(f);
    bool versions = count > 1;
    for (size_t k = 0; versions && k < count; ++k) versions = Complete(groups[k]);
    if (versions) {
      for (size_t k = 0; k < count; ++k) AddPlan(index, groups[k].first, false);
      return;
    }
  }
  AddPlan(index, f.first, true);
}

// The headers of a plan, in text order from p.first on: all of its file's, or those of
// its version's group. A header the scan could not take is in no plan: its number and
// total may lie past the tables (only a look at the file's record meets it; a decoding
// ends first).
uint16_t NextInPlan(const Plan& p, uint16_t i) {
  do {
    i = p.whole ? headers[i].next : group_next[i];
  } while (i != kNone && IsFaulty(headers[i]));
  return i;
}
uint16_t FirstInPlan(const Plan& p) {
  return IsFaulty(headers[p.first]) ? NextInPlan(p, p.first) : p.first;
}

// The header of the plan that agrees with most of its headers, the first of them at a tie.
uint16_t ReferenceOf(const Plan& p) {
  if (!p.whole) return p.key;
  const size_t count = GroupsOf(files[p.file]);
  Group best = groups[0];
  for (size_t k = 1; k < count; ++k) {
    if (groups[k].count > best.count) best = groups[k];
  }
  return best.first;
}

// Of the copies of block n, the one the decoding uses: the first that passes its
// checksum, among those that agree with the reference when any does; the first copy
// when none passes. *ambiguous when two passing copies carry different bytes.
uint16_t ChooseCopy(const Plan& p, uint8_t n, const FoundHeader& ref, bool* ambiguous) {
  bool any_agrees = false;
  for (uint16_t i = FirstInPlan(p); i != kNone; i = NextInPlan(p, i)) {
    const FoundHeader& h = headers[i];
    if (h.number == n && SameKey(h, ref)) any_agrees = true;
  }
  static std::array<uint8_t, kRawBufferSize> other;
  uint16_t chosen = kNone;
  uint16_t first = kNone;
  size_t chosen_bytes = 0;
  *ambiguous = false;
  for (uint16_t i = FirstInPlan(p); i != kNone && !*ambiguous; i = NextInPlan(p, i)) {
    const FoundHeader& h = headers[i];
    if (h.number != n || (any_agrees && !SameKey(h, ref))) continue;
    if (first == kNone) first = i;
    uint8_t* out = chosen == kNone ? State.RawBuffer.data() : other.data();
    size_t produced = 0;
    if (!Passes(i, out, &produced)) continue;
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
void TakeValues(const FoundHeader& h, const FoundFile& f) {
  State.HeaderFileSize = h.size;
  State.DateText = h.date;
  State.HeaderName = f.name;
  State.BlockNumber = h.number;
  State.BlockTotal = h.total;
  State.HeaderChars = h.chars;
}

// Counts header i in the tables by number and by total, as the scan of a text that
// held only the file's chosen headers would.
void TableHeader(size_t i, const FoundFile& f) {
  const FoundHeader& h = headers[i];
  TakeValues(h, f);
  ++State.HeadersFound;
  const uint16_t n = h.number;
  // A number or total that reads 0 is counted as a fault of its own.
  ++(n == 0 ? State.SurplusCopies : State.CopyCount[n]);
  ++(h.total == 0 ? State.TotalFaults : State.TotalCount[h.total]);
  State.LargestTotal = std::max<uint32_t>(State.LargestTotal, h.total);
  if (n != 0) {
    State.HeaderCrc[n] = h.crc;
    State.HeaderOffset[n] = h.offset();
    State.TextReach[n] = ReachOf(i);
    State.EncodedLength[n] = h.chars;
  }
  if (State.HeadersFound <= kMaxBlocks) {
    State.PhysicalOrder[State.HeadersFound] = static_cast<uint8_t>(n);
  }
}

// Marks the first block whose header differs from the reference in each field, and
// counts a second copy of a block.
void CompareWithReference() {
  const uint16_t n = State.BlockNumber;
  auto mark = [n](uint8_t& marker, bool differs) {
    if (marker == 0 && differs) marker = static_cast<uint8_t>(n);
  };
  mark(State.SizeMismatchBlock, State.HeaderFileSize != State.DataSize);
  mark(State.DateMismatchBlock, State.DateText != State.FirstDateText);
  mark(State.LayoutMismatchBlock, State.HeaderChars != State.BlockChars);
  mark(State.NameMismatchBlock, State.HeaderName != State.FirstHeaderName);
  if (n != 0 && State.CopyCount[n] > 1) ++State.SurplusCopies;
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
void ListHeader(uint16_t index, int64_t offset, const HeaderFields& fields, uint16_t& first,
                uint16_t& last, uint16_t& count) {
  headers[index] = FoundHeaderOf(offset, fields);
  if (count == 0) {
    first = index;
  } else {
    headers[last].next = index;
  }
  last = index;
  ++count;
}

// Two lists of header indexes (first, last, count) made one, in text order: the
// headers of both files, as one file's.
struct ListOf {
  uint16_t first;
  uint16_t count;
};

void MergeLists(uint16_t& first, uint16_t& last, uint16_t& count, ListOf other) {
  if (other.count == 0) return;
  uint16_t a = count != 0 ? first : kNone;
  uint16_t b = other.first;
  uint16_t tail = kNone;
  auto append = [&](uint16_t i) {
    if (tail == kNone) {
      first = i;
    } else {
      headers[tail].next = i;
    }
    tail = i;
  };
  while (a != kNone || b != kNone) {
    uint16_t& from = b == kNone || (a != kNone && a < b) ? a : b;
    const uint16_t i = from;
    from = headers[i].next;
    append(i);
  }
  headers[tail].next = kNone;
  last = tail;
  count = static_cast<uint16_t>(count + other.count);
}

// The headers that lost their delimiter (Markdown took a '*' at a line's start for
// emphasis) belong to the file of their name whose other headers kept one, or else
// take '*'. Only a text that holds such headers pays for the look.
bool any_lost = false;

void SettleLostDelimiters() {
  if (!any_lost) return;
  any_lost = false;
  for (size_t k = 0; k < file_count; ++k) {
    FoundFile& lost = files[k];
    if (lost.delimiter != 0) continue;
    FoundFile* kept = nullptr;
    for (size_t j = 0; j < file_count && kept == nullptr; ++j) {
      if (files[j].delimiter != 0 && files[j].name == lost.name) kept = &files[j];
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
    MergeLists(kept->first, kept->last, kept->count, ListOf{lost.first, lost.count});
    MergeLists(kept->recovery_first, kept->recovery_last, kept->recovery_count,
               ListOf{lost.recovery_first, lost.recovery_count});
    MergeLists(kept->record_first, kept->record_last, kept->record_count,
               ListOf{lost.record_first, lost.record_count});
    // Left without headers, it forms no file.
    lost =
        FoundFile{lost.name, '*', kNone, kNone, 0, false, 0, 0, kNone, kNone, 0, kNone, kNone, 0};
  }
}

RecoveryHeader ListedHeader(size_t i) {
  const FoundHeader& h = headers[i];
  return RecoveryHeader{h.offset(), ReachOf(i), h.size, h.date, h.chars, h.crc, h.number, h.total};
}

}  // namespace

size_t RecoveryHeaderCount() { return taken_recovery_count; }

RecoveryHeader RecoveryHeaderAt(size_t k) { return ListedHeader(taken_recovery[k]); }

size_t RecordHeaderCount() { return taken_record_count; }

RecoveryHeader RecordHeaderAt(size_t k) { return ListedHeader(taken_records[k]); }

void ClearBlockSets() {
  header_count = 0;
  taken_recovery_count = 0;
  taken_record_count = 0;
  file_count = 0;
  plan_count = 0;
  any_lost = false;
  slots.fill(0);
}

size_t HeaderCount() { return header_count; }
int64_t RecordedOffset(size_t i) { return headers[i].offset(); }

char RecordedDelimiter(size_t i) {
  // The file whose lists hold header i (a look for tests: headers do not name their file).
  for (size_t k = 0; k < file_count; ++k) {
    const FoundFile& f = files[k];
    for (uint16_t first : {f.first, f.recovery_first, f.record_first}) {
      for (uint16_t j = first; j != kNone; j = headers[j].next) {
        if (j == i) return f.delimiter;
      }
    }
  }
  return '\0';
}

void RecordHeader(int64_t offset, char delimiter, const HeaderFields& fields) {
  any_lost = any_lost || delimiter == 0;
  if (header_count == kMaxHeaders) ReportLimit(kMaxHeaders, "headers in the text");
  if (offset > kLargestOffset) ReportLimit(kLargestOffset, "bytes of text before a header");
  const size_t slot = SlotOf(fields.name, delimiter);
  if (slots[slot] == 0) {
    if (file_count == kMaxFiles) ReportLimit(kMaxFiles, "files in the text");
    files[file_count] = FoundFile{fields.name, delimiter, kNone, kNone, 0,     false, 0,
                                  0,           kNone,     kNone, 0,     kNone, kNone, 0};
    slots[slot] = static_cast<uint16_t>(++file_count);
  }
  const auto index = static_cast<uint16_t>(header_count++);
  FoundFile& f = files[slots[slot] - 1];
  // Decoding reads the block from its header on: every header keeps a point.
  static_assert(kMaxHeaders < kTextPoints);
  SaveTextPoint(size_t{index} + 1, offset);
  if (fields.recovery) {
    ListHeader(index, offset, fields, f.recovery_first, f.recovery_last, f.recovery_count);
    return;
  }
  if (fields.record) {
    ListHeader(index, offset, fields, f.record_first, f.record_last, f.record_count);
    return;
  }
  const FoundHeader h = FoundHeaderOf(offset, fields);
  // The errors the scan of this file alone would end with, in the order it reads the
  // fields; error 10 shows one more than the number of the file's header before.
  const uint16_t before = f.count != 0 ? headers[f.last].number : 0;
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
  headers[index] = h;
  if (f.count == 0) {
    f.first = index;
  } else {
    headers[f.last].next = index;
  }
  f.last = index;
  ++f.count;
}

void PlanFiles() {
  SettleLostDelimiters();
  plan_count = 0;
  for (size_t f = 0; f < file_count; ++f) PlanFile(static_cast<uint16_t>(f));
  std::stable_sort(plans.begin(), plans.begin() + static_cast<ptrdiff_t>(plan_count),
                   [](const Plan& a, const Plan& b) { return a.first < b.first; });
}

size_t FileCount() { return plan_count; }

bool HasRecordHeaders(size_t i) { return files[plans[i].file].record_count != 0; }

std::string FileTitle(size_t i) {
  return ShownName(LeafName(NameFromField(files[plans[i].file].name)));
}

void RaiseScanFault(size_t i) {
  const FoundFile& f = files[plans[i].file];
  if (!f.faulty) return;
  ReportError(static_cast<ErrorCode>(f.fault), uint32_t{f.fault_value});
}

namespace {

// The recovery and record headers of file f, for the decoding of the file taken.
void TakeListedHeaders(const FoundFile& f) {
  taken_recovery_count = 0;
  for (uint16_t k = f.recovery_first; f.recovery_count != 0 && k != kNone; k = headers[k].next) {
    taken_recovery[taken_recovery_count++] = k;
  }
  taken_record_count = 0;
  for (uint16_t k = f.record_first; f.record_count != 0 && k != kNone; k = headers[k].next) {
    taken_records[taken_record_count++] = k;
  }
}

}  // namespace

void TakeFile(size_t i, bool raise_faults) {
  const Plan& p = plans[i];
  const FoundFile& f = files[p.file];
  State.Delimiter = f.delimiter;
  State.Texts.BlockIdentifier[0] = f.delimiter;
  TakeListedHeaders(f);
  if (raise_faults) RaiseScanFault(i);
  std::array<uint16_t, kMaxBlocks + 1> copies{};
  bool any_copies = false;
  const uint16_t first = FirstInPlan(p);
  for (uint16_t k = first; k != kNone; k = NextInPlan(p, k)) {
    const uint8_t n = headers[k].number;
    if (n != 0 && ++copies[n] > 1) any_copies = true;
  }
  if (first == kNone) {  // every data header is faulty: the look finds no record
    taken_record_count = 0;
    return;
  }
  const uint16_t reference = any_copies ? ReferenceOf(p) : first;
  std::array<uint16_t, kMaxBlocks + 1> chosen{};
  std::array<bool, kMaxBlocks + 1> ambiguous{};
  for (uint8_t n = 1; n <= kMaxBlocks; ++n) {
    if (copies[n] > 1) chosen[n] = ChooseCopy(p, n, headers[reference], &ambiguous[n]);
  }
  const FoundHeader& ref = headers[reference];
  State.DataSize = ref.size;
  State.FirstDateText = ref.date;
  State.BlockChars = ref.chars;
  State.FirstHeaderName = f.name;
  for (uint16_t k = first; k != kNone; k = NextInPlan(p, k)) {
    const FoundHeader& h = headers[k];
    if (copies[h.number] > 1 && h.number != 0 && chosen[h.number] != k) continue;
    TableHeader(k, f);
    // Without copies the first header is the reference, and is not compared with itself.
    if (any_copies || State.HeadersFound > 1) CompareWithReference();
  }
  // Two copies that pass and differ: the set cannot say which is the block.
  for (uint8_t n = 1; n <= kMaxBlocks; ++n) {
    if (ambiguous[n]) {
      State.CopyCount[n] = 2;
      ++State.SurplusCopies;
    }
  }
}

}  // namespace qv27
