// The saved states of the decoding: a recent mark every few KiB of the decoded text, and
// one kept for each point a reader of the text saves, so that a read anywhere decodes
// only the few KiB before it. A mark keeps the decoder's body once for all the marks of
// that body: a recent mark's in a ring of recent bodies, a kept one's packed in a pool.
#ifndef QV27_TEXT_TEXT_POINTS_H_
#define QV27_TEXT_TEXT_POINTS_H_

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "text/mail_decoder.h"
#include "text/text_mark.h"

namespace qv27 {

// How many points SaveTextPoint keeps: one at each of 9,999 headers, and a few more.
inline constexpr size_t kTextPoints = 10000;

// The decoder's state is saved where a feed ends with the decoder holding none of the
// text, once kMarkEvery bytes of decoded text have come out since the last one: so a
// saved state lies at most a few KiB before any place of the text. The last kMarks of
// them reach back kMarks * kMarkEvery bytes behind the decoding.
inline constexpr int64_t kMarkEvery = int64_t{2} * 1024;
inline constexpr size_t kMarks = 96;

// The points' bodies are packed into a pool of kBodyPool bytes, each once for all the
// points in it and found again by a hash of its bytes; a body whose last point is
// replaced stays there until the pool fills, and then the bodies still in use move
// together, if that frees half of it. When the bodies in use fill it, the points of
// some take the state kept for the nearest point before them (see SpreadBodies): a
// read there decodes from further back, and reads the same text.
inline constexpr size_t kBodyPool = size_t{64} * 1024;
inline constexpr size_t kBodies = 4096;            // numbers for the bodies kept
inline constexpr size_t kBodySlots = 2 * kBodies;  // the hash's, never more than half full
static_assert(kTextPoints < UINT16_MAX && kBodies <= Mark::kBodyLimit);
using BodyNumber = uint16_t;
// Each point costs its mark and its place in the order by text; the bodies, their
// places, uses and hash slots are shared. All of it, touched only as it is used, stays
// within what the 2 MiB of peak memory leave beside the program's own.
inline constexpr size_t kPointBytes = sizeof(Mark) + sizeof(BodyNumber);
static_assert(kPointBytes <= 18);
static_assert(kTextPoints * kPointBytes + kBodies * (sizeof(uint32_t) + sizeof(BodyNumber)) +
                  kBodySlots * sizeof(BodyNumber) + kBodyPool <=
              size_t{288} * 1024);

// The marks' counts: the recent ones, a ring, their bodies a ring of as many,
// numbered in the order taken (each mark adds at most one, so none that a mark uses is
// taken over); the marks kept for the saved points (saved_count of them, see by_text),
// their bodies shared by the points of a body: kept_bodies numbers taken, pool_used
// bytes of the pool, live_bodies of those bodies in use, of live_bytes packed.
struct TextPoints {
  size_t recent_count = 0;
  size_t next_recent = 0;
  uint32_t bodies_taken = 0;
  std::bitset<kTextPoints> point_saved;
  size_t saved_count = 0;
  size_t kept_bodies = 0;
  size_t pool_used = 0;
  size_t live_bodies = 0;
  size_t live_bytes = 0;
  int64_t body_spacing = 0;  // see SpreadBodies
  int64_t decoded_from = 0;  // where the decoded text starts
  // The saved states, apart from their counts, never cleared whole: their memory is
  // touched only once they are used.
  std::array<Mark, kMarks> recent;
  std::array<MailDecoder::Body, kMarks> recent_bodies;
  std::array<Mark, kTextPoints> kept;
  std::array<BodyNumber, kTextPoints> by_text;    // the saved points, in the order of their text
  std::array<uint32_t, kBodies> body_at;          // a kept body's place in the pool
  std::array<BodyNumber, kBodies> body_uses;      // by how many points
  std::array<BodyNumber, kBodySlots> body_slots;  // a body's number and 1, or 0 for none
  std::array<uint8_t, kBodyPool> body_pool;
  MailDecoder::Body kept_body;  // the one a read goes back to
};

// Forgets every saved state: a new text starts.
void ClearTextPoints(TextPoints& points);
// The decoded text starts at `at` (the first encoded body): the state there serves where
// no mark does, and no point lies before it.
void StartDecodedText(TextPoints& points, int64_t at);

// Saves mail, with the file read up to source and its decoded text up to text, as a
// recent mark; false when it holds some of the text (or the place does not fit a mark).
bool MarkRecent(TextPoints& points, const MailDecoder& mail, int64_t source, int64_t text);

// The saved state nearest at or before offset (at or after the decoded text's start): a
// recent mark and its body, a kept mark (no body: its number is in the mark), or none for
// the start.
struct Nearest {
  const Mark* mark = nullptr;
  const MailDecoder::Body* body = nullptr;
  int64_t text = 0;
};

Nearest NearestMark(TextPoints& points, int64_t offset);

// The body of the decoder at a nearest mark: a recent mark's own, or the kept one's,
// unpacked (valid until the next call).
const MailDecoder::Body& BodyAt(TextPoints& points, const Nearest& at);

// Saves in `point` (below kTextPoints; an earlier point saved there is replaced) the
// state a later read at offset (in the decoded text) goes on from.
void KeepTextPoint(TextPoints& points, size_t point, int64_t offset);

}  // namespace qv27

#endif  // QV27_TEXT_TEXT_POINTS_H_
