#include "text/fragments.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/console.h"
#include "core/finish.h"
#include "core/state.h"
#include "format/safe_name.h"
#include "text/source_text.h"

namespace qv27 {
namespace {

constexpr size_t kMaxCopies = 8;
constexpr std::string_view kJoinedStart = "\nFrom qv27 Mon Jan  1 00:00:00 2001\n";
constexpr uint16_t kNoFragment = UINT16_MAX;

bool SameBodies(const SourceText& source, const FragmentPlace& a, const FragmentPlace& b);

// Past the fragments the text may hold, the run ends before anything is written.
[[noreturn]] void TooManyFragments() {
  ReportLimit(kMaxFragments, "message fragments in the text");
}

// The id of a split message as a line shows it.
std::string IdText(const PartialId& id) {
  const std::string_view text(id.text, std::min<size_t>(id.length, MailDecoder::kMaxPartialId));
  return ShownWord(text) + (id.length > MailDecoder::kMaxPartialId ? "..." : "");
}

}  // namespace

void Partials::Clear(const SourceText& source) {
  source_ = &source;
  if (seen_ >= 0) number_slots_.fill(0);  // touched only by a text with fragments
  ids_ = 0;
  seen_ = -1;
  fragments_ = 0;
  joins_ = 0;
  sealed_ = false;
  left_out_ = false;
  length_ = 0;
  walk_join_ = SIZE_MAX;
}

void Partials::LeaveOut(size_t id, const std::string& what) {
  PartialId& p = partial_ids_[id];
  if (p.left_out) return;
  p.left_out = true;
  left_out_ = true;
  WriteErrorLine("qv27: the split message " + IdText(p) + " is left out: " + what);
}

void Partials::Fragment(const MailDecoder::Partial& fragment) {
  // A place read again tells nothing new: fragments are found in the order of the text.
  if (sealed_ || fragment.body <= seen_) return;
  seen_ = fragment.body;
  // Tables of the whole text (ids, fragments): past them the run ends, before anything
  // is written.
  size_t k = 0;
  while (k < ids_ && (partial_ids_[k].length != fragment.id_length ||
                      std::memcmp(partial_ids_[k].text, fragment.id,
                                  std::min(fragment.id_length, MailDecoder::kMaxPartialId)) != 0)) {
    ++k;
  }
  if (k == ids_) {
    if (ids_ == kMaxIds) ReportLimit(kMaxIds, "split messages in the text");
    PartialId& p = partial_ids_[k];
    p.length = static_cast<uint8_t>(fragment.id_length);
    p.left_out = false;
    p.total = 0;
    std::memcpy(p.text, fragment.id, std::min(fragment.id_length, MailDecoder::kMaxPartialId));
    ++ids_;
  }
  PartialId& p = partial_ids_[k];
  if (fragment.id_length > MailDecoder::kMaxPartialId) {
    LeaveOut(k,
             "its id is longer than " + std::to_string(MailDecoder::kMaxPartialId) + " characters");
  }
  const uint32_t most = std::max(fragment.number, fragment.total);
  if (most > kMaxFragments) {
    LeaveOut(k, "more than " + std::to_string(kMaxFragments) + " fragments");
  }
  if (p.left_out) return;
  if (fragments_ > kMaxFragments) TooManyFragments();
  if (p.total == 0) p.total = static_cast<uint16_t>(fragment.total);
  const auto id = static_cast<uint16_t>(k);
  const auto number = static_cast<uint16_t>(fragment.number);
  uint16_t& slot = number_slots_[NumberSlot(id, number)];
  places_[fragments_] = {fragment.body, -1, id, number,
                         slot == 0 ? kNoFragment : static_cast<uint16_t>(slot - 1)};
  slot = static_cast<uint16_t>(++fragments_);
}

size_t Partials::NumberSlot(uint16_t id, uint16_t number) const {
  for (size_t at = (uint32_t{id} * 40503u + uint32_t{number} * 2654435761u) % number_slots_.size();;
       at = (at + 1) % number_slots_.size()) {
    const uint16_t slot = number_slots_[at];
    if (slot == 0 || (places_[slot - 1].id == id && places_[slot - 1].number == number)) {
      return at;
    }
  }
}

void Partials::BodyEnd(int64_t end) {
  if (sealed_ || fragments_ == 0) return;
  FragmentPlace& last = places_[fragments_ - 1];
  if (last.end >= 0 || end < last.body) return;
  last.end = end;
  // A copy that reads as an earlier copy of its number is that one: it takes no room.
  // Past kMaxCopies distinct ones the message is left out anyway (see KeepDistinct).
  size_t distinct = 0;
  for (uint16_t k = last.previous; k != kNoFragment && distinct <= kMaxCopies;
       k = places_[k].previous, ++distinct) {
    const FragmentPlace& other = places_[k];
    if (other.end - other.body != end - last.body || !SameBodies(*source_, other, last)) continue;
    number_slots_[NumberSlot(last.id, last.number)] = static_cast<uint16_t>(k + 1);
    --fragments_;
    return;
  }
  if (fragments_ > kMaxFragments) TooManyFragments();
}

namespace {

// A fragment's body as the text reads it, in pieces: its hash (FNV-1a) and whether two
// bodies of one length read the same, with fixed storage only.
constexpr size_t kCompareChunk = 4096;

uint64_t BodyHash(const SourceText& source, const FragmentPlace& f) {
  uint8_t chunk[kCompareChunk];
  uint64_t hash = 14695981039346656037u;
  for (int64_t at = f.body; at < f.end;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kCompareChunk, f.end - at));
    ReadSourceText(source, at, chunk, n);
    for (size_t i = 0; i < n; ++i) hash = (hash ^ chunk[i]) * 1099511628211u;
    at += static_cast<int64_t>(n);
  }
  return hash;
}

bool SameBodies(const SourceText& source, const FragmentPlace& a, const FragmentPlace& b) {
  uint8_t one[kCompareChunk];
  uint8_t two[kCompareChunk];
  for (int64_t in = 0; in < a.end - a.body;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kCompareChunk, a.end - a.body - in));
    ReadSourceText(source, a.body + in, one, n);
    ReadSourceText(source, b.body + in, two, n);
    if (std::memcmp(one, two, n) != 0) return false;
    in += static_cast<int64_t>(n);
  }
  return true;
}

// The distinct copies of the number being read, the last `count` kept, and their hashes
// once taken.
struct KeptCopies {
  std::array<uint64_t, kMaxCopies> hashes{};
  std::array<bool, kMaxCopies> hashed{};
  size_t count = 0;

  // True when f reads as one of them, kept up to places[kept_end]; f's hash is
  // taken (into *hash, *hash_taken set) only where one has f's length.
  bool Hold(const SourceText& source, const FragmentPlace* places, const FragmentPlace& f,
            size_t kept_end, uint64_t* hash, bool* hash_taken) {
    const int64_t length = f.end - f.body;
    for (size_t c = 0; c < count; ++c) {
      const FragmentPlace& other = places[kept_end - count + c];
      if (other.end - other.body != length) continue;
      if (!*hash_taken) {
        *hash = BodyHash(source, f);
        *hash_taken = true;
      }
      if (!hashed[c]) {
        hashes[c] = BodyHash(source, other);
        hashed[c] = true;
      }
      if (hashes[c] == *hash && SameBodies(source, other, f)) return true;
    }
    return false;
  }
};

}  // namespace

size_t Partials::KeepDistinct(const SourceText& source, Run run, size_t* kept) {
  const size_t id = places_[run.from].id;
  const uint32_t total = partial_ids_[id].total;
  if (total == 0 || partial_ids_[id].left_out) return 0;
  const size_t start = *kept;
  size_t joins = 0;
  uint32_t number = 0;  // numbers 1 to number are there
  KeptCopies copies;
  for (size_t i = run.from; i < run.to; ++i) {
    const FragmentPlace f = places_[i];
    if (f.number > total) break;  // past the total: by number, so are the rest
    if (f.number != number) {
      if (f.number != number + 1) break;  // one is missing
      ++number;
      copies.count = 0;
    }
    bool hash_taken = false;
    uint64_t hash = 0;
    if (copies.Hold(source, places_.data(), f, *kept, &hash, &hash_taken)) continue;
    if (copies.count == kMaxCopies) {
      LeaveOut(id, "more than " + std::to_string(kMaxCopies) + " distinct copies of fragment " +
                       std::to_string(f.number));
      *kept = start;
      return 0;
    }
    copies.hashes[copies.count] = hash;
    copies.hashed[copies.count] = hash_taken;
    ++copies.count;
    places_[(*kept)++] = f;
    joins = std::max(joins, copies.count);
  }
  if (number < total) {
    *kept = start;
    return 0;
  }
  return joins;
}

void Partials::Seal(SourceText& source) {
  // The last fragment's body runs to the end of the file, unless it ended before.
  BodyEnd(State.XxFileSize);
  sealed_ = true;
  for (size_t i = 0; i < fragments_; ++i) {
    if (places_[i].end < 0) places_[i].end = State.XxFileSize;
  }
  // By id, then number, then place: a number's copies in the order of the text.
  std::sort(places_.begin(), places_.begin() + static_cast<std::ptrdiff_t>(fragments_),
            [](const FragmentPlace& a, const FragmentPlace& b) {
              return a.id != b.id           ? a.id < b.id
                     : a.number != b.number ? a.number < b.number
                                            : a.body < b.body;
            });
  size_t kept = 0;
  for (size_t i = 0; i < fragments_;) {
    size_t next = i;
    while (next < fragments_ && places_[next].id == places_[i].id) ++next;
    const size_t first = kept;
    const size_t count = KeepDistinct(source, {i, next}, &kept);
    const uint16_t total = partial_ids_[places_[i].id].total;
    for (size_t j = 0; j < count; ++j) {
      // Each join is its start and, for each number, its copy j or the last.
      joined_[joins_] = {length_, static_cast<uint16_t>(first), total, static_cast<uint16_t>(j)};
      length_ += static_cast<int64_t>(kJoinedStart.size());
      for (size_t k = first; k < kept;) {
        size_t copies = 1;
        while (k + copies < kept && places_[k + copies].number == places_[k].number) ++copies;
        const FragmentPlace& f = places_[k + std::min(j, copies - 1)];
        length_ += f.end - f.body;
        k += copies;
      }
      ++joins_;
    }
    i = next;
  }
  fragments_ = kept;
  GrowText(source, length_);
}

void Partials::WalkTo(size_t join, int64_t at, size_t* fragment, int64_t* start) {
  const JoinedMessage& m = joined_[join];
  if (join != walk_join_ || at < walk_at_) {
    walk_join_ = join;
    walk_first_ = m.first;
    walk_at_ = m.at + static_cast<int64_t>(kJoinedStart.size());
  }
  for (;;) {
    size_t copies = 1;
    const uint16_t number = places_[walk_first_].number;
    while (walk_first_ + copies < fragments_ && places_[walk_first_ + copies].number == number &&
           places_[walk_first_ + copies].id == places_[walk_first_].id) {
      ++copies;
    }
    const size_t chosen = walk_first_ + std::min<size_t>(m.copy, copies - 1);
    const int64_t length = places_[chosen].end - places_[chosen].body;
    // The last number's piece runs to the message's end.
    if (at < walk_at_ + length || number == m.total) {
      *fragment = chosen;
      *start = walk_at_;
      return;
    }
    walk_at_ += length;
    walk_first_ += copies;
  }
}

void Partials::Read(const SourceText& source, int64_t offset, uint8_t* into, size_t count) {
  // The message that holds offset, and those after it.
  size_t k = static_cast<size_t>(
      std::upper_bound(joined_.begin(), joined_.begin() + static_cast<std::ptrdiff_t>(joins_),
                       offset, [](int64_t at, const JoinedMessage& j) { return at < j.at; }) -
      joined_.begin());
  while (count > 0) {
    if (k == 0 || offset >= length_) {
      std::memset(into, 0, count);
      return;
    }
    const JoinedMessage& m = joined_[k - 1];
    const int64_t end = k < joins_ ? joined_[k].at : length_;
    const int64_t in = offset - m.at;
    size_t n = 0;
    if (in < static_cast<int64_t>(kJoinedStart.size())) {
      n = std::min(count, kJoinedStart.size() - static_cast<size_t>(in));
      std::memcpy(into, kJoinedStart.data() + in, n);
    } else {
      size_t f = 0;
      int64_t start = 0;
      WalkTo(k - 1, offset, &f, &start);
      const FragmentPlace& piece = places_[f];
      const int64_t piece_end = std::min(end, start + piece.end - piece.body);
      n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), piece_end - offset));
      ReadSourceText(source, piece.body + (offset - start), into, n);
    }
    into += n;
    count -= n;
    offset += static_cast<int64_t>(n);
    if (offset >= end) ++k;
  }
}

}  // namespace qv27
