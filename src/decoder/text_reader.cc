#include "decoder/text_reader.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/text.h"
#include "core/console.h"
#include "core/finish.h"
#include "core/state.h"
#include "decoder/mail_decoder.h"
#include "decoder/scan.h"
#include "decoder/text_mark.h"

namespace qv27 {
namespace {

// The file is read in pieces of kPiece bytes and fed to the decoder at most kFeed bytes
// at a time, a feed that would end inside a line cut after the line's end when that
// lies within kLineReach bytes; a feed never gives more than kFeed bytes plus what the
// decoder held back.
constexpr size_t kPiece = size_t{64} * 1024;
constexpr size_t kFeed = size_t{4} * 1024;
constexpr size_t kLineReach = 512;
constexpr size_t kHeldBack = 2 * MailDecoder::kProbeMax + 256;
// The decoder's state is saved where a feed ends with the decoder holding none of the
// text, once kMarkEvery bytes of decoded text have come out since the last one: so a
// saved state lies at most a few KiB before any place of the text. The last kMarks of
// them reach back further than one scan piece (and a feed) behind the decoding.
constexpr int64_t kMarkEvery = int64_t{2} * 1024;
constexpr size_t kMarks = 96;
static_assert(kMarks * kMarkEvery >=
              int64_t{kScanPieceLimit} + int64_t{kFeed} + int64_t{32} * 1024);

// The decoder as it stood with the file read up to source, its decoded text up to text.
struct Decoding {
  bool finished = false;
  int64_t source = 0;
  int64_t text = 0;
  MailDecoder mail;
};

// A saved state (see Mark) keeps its body once for all the marks of that body: a
// recent mark's in the ring of kMarks recent bodies, a kept one's by its number.
static_assert(kMarks <= Mark::kBodyLimit);

// The points' bodies are packed into a pool of kBodyPool bytes, each once for all the
// points in it and found again by a hash of its bytes; a body whose last point is
// replaced stays there until the pool fills, and then the bodies still in use move
// together, if that frees half of it. When the bodies in use fill it, the points of
// some take the state kept for the nearest point before them (see SpreadBodies): a
// read there decodes from further back, and reads the same text.
constexpr size_t kBodyPool = size_t{64} * 1024;
constexpr size_t kBodies = 4096;            // numbers for the bodies kept
constexpr size_t kBodySlots = 2 * kBodies;  // the hash's, never more than half full
static_assert(kTextPoints < UINT16_MAX && kBodies <= Mark::kBodyLimit);
using BodyNumber = uint16_t;
// Each point costs its mark and its place in the order by text; the bodies, their
// places, uses and hash slots are shared. All of it, touched only as it is used, stays
// within what the 2 MiB of peak memory leave beside the program's own.
constexpr size_t kPointBytes = sizeof(Mark) + sizeof(BodyNumber);
static_assert(kPointBytes <= 18);
static_assert(kTextPoints * kPointBytes + kBodies * (sizeof(uint32_t) + sizeof(BodyNumber)) +
                  kBodySlots * sizeof(BodyNumber) + kBodyPool <=
              size_t{288} * 1024);

// Decoded bytes for the read being served: those before `from` are dropped, those in
// [from, from + count) go to `into`, later ones are held for the next read.
class ReadOutput final : public MailDecoder::Output {
 public:
  void Put(const uint8_t* data, size_t n) override;
  uint8_t* Room(size_t* n) override;
  int64_t at = 0;  // the decoded text's offset of the next byte put
  int64_t from = 0;
  size_t count = 0;
  uint8_t* into = nullptr;
  // Bytes past the read, at [spill_from, at): the decoded text the next read starts with.
  int64_t spill_from = 0;
  size_t spill_length = 0;
  std::array<uint8_t, kFeed + kHeldBack> spill;
};

struct Reader {
  MailDecoder mail;
  // Bytes of the file the decoder has seen; up to there the text is the file's.
  int64_t watched = 0;
  // Set once an encoded body is met at decoded_from: from there on the text is
  // decoded, and `cursor` is where the decoding stands.
  bool decoded = false;
  int64_t decoded_from = 0;
  Decoding start;   // at the first encoded body
  Decoding cursor;  // its `mail` is the decoder in use
  // The recent marks, a ring; their bodies are a ring of as many, numbered in the
  // order taken: each mark adds at most one, so none that a mark uses is taken over.
  size_t recent_count = 0;
  size_t next_recent = 0;
  uint32_t bodies_taken = 0;
  int64_t last_mark = 0;
  // The marks kept for the saved points (saved_count of them, see by_text), their
  // bodies shared by the points of a body: kept_bodies numbers taken, pool_used bytes
  // of the pool, live_bodies of those bodies in use, of live_bytes packed.
  std::bitset<kTextPoints> point_saved;
  size_t saved_count = 0;
  size_t kept_bodies = 0;
  size_t pool_used = 0;
  size_t live_bodies = 0;
  size_t live_bytes = 0;
  int64_t body_spacing = 0;  // see SpreadBodies
  ReadOutput out;
  int64_t piece_from = -1;  // the file's bytes at piece_from, piece_length of them
  size_t piece_length = 0;
  uint8_t piece[kPiece];
};

Reader reader;
// In a text whose first kLineEndLook bytes hold CR but no LF, a CR alone ends a line
// (as old Mac mail programs wrote them): each CR that no LF follows is read as LF, so
// that the mail decoder finds the lines. CR LF stays as it is.
constexpr size_t kLineEndLook = 4096;
bool cr_line_ends = false;

// Split messages (message/partial): the decoder notes each fragment's body and where
// the bodies end. Once the decoding first reaches the end of the file, every message
// whose fragments are all there is put together behind the file: a "From " line of
// its own, then its fragments' bodies in the order of their numbers, read from the
// file at their places. So the text goes on there with the joined messages, read as
// mail as any other; the fragments themselves stay text, as they were.
//
// Copies of a fragment that read the same are one. A number sent again with other
// bytes (a fragment cut on the way and sent once more) makes more joins: join j takes
// each number's j-th distinct copy, or its last, so the block copy rules choose among
// their blocks. The whole text holds at most kMaxFragments fragments of kMaxIds
// messages (more end the run); a message whose number or total passes kMaxFragments,
// whose id is longer than MailDecoder::kMaxPartialId, or that has more than kMaxCopies
// distinct copies of one number is left out, and said so.
constexpr size_t kMaxIds = 999;
constexpr size_t kMaxFragments = 8192;
constexpr size_t kMaxCopies = 8;
constexpr std::string_view kJoinedStart = "\nFrom qv27 Mon Jan  1 00:00:00 2001\n";
struct PartialId {
  uint8_t length;  // MailDecoder::kMaxPartialId + 1 for a longer id
  bool left_out;   // past a limit of one message, which was said
  uint16_t total;  // 0 while no fragment named it
  char text[MailDecoder::kMaxPartialId];
};
struct FragmentPlace {
  int64_t body;
  int64_t end;  // -1 while not known
  uint16_t id;
  uint16_t number;
  uint16_t previous;  // until the seal: the copy of this number before, kNoFragment for none
};
constexpr uint16_t kNoFragment = UINT16_MAX;
// Until the seal, the last copy of each id's number, found by a hash of the two: its
// index and 1, 0 for none. Never more than half full.
constexpr size_t kNumberSlots = 2 * kMaxFragments;
std::array<uint16_t, kNumberSlots> number_slots;
// A joined message behind the file: kJoinedStart, then for each number from 1 to total
// its copy of index `copy` among the distinct copies, or its last. Its id's distinct
// copies stand from fragments[first] on, by number, then in the order of the text.
struct JoinedMessage {
  int64_t at;  // in the text behind the file
  uint16_t first;
  uint16_t total;
  uint16_t copy;
};
static_assert(kMaxFragments + 1 < UINT16_MAX);

class Partials final : public MailDecoder::Notes {
 public:
  void Clear() {
    if (seen_ >= 0) number_slots.fill(0);  // touched only by a text with fragments
    ids_ = 0;
    seen_ = -1;
    fragments_ = 0;
    joins_ = 0;
    sealed_ = false;
    left_out_ = false;
    length_ = 0;
    walk_join_ = SIZE_MAX;
  }
  bool sealed() const { return sealed_; }
  bool left_out() const { return left_out_; }
  // The bytes of the text behind the file.
  int64_t length() const { return length_; }
  void Fragment(const MailDecoder::Partial& fragment) override;
  void BodyEnd(int64_t end) override;
  // Puts together the messages whose fragments are all there.
  void Seal();
  // count bytes of the text behind the file, from offset in it on.
  void Read(int64_t offset, uint8_t* into, size_t count);

 private:
  // Drops the copies of one id's fragments, fragments[from, to) by number and place,
  // that read as an earlier copy of their number, and those past its total; the rest
  // move to fragments[*kept] on. Returns the joins they make, 0 for none.
  size_t KeepDistinct(size_t from, size_t to, size_t* kept);
  // The piece of a joined message that holds its offset `at` (past kJoinedStart): the
  // fragment and where its copy starts in the message.
  void WalkTo(size_t join, int64_t at, size_t* fragment, int64_t* start);
  // Leaves the message of id out for the limit `what` (said once).
  void LeaveOut(size_t id, const std::string& what);
  // The slot of the last copy of number of id, or the empty one where it would go.
  size_t NumberSlot(uint16_t id, uint16_t number) const;
  size_t ids_ = 0;
  size_t fragments_ = 0;
  int64_t seen_ = -1;  // the last fragment's body noted
  size_t joins_ = 0;
  bool sealed_ = false;
  bool left_out_ = false;
  int64_t length_ = 0;
  // Where the last read of a joined message stopped: the first distinct copy of a number
  // and where that number's piece starts in the message.
  size_t walk_join_ = SIZE_MAX;
  size_t walk_first_ = 0;
  int64_t walk_at_ = 0;
};
std::array<PartialId, kMaxIds> partial_ids;
// One more than the text may hold: the last one noted, until its end shows whether it
// is a copy of one before.
std::array<FragmentPlace, kMaxFragments + 1> fragments;
std::array<JoinedMessage, kMaxFragments> joins;
Partials partials;

// The file's own size: State.XxFileSize grows past it once the file has been read
// through and split messages were put together behind it.
int64_t FileSize() { return State.XxFileSize - partials.length(); }

void ReadSource(int64_t offset, uint8_t* into, size_t count);
// The saved states, apart from the reader, so that their memory is touched only once
// they are used.
std::array<Mark, kMarks> recent;
std::array<MailDecoder::Body, kMarks> recent_bodies;
std::array<Mark, kTextPoints> kept;
std::array<BodyNumber, kTextPoints> by_text;    // the saved points, in the order of their text
std::array<uint32_t, kBodies> body_at;          // a kept body's place in the pool
std::array<BodyNumber, kBodies> body_uses;      // by how many points
std::array<BodyNumber, kBodySlots> body_slots;  // a body's number and 1, or 0 for none
std::array<uint8_t, kBodyPool> body_pool;
MailDecoder::Body kept_body;  // the one a read goes back to

void ReadFileBytes(int64_t offset, uint8_t* into, size_t count) {
  if (!Os().Seek(State.SourceFile, offset)) StopOnIoFailure(IoStep::kSeek, State.SourceName);
  if (!Os().Read(State.SourceFile, into, count)) StopOnIoFailure(IoStep::kRead, State.SourceName);
}

// Wide text (UTF-16 or UTF-32, as a Windows editor's "Unicode" writes it): told by
// its byte-order mark, or by a NUL in every other byte (or three in four) of its first
// kLineEndLook bytes. Its character at text offset t is the code unit at file offset
// lead + t * unit: below 128 that byte, any other '_' (outside the alphabet). The text
// is shorter than the file, and reads as 0 past its end.
struct WideText {
  size_t unit = 1;  // 1 for a text of bytes
  bool big_endian = false;
  int64_t lead = 0;    // the byte-order mark's bytes
  int64_t length = 0;  // characters
};
WideText wide;

WideText WideTextOf(const uint8_t* head, size_t look) {
  auto starts = [&](std::initializer_list<uint8_t> mark) {
    return look >= mark.size() && std::equal(mark.begin(), mark.end(), head);
  };
  WideText w;
  if (starts({0xFF, 0xFE, 0, 0})) {
    w = {4, false, 4, 0};
  } else if (starts({0, 0, 0xFE, 0xFF})) {
    w = {4, true, 4, 0};
  } else if (starts({0xFF, 0xFE})) {
    w = {2, false, 2, 0};
  } else if (starts({0xFE, 0xFF})) {
    w = {2, true, 2, 0};
  } else {
    // The NULs of ASCII characters: which bytes of each unit hold them.
    auto zero_at = [&](size_t unit, size_t keep) {
      if (look < 2 * unit) return false;
      for (size_t i = 0; i < look; ++i) {
        if (i % unit != keep && head[i] != 0) return false;
      }
      return true;
    };
    if (zero_at(4, 0)) {
      w = {4, false, 0, 0};
    } else if (zero_at(4, 3)) {
      w = {4, true, 0, 0};
    } else if (zero_at(2, 0)) {
      w = {2, false, 0, 0};
    } else if (zero_at(2, 1)) {
      w = {2, true, 0, 0};
    }
  }
  if (w.unit > 1) w.length = (State.XxFileSize - w.lead) / static_cast<int64_t>(w.unit);
  return w;
}

// The text's characters at offset: the file's bytes, or those of its wide characters.
void ReadNarrow(int64_t offset, uint8_t* into, size_t count) {
  if (wide.unit == 1) {
    ReadFileBytes(offset, into, count);
    return;
  }
  constexpr size_t kChunk = 4096;
  uint8_t units[kChunk * 4];
  const size_t have = offset >= wide.length
                          ? 0
                          : static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count),
                                                                  wide.length - offset));
  for (size_t done = 0; done < have;) {
    const size_t n = std::min(kChunk, have - done);
    ReadFileBytes(
        wide.lead + (offset + static_cast<int64_t>(done)) * static_cast<int64_t>(wide.unit), units,
        n * wide.unit);
    for (size_t i = 0; i < n; ++i) {
      uint32_t code = 0;
      for (size_t b = 0; b < wide.unit; ++b) {
        const size_t at = wide.big_endian ? b : wide.unit - 1 - b;
        code = code << 8 | units[i * wide.unit + at];
      }
      into[done + i] = code < 128 ? static_cast<uint8_t>(code) : '_';
    }
    done += n;
  }
  std::memset(into + have, 0, count - have);
}

// The file's bytes at offset, with the line ends the text is read with.
void ReadFileSource(int64_t offset, uint8_t* into, size_t count) {
  ReadNarrow(offset, into, count);
  if (!cr_line_ends || count == 0) return;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (into[i] == '\r' && into[i + 1] != '\n') into[i] = '\n';
  }
  if (into[count - 1] == '\r') {  // the file's next byte tells
    uint8_t next = 0;
    const int64_t end = offset + static_cast<int64_t>(count);
    if (end < FileSize()) ReadNarrow(end, &next, 1);
    if (next != '\n') into[count - 1] = '\n';
  }
}

// The bytes the decoder reads at offset: the file's, then those of the messages put
// together behind it.
void ReadSource(int64_t offset, uint8_t* into, size_t count) {
  const size_t head = offset >= FileSize() ? 0
                                           : static_cast<size_t>(std::min<int64_t>(
                                                 static_cast<int64_t>(count), FileSize() - offset));
  if (head > 0) ReadFileSource(offset, into, head);
  if (head < count) {
    partials.Read(offset + static_cast<int64_t>(head) - FileSize(), into + head, count - head);
  }
}

bool SameBodies(const FragmentPlace& a, const FragmentPlace& b);

// Past the fragments the text may hold, the run ends before anything is written.
[[noreturn]] void TooManyFragments() {
  ReportLimit(kMaxFragments, "message fragments in the text");
}

// The id of a split message as a line shows it.
std::string IdText(const PartialId& id) {
  const std::string_view text(id.text, std::min<size_t>(id.length, MailDecoder::kMaxPartialId));
  return Printable(text) + (id.length > MailDecoder::kMaxPartialId ? "..." : "");
}

void Partials::LeaveOut(size_t id, const std::string& what) {
  PartialId& p = partial_ids[id];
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
  while (k < ids_ && (partial_ids[k].length != fragment.id_length ||
                      std::memcmp(partial_ids[k].text, fragment.id,
                                  std::min(fragment.id_length, MailDecoder::kMaxPartialId)) != 0)) {
    ++k;
  }
  if (k == ids_) {
    if (ids_ == kMaxIds) ReportLimit(kMaxIds, "split messages in the text");
    PartialId& p = partial_ids[k];
    p.length = static_cast<uint8_t>(fragment.id_length);
    p.left_out = false;
    p.total = 0;
    std::memcpy(p.text, fragment.id, std::min(fragment.id_length, MailDecoder::kMaxPartialId));
    ++ids_;
  }
  PartialId& p = partial_ids[k];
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
  uint16_t& slot = number_slots[NumberSlot(id, number)];
  fragments[fragments_] = {fragment.body, -1, id, number,
                           slot == 0 ? kNoFragment : static_cast<uint16_t>(slot - 1)};
  slot = static_cast<uint16_t>(++fragments_);
}

size_t Partials::NumberSlot(uint16_t id, uint16_t number) const {
  for (size_t at = (uint32_t{id} * 40503u + uint32_t{number} * 2654435761u) % kNumberSlots;;
       at = (at + 1) % kNumberSlots) {
    const uint16_t slot = number_slots[at];
    if (slot == 0 || (fragments[slot - 1].id == id && fragments[slot - 1].number == number)) {
      return at;
    }
  }
}

void Partials::BodyEnd(int64_t end) {
  if (sealed_ || fragments_ == 0) return;
  FragmentPlace& last = fragments[fragments_ - 1];
  if (last.end >= 0 || end < last.body) return;
  last.end = end;
  // A copy that reads as an earlier copy of its number is that one: it takes no room.
  // Past kMaxCopies distinct ones the message is left out anyway (see KeepDistinct).
  size_t distinct = 0;
  for (uint16_t k = last.previous; k != kNoFragment && distinct <= kMaxCopies;
       k = fragments[k].previous, ++distinct) {
    const FragmentPlace& other = fragments[k];
    if (other.end - other.body != end - last.body || !SameBodies(other, last)) continue;
    number_slots[NumberSlot(last.id, last.number)] = static_cast<uint16_t>(k + 1);
    --fragments_;
    return;
  }
  if (fragments_ > kMaxFragments) TooManyFragments();
}

// A fragment's body as the text reads it, in pieces: its hash (FNV-1a) and whether two
// bodies of one length read the same, with fixed storage only.
constexpr size_t kCompareChunk = 4096;

uint64_t BodyHash(const FragmentPlace& f) {
  uint8_t chunk[kCompareChunk];
  uint64_t hash = 14695981039346656037u;
  for (int64_t at = f.body; at < f.end;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kCompareChunk, f.end - at));
    ReadFileSource(at, chunk, n);
    for (size_t i = 0; i < n; ++i) hash = (hash ^ chunk[i]) * 1099511628211u;
    at += static_cast<int64_t>(n);
  }
  return hash;
}

bool SameBodies(const FragmentPlace& a, const FragmentPlace& b) {
  uint8_t one[kCompareChunk];
  uint8_t two[kCompareChunk];
  for (int64_t in = 0; in < a.end - a.body;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kCompareChunk, a.end - a.body - in));
    ReadFileSource(a.body + in, one, n);
    ReadFileSource(b.body + in, two, n);
    if (std::memcmp(one, two, n) != 0) return false;
    in += static_cast<int64_t>(n);
  }
  return true;
}

size_t Partials::KeepDistinct(size_t from, size_t to, size_t* kept) {
  const size_t id = fragments[from].id;
  const uint32_t total = partial_ids[id].total;
  if (total == 0 || partial_ids[id].left_out) return 0;
  const size_t start = *kept;
  size_t joins = 0;
  uint32_t number = 0;  // numbers 1 to number are there
  // The distinct copies of the number being read, and their hashes once taken.
  std::array<uint64_t, kMaxCopies> hashes{};
  std::array<bool, kMaxCopies> hashed{};
  size_t copies = 0;
  for (size_t i = from; i < to; ++i) {
    const FragmentPlace f = fragments[i];
    if (f.number > total) break;  // past the total: by number, so are the rest
    if (f.number != number) {
      if (f.number != number + 1) break;  // one is missing
      ++number;
      copies = 0;
    }
    const int64_t length = f.end - f.body;
    bool hash_taken = false;
    uint64_t hash = 0;
    bool same = false;
    for (size_t c = 0; c < copies && !same; ++c) {
      const FragmentPlace& other = fragments[*kept - copies + c];
      if (other.end - other.body != length) continue;
      if (!hash_taken) {
        hash = BodyHash(f);
        hash_taken = true;
      }
      if (!hashed[c]) {
        hashes[c] = BodyHash(other);
        hashed[c] = true;
      }
      same = hashes[c] == hash && SameBodies(other, f);
    }
    if (same) continue;
    if (copies == kMaxCopies) {
      LeaveOut(id, "more than " + std::to_string(kMaxCopies) + " distinct copies of fragment " +
                       std::to_string(f.number));
      *kept = start;
      return 0;
    }
    hashes[copies] = hash;
    hashed[copies] = hash_taken;
    ++copies;
    fragments[(*kept)++] = f;
    joins = std::max(joins, copies);
  }
  if (number < total) {
    *kept = start;
    return 0;
  }
  return joins;
}

void Partials::Seal() {
  // The last fragment's body runs to the end of the file, unless it ended before.
  BodyEnd(State.XxFileSize);
  sealed_ = true;
  for (size_t i = 0; i < fragments_; ++i) {
    if (fragments[i].end < 0) fragments[i].end = State.XxFileSize;
  }
  // By id, then number, then place: a number's copies in the order of the text.
  std::sort(fragments.begin(), fragments.begin() + static_cast<std::ptrdiff_t>(fragments_),
            [](const FragmentPlace& a, const FragmentPlace& b) {
              return a.id != b.id           ? a.id < b.id
                     : a.number != b.number ? a.number < b.number
                                            : a.body < b.body;
            });
  size_t kept = 0;
  for (size_t i = 0; i < fragments_;) {
    size_t next = i;
    while (next < fragments_ && fragments[next].id == fragments[i].id) ++next;
    const size_t first = kept;
    const size_t count = KeepDistinct(i, next, &kept);
    const uint16_t total = partial_ids[fragments[i].id].total;
    for (size_t j = 0; j < count; ++j) {
      // Each join is its start and, for each number, its copy j or the last.
      joins[joins_] = {length_, static_cast<uint16_t>(first), total, static_cast<uint16_t>(j)};
      length_ += static_cast<int64_t>(kJoinedStart.size());
      for (size_t k = first; k < kept;) {
        size_t copies = 1;
        while (k + copies < kept && fragments[k + copies].number == fragments[k].number) ++copies;
        const FragmentPlace& f = fragments[k + std::min(j, copies - 1)];
        length_ += f.end - f.body;
        k += copies;
      }
      ++joins_;
    }
    i = next;
  }
  fragments_ = kept;
  State.XxFileSize += length_;
}

void Partials::WalkTo(size_t join, int64_t at, size_t* fragment, int64_t* start) {
  const JoinedMessage& m = joins[join];
  if (join != walk_join_ || at < walk_at_) {
    walk_join_ = join;
    walk_first_ = m.first;
    walk_at_ = m.at + static_cast<int64_t>(kJoinedStart.size());
  }
  for (;;) {
    size_t copies = 1;
    const uint16_t number = fragments[walk_first_].number;
    while (walk_first_ + copies < fragments_ && fragments[walk_first_ + copies].number == number &&
           fragments[walk_first_ + copies].id == fragments[walk_first_].id) {
      ++copies;
    }
    const size_t chosen = walk_first_ + std::min<size_t>(m.copy, copies - 1);
    const int64_t length = fragments[chosen].end - fragments[chosen].body;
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

void Partials::Read(int64_t offset, uint8_t* into, size_t count) {
  // The message that holds offset, and those after it.
  size_t k = static_cast<size_t>(
      std::upper_bound(joins.begin(), joins.begin() + static_cast<std::ptrdiff_t>(joins_), offset,
                       [](int64_t at, const JoinedMessage& j) { return at < j.at; }) -
      joins.begin());
  while (count > 0) {
    if (k == 0 || offset >= length_) {
      std::memset(into, 0, count);
      return;
    }
    const JoinedMessage& m = joins[k - 1];
    const int64_t end = k < joins_ ? joins[k].at : length_;
    const int64_t in = offset - m.at;
    size_t n = 0;
    if (in < static_cast<int64_t>(kJoinedStart.size())) {
      n = std::min(count, kJoinedStart.size() - static_cast<size_t>(in));
      std::memcpy(into, kJoinedStart.data() + in, n);
    } else {
      size_t f = 0;
      int64_t start = 0;
      WalkTo(k - 1, offset, &f, &start);
      const FragmentPlace& piece = fragments[f];
      const int64_t piece_end = std::min(end, start + piece.end - piece.body);
      n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), piece_end - offset));
      ReadFileSource(piece.body + (offset - start), into, n);
    }
    into += n;
    count -= n;
    offset += static_cast<int64_t>(n);
    if (offset >= end) ++k;
  }
}

// The rest of the read, short of 32 bytes at its end, once decoding has reached it.
uint8_t* ReadOutput::Room(size_t* n) {
  const int64_t left = from + static_cast<int64_t>(count) - at;
  if (at < from || left <= 32) {
    *n = 0;
    return nullptr;
  }
  *n = static_cast<size_t>(left - 32);
  return into + (at - from);
}

void ReadOutput::Put(const uint8_t* data, size_t n) {
  const int64_t end = from + static_cast<int64_t>(count);
  if (at >= from && n <= static_cast<size_t>(std::max<int64_t>(0, end - at)) &&
      data == into + (at - from)) {
    at += static_cast<int64_t>(n);  // written in place, in the room
    return;
  }
  while (n > 0) {
    size_t take = n;
    if (at < from) {
      take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), from - at));
    } else if (at < end) {
      take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), end - at));
      std::memcpy(into + (at - from), data, take);
    } else {
      if (spill_length == 0) spill_from = at;
      // A feed gives at most its kFeed bytes and the kHeldBack bytes held before it,
      // and the spill starts empty for each feed: it cannot fill.
      take = std::min(n, spill.size() - spill_length);
      if (take == 0) return;
      std::memcpy(spill.data() + spill_length, data, take);
      spill_length += take;
    }
    at += static_cast<int64_t>(take);
    data += take;
    n -= take;
  }
}

// Makes the file's bytes at offset (up to kFeed of them) stand in the piece.
const uint8_t* SourceAt(int64_t offset, size_t* count) {
  if (reader.piece_from < 0 || offset < reader.piece_from ||
      offset >= reader.piece_from + static_cast<int64_t>(reader.piece_length)) {
    reader.piece_from = offset;
    reader.piece_length = static_cast<size_t>(std::min<int64_t>(kPiece, State.XxFileSize - offset));
    ReadSource(offset, reader.piece, reader.piece_length);
  }
  const auto in_piece = static_cast<size_t>(offset - reader.piece_from);
  *count = std::min(kFeed, reader.piece_length - in_piece);
  return reader.piece + in_piece;
}

// Saves the cursor as a recent mark when it holds none of the text.
void MarkCursor() {
  const MailDecoder& mail = reader.cursor.mail;
  if (!mail.HoldsNoText() || !Mark::Fits(reader.cursor.source, reader.out.at)) return;
  if (reader.bodies_taken == 0 || !mail.InBody(recent_bodies[(reader.bodies_taken - 1) % kMarks])) {
    mail.TakeBody(&recent_bodies[reader.bodies_taken % kMarks]);
    ++reader.bodies_taken;
  }
  recent[reader.next_recent] = Mark::Of({.source = reader.cursor.source, .text = reader.out.at},
                                        mail.TakeSpot(), (reader.bodies_taken - 1) % kMarks);
  reader.next_recent = (reader.next_recent + 1) % kMarks;
  reader.recent_count = std::min(reader.recent_count + 1, kMarks);
  reader.last_mark = reader.out.at;
}

// The feed of the file's bytes at offset: up to kFeed of them, cut after a line end
// near its end when it would stop inside a line.
const uint8_t* FeedAt(int64_t offset, size_t* count) {
  const uint8_t* data = SourceAt(offset, count);
  if (*count == kFeed) {
    for (size_t i = *count; i-- > kFeed - kLineReach;) {
      if (data[i] == '\n') {
        *count = i + 1;
        break;
      }
    }
  }
  return data;
}

// Decodes on from the cursor until the text up to `end` is out, or the file ends.
void DecodeTo(int64_t end) {
  Decoding& c = reader.cursor;
  while (!c.finished && reader.out.at < end) {
    reader.out.spill_length = 0;
    if (c.source == FileSize() && !partials.sealed()) partials.Seal();
    if (c.source == State.XxFileSize) {
      c.mail.Finish(&reader.out);
      c.finished = true;
      break;
    }
    size_t n = 0;
    const uint8_t* data = FeedAt(c.source, &n);
    c.mail.Feed(data, n, &reader.out);
    c.source += static_cast<int64_t>(n);
    if (reader.out.at >= reader.last_mark + kMarkEvery) MarkCursor();
  }
}

// The first of the saved points, in the order of their text, whose text lies after
// offset.
size_t FirstSavedAfter(int64_t offset) {
  const auto* const saved = by_text.data();
  return static_cast<size_t>(
      std::upper_bound(saved, saved + reader.saved_count, offset,
                       [](int64_t at, BodyNumber point) { return at < kept[point].text; }) -
      saved);
}

void AddSaved(size_t point) {
  const size_t at = FirstSavedAfter(kept[point].text);
  std::memmove(&by_text[at + 1], &by_text[at], (reader.saved_count - at) * sizeof(BodyNumber));
  by_text[at] = static_cast<BodyNumber>(point);
  ++reader.saved_count;
}

void RemoveSaved(size_t point) {
  size_t at = FirstSavedAfter(kept[point].text);
  while (by_text[--at] != point) {
  }  // among those of the same text, before it
  --reader.saved_count;
  std::memmove(&by_text[at], &by_text[at + 1], (reader.saved_count - at) * sizeof(BodyNumber));
}

// The mark of the saved point nearest at or before offset, or null.
const Mark* NearestKept(int64_t offset) {
  const size_t after = FirstSavedAfter(offset);
  return after == 0 ? nullptr : &kept[by_text[after - 1]];
}

const uint8_t* PackedBody(uint32_t number) { return &body_pool[body_at[number]]; }

void UseBody(uint32_t number) {
  if (body_uses[number]++ > 0) return;
  ++reader.live_bodies;
  reader.live_bytes += MailDecoder::PackedBodySize(PackedBody(number));
}

void DropBody(uint32_t number) {
  if (--body_uses[number] > 0) return;
  --reader.live_bodies;
  reader.live_bytes -= MailDecoder::PackedBodySize(PackedBody(number));
}

// The hash slot of the kept body packed as packed[0, count), or the empty one where it
// would go.
size_t BodySlot(const uint8_t* packed, size_t count) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < count; ++i) hash = (hash ^ packed[i]) * 16777619u;
  for (size_t slot = hash % kBodySlots;; slot = (slot + 1) % kBodySlots) {
    if (body_slots[slot] == 0) return slot;
    // No packed body is the start of another: the first count bytes tell.
    const uint32_t at = body_at[body_slots[slot] - 1];
    if (at + count <= reader.pool_used && std::memcmp(&body_pool[at], packed, count) == 0) {
      return slot;
    }
  }
}

// Moves the bodies in use together at the start of the pool, their numbers in the same
// order, and makes the hash anew.
void ClearDeadBodies() {
  size_t used = 0;
  size_t next = 0;
  for (size_t number = 0; number < reader.kept_bodies; ++number) {
    if (body_uses[number] == 0) continue;
    const size_t size = MailDecoder::PackedBodySize(PackedBody(number));
    std::memmove(&body_pool[used], PackedBody(number), size);
    body_at[next] = static_cast<uint32_t>(used);
    body_uses[next] = body_uses[number];
    body_slots[number] = static_cast<BodyNumber>(next);  // for the marks, till the hash
    used += size;
    ++next;
  }
  for (size_t i = 0; i < reader.saved_count; ++i) {
    Mark& m = kept[by_text[i]];
    m.body = body_slots[m.body];
  }
  reader.kept_bodies = next;
  reader.pool_used = used;
  body_slots.fill(0);
  for (size_t number = 0; number < next; ++number) {
    const uint8_t* packed = PackedBody(number);
    body_slots[BodySlot(packed, MailDecoder::PackedBodySize(packed))] =
        static_cast<BodyNumber>(number + 1);
  }
}

// The number of the kept body like body, kept now if it was not and may_add; false
// when it is not kept.
bool KeepBody(const MailDecoder::Body& body, bool may_add, uint32_t* number) {
  uint8_t packed[MailDecoder::kPackedBodyMax];
  const size_t count = MailDecoder::PackBody(body, packed);
  size_t slot = BodySlot(packed, count);
  if (body_slots[slot] == 0) {
    if (!may_add) return false;
    if (reader.pool_used + count > kBodyPool || reader.kept_bodies == kBodies) {
      // Clearing the pool frees half of it and half the numbers, or it waits: so each
      // clearing follows as many bodies kept since the last as half the pool holds.
      if (reader.live_bytes + count > kBodyPool / 2 || reader.live_bodies >= kBodies / 2) {
        return false;
      }
      ClearDeadBodies();
      slot = BodySlot(packed, count);
    }
    body_at[reader.kept_bodies] = static_cast<uint32_t>(reader.pool_used);
    body_uses[reader.kept_bodies] = 0;
    std::memcpy(&body_pool[reader.pool_used], packed, count);
    reader.pool_used += count;
    body_slots[slot] = static_cast<BodyNumber>(++reader.kept_bodies);
  }
  *number = body_slots[slot] - 1u;
  return true;
}

// Makes room in a pool full of bodies in use: the points of a body whose first point
// lies less than body_spacing after that of the last body kept before it take that
// body's last state instead, with body_spacing doubled each time until half the pool
// is free. So the bodies kept lie about as far apart all through the text, and a read
// at a point decodes at most body_spacing before it.
void SpreadBodies(int64_t text) {
  while (reader.live_bodies > 1 &&
         (reader.live_bytes > kBodyPool / 2 || reader.live_bodies >= kBodies / 2)) {
    const auto apart = 2 * (text - reader.decoded_from) / static_cast<int64_t>(reader.live_bodies);
    reader.body_spacing = std::max({2 * reader.body_spacing, apart, kMarkEvery});
    Mark last_kept{};
    uint32_t group = UINT32_MAX;  // the body of the points before, as they were
    bool taken = false;           // that they now take last_kept
    for (size_t i = 0; i < reader.saved_count; ++i) {
      Mark& m = kept[by_text[i]];
      const uint32_t body = m.body;
      if (body != group) {
        taken = i > 0 && m.text < last_kept.text + reader.body_spacing;
        group = body;
      }
      if (taken) {
        UseBody(last_kept.body);
        DropBody(body);
        m = last_kept;  // lies before it: the order by text holds
      } else {
        last_kept = m;
      }
    }
    ClearDeadBodies();
  }
}

// The saved state nearest at or before offset (at or after decoded_from): a recent mark
// and its body, a kept mark (no body: its number is in the mark), or none for the start.
struct Nearest {
  const Mark* mark = nullptr;
  const MailDecoder::Body* body = nullptr;
  int64_t text = 0;
};

Nearest NearestMark(int64_t offset) {
  Nearest best{nullptr, nullptr, reader.start.text};
  const Mark* kept_mark = NearestKept(offset);
  if (kept_mark != nullptr && kept_mark->text > best.text)
    best = {kept_mark, nullptr, kept_mark->text};
  for (size_t i = 0; i < reader.recent_count; ++i) {
    const Mark& m = recent[i];
    if (m.text <= offset && m.text > best.text) best = {&m, &recent_bodies[m.body], m.text};
  }
  return best;
}

// Makes the cursor the decoder as it stood at a saved state.
void GoBackTo(const Nearest& at) {
  Decoding& c = reader.cursor;
  c.mail = reader.start.mail;
  c.finished = false;
  c.source = reader.start.source;
  if (at.mark != nullptr) {
    const MailDecoder::Body* body = at.body;
    if (body == nullptr) {
      MailDecoder::UnpackBody(PackedBody(at.mark->body), &kept_body);
      body = &kept_body;
    }
    c.mail.GoOnFrom(*body, at.mark->spot());
    c.mail.SetPosition(at.mark->source);
    c.source = at.mark->source;
  }
  reader.out.at = at.text;
  reader.out.spill_length = 0;
  reader.last_mark = at.text;
}

// count decoded bytes from offset (at or after decoded_from) into `into`.
void ReadDecoded(int64_t offset, uint8_t* into, size_t count) {
  ReadOutput& out = reader.out;
  const int64_t end = offset + static_cast<int64_t>(count);
  // What the cursor already holds, or nearer: the cursor serves offsets from its
  // spill on; a saved state serves any offset behind it.
  const bool cursor_serves = offset >= (out.spill_length > 0 ? out.spill_from : out.at);
  const Nearest mark = NearestMark(offset);
  if (!cursor_serves || mark.text > out.at) GoBackTo(mark);
  out.from = offset;
  out.count = count;
  out.into = into;
  // The spill's bytes first.
  size_t done = 0;
  if (out.spill_length > 0) {
    const int64_t spill_end = out.spill_from + static_cast<int64_t>(out.spill_length);
    if (offset < spill_end) {
      const auto skip = static_cast<size_t>(offset - out.spill_from);
      done = std::min(count, out.spill_length - skip);
      std::memcpy(into, out.spill.data() + skip, done);
      if (skip + done < out.spill_length) {
        // The read ends inside the spill: the rest stays for the next one.
        std::memmove(out.spill.data(), out.spill.data() + skip + done,
                     out.spill_length - skip - done);
        out.spill_from = end;
        out.spill_length -= skip + done;
        return;
      }
    }
    out.spill_length = 0;
  }
  DecodeTo(end);
  // Decoding only ever shortens a text: past its end the text reads as 0.
  const int64_t have = std::min(out.at, end);
  const int64_t filled = std::max<int64_t>(have - offset, static_cast<int64_t>(done));
  std::memset(into + filled, 0, count - static_cast<size_t>(filled));
}

// Lets the decoder see the file's bytes at[0, count), which start at offset; when it
// meets an encoded body, the text from there on is decoded.
void Watch(int64_t offset, const uint8_t* at, size_t count) {
  const auto seen = static_cast<size_t>(reader.watched - offset);
  const size_t took = reader.mail.Feed(at + seen, count - seen, nullptr);
  reader.watched += static_cast<int64_t>(took);
  if (reader.watched == FileSize() && !partials.sealed()) partials.Seal();
  if (took == count - seen) return;
  reader.decoded = true;
  reader.decoded_from = reader.watched;
  reader.start.finished = false;
  reader.start.source = reader.watched;
  reader.start.text = reader.watched;
  reader.start.mail = reader.mail;
  reader.cursor = reader.start;
  reader.out.at = reader.watched;
  reader.out.spill_length = 0;
  reader.last_mark = reader.watched;
}

}  // namespace

void OpenText() {
  partials.Clear();
  partials.nested_too_deep = false;
  const auto look = static_cast<size_t>(std::min<int64_t>(kLineEndLook, State.XxFileSize));
  wide = WideText{};
  if (look > 0) {
    ReadFileBytes(0, reader.piece, look);
    wide = WideTextOf(reader.piece, look);
    if (wide.unit > 1) ReadNarrow(0, reader.piece, look);
  }
  cr_line_ends = look > 0 && std::memchr(reader.piece, '\r', look) != nullptr &&
                 std::memchr(reader.piece, '\n', look) == nullptr;
  reader.mail.Reset();
  reader.mail.SetNotes(&partials);
  reader.watched = 0;
  reader.decoded = false;
  reader.decoded_from = 0;
  reader.recent_count = 0;
  reader.next_recent = 0;
  reader.bodies_taken = 0;
  // The hash is cleared only where a body was kept: a small job touches none of it.
  if (reader.kept_bodies > 0) body_slots.fill(0);
  reader.point_saved.reset();
  reader.saved_count = 0;
  reader.kept_bodies = 0;
  reader.pool_used = 0;
  reader.live_bodies = 0;
  reader.live_bytes = 0;
  reader.body_spacing = 0;
  reader.out.spill_length = 0;
  reader.piece_from = -1;
}

bool SplitMessageLeftOut() { return partials.left_out(); }

void SaveTextPoint(size_t point, int64_t offset) {
  if (!reader.decoded || offset < reader.decoded_from || point >= kTextPoints) return;
  if (reader.point_saved[point]) {
    reader.point_saved[point] = false;
    RemoveSaved(point);
    DropBody(kept[point].body);
  }
  const Nearest near = NearestMark(offset);
  if (near.mark == nullptr) return;  // the start is always there
  Mark saved = *near.mark;           // a kept one comes with its body's number
  uint32_t number = 0;
  if (near.body != nullptr) {
    // A body not kept yet is kept if it starts body_spacing after the nearest point
    // before it; else, or when there is no room for it, that point's state serves.
    const Mark* before = NearestKept(offset);
    const bool far = before == nullptr || near.text >= before->text + reader.body_spacing;
    bool have = KeepBody(*near.body, far, &number);
    if (!have && far) {
      SpreadBodies(near.text);
      before = NearestKept(offset);
      have = KeepBody(*near.body, true, &number);
    }
    if (have) {
      saved.body = number;
    } else {
      if (before == nullptr) return;
      saved = *before;
    }
  }
  UseBody(saved.body);
  kept[point] = saved;
  AddSaved(point);
  reader.point_saved[point] = true;
}

void ReadText(int64_t offset, uint8_t* into, size_t count) {
  if (!reader.decoded && offset + static_cast<int64_t>(count) > reader.watched) {
    // Bytes no read asked for yet: seen in pieces of their own.
    while (!reader.decoded && reader.watched < offset) {
      const auto n = static_cast<size_t>(std::min<int64_t>(kPiece, offset - reader.watched));
      const int64_t from = reader.watched;
      ReadSource(from, reader.piece, n);
      reader.piece_from = -1;
      Watch(from, reader.piece, n);
    }
    if (!reader.decoded) {
      ReadSource(offset, into, count);
      Watch(offset, into, count);
      if (!reader.decoded) return;
      const auto head = static_cast<size_t>(std::max<int64_t>(0, reader.decoded_from - offset));
      ReadDecoded(offset + static_cast<int64_t>(head), into + head, count - head);
      return;
    }
  }
  // The file's bytes up to decoded_from, the decoded text after it.
  const int64_t split = reader.decoded ? reader.decoded_from : INT64_MAX;
  const size_t head =
      offset < split
          ? static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), split - offset))
          : 0;
  if (head > 0) ReadSource(offset, into, head);
  if (head < count) ReadDecoded(offset + static_cast<int64_t>(head), into + head, count - head);
}

bool TextNestsTooDeep() { return partials.nested_too_deep; }

}  // namespace qv27
