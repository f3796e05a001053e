#include "text/text_points.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>

namespace qv27 {
namespace {

// A saved state (see Mark) keeps its body once for all the marks of that body: a
// recent mark's in the ring of kMarks recent bodies, a kept one's by its number.
static_assert(kMarks <= Mark::kBodyLimit);

// The first of the saved points, in the order of their text, whose text lies after
// offset.
size_t FirstSavedAfter(TextPoints& points, int64_t offset) {
  const auto* const saved = points.by_text.data();
  return static_cast<size_t>(
      std::upper_bound(saved, saved + points.saved_count, offset,
                       [&](int64_t at, BodyNumber point) { return at < points.kept[point].text; }) -
      saved);
}

void AddSaved(TextPoints& points, size_t point) {
  const size_t at = FirstSavedAfter(points, points.kept[point].text);
  std::memmove(&points.by_text[at + 1], &points.by_text[at],
               (points.saved_count - at) * sizeof(BodyNumber));
  points.by_text[at] = static_cast<BodyNumber>(point);
  ++points.saved_count;
}

void RemoveSaved(TextPoints& points, size_t point) {
  size_t at = FirstSavedAfter(points, points.kept[point].text);
  while (points.by_text[--at] != point) {
  }  // among those of the same text, before it
  --points.saved_count;
  std::memmove(&points.by_text[at], &points.by_text[at + 1],
               (points.saved_count - at) * sizeof(BodyNumber));
}

// The mark of the saved point nearest at or before offset, or null.
const Mark* NearestKept(TextPoints& points, int64_t offset) {
  const size_t after = FirstSavedAfter(points, offset);
  return after == 0 ? nullptr : &points.kept[points.by_text[after - 1]];
}

const uint8_t* PackedBody(TextPoints& points, uint32_t number) {
  return &points.body_pool[points.body_at[number]];
}

void UseBody(TextPoints& points, uint32_t number) {
  if (points.body_uses[number]++ > 0) return;
  ++points.live_bodies;
  points.live_bytes += MailDecoder::PackedBodySize(PackedBody(points, number));
}

void DropBody(TextPoints& points, uint32_t number) {
  if (--points.body_uses[number] > 0) return;
  --points.live_bodies;
  points.live_bytes -= MailDecoder::PackedBodySize(PackedBody(points, number));
}

// The hash slot of the kept body packed as packed[0, count), or the empty one where it
// would go.
size_t BodySlot(TextPoints& points, const uint8_t* packed, size_t count) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < count; ++i) hash = (hash ^ packed[i]) * 16777619u;
  for (size_t slot = hash % kBodySlots;; slot = (slot + 1) % kBodySlots) {
    if (points.body_slots[slot] == 0) return slot;
    // No packed body is the start of another: the first count bytes tell.
    const uint32_t at = points.body_at[points.body_slots[slot] - 1];
    if (at + count <= points.pool_used && std::memcmp(&points.body_pool[at], packed, count) == 0) {
      return slot;
    }
  }
}

// Moves the bodies in use together at the start of the pool, their numbers in the same
// order, and makes the hash anew.
void ClearDeadBodies(TextPoints& points) {
  size_t used = 0;
  size_t next = 0;
  for (size_t number = 0; number < points.kept_bodies; ++number) {
    if (points.body_uses[number] == 0) continue;
    const size_t size = MailDecoder::PackedBodySize(PackedBody(points, number));
    std::memmove(&points.body_pool[used], PackedBody(points, number), size);
    points.body_at[next] = static_cast<uint32_t>(used);
    points.body_uses[next] = points.body_uses[number];
    points.body_slots[number] = static_cast<BodyNumber>(next);  // for the marks, till the hash
    used += size;
    ++next;
  }
  for (size_t i = 0; i < points.saved_count; ++i) {
    Mark& m = points.kept[points.by_text[i]];
    m.body = points.body_slots[m.body];
  }
  points.kept_bodies = next;
  points.pool_used = used;
  points.body_slots.fill(0);
  for (size_t number = 0; number < next; ++number) {
    const uint8_t* packed = PackedBody(points, number);
    points.body_slots[BodySlot(points, packed, MailDecoder::PackedBodySize(packed))] =
        static_cast<BodyNumber>(number + 1);
  }
}

// The number of the kept body like body, kept now if it was not and may_add; false
// when it is not kept.
bool KeepBody(TextPoints& points, const MailDecoder::Body& body, bool may_add, uint32_t* number) {
  uint8_t packed[MailDecoder::kPackedBodyMax];
  const size_t count = MailDecoder::PackBody(body, packed);
  size_t slot = BodySlot(points, packed, count);
  if (points.body_slots[slot] == 0) {
    if (!may_add) return false;
    if (points.pool_used + count > kBodyPool || points.kept_bodies == kBodies) {
      // Clearing the pool frees half of it and half the numbers, or it waits: so each
      // clearing follows as many bodies kept since the last as half the pool holds.
      if (points.live_bytes + count > kBodyPool / 2 || points.live_bodies >= kBodies / 2) {
        return false;
      }
      ClearDeadBodies(points);
      slot = BodySlot(points, packed, count);
    }
    points.body_at[points.kept_bodies] = static_cast<uint32_t>(points.pool_used);
    points.body_uses[points.kept_bodies] = 0;
    std::memcpy(&points.body_pool[points.pool_used], packed, count);
    points.pool_used += count;
    points.body_slots[slot] = static_cast<BodyNumber>(++points.kept_bodies);
  }
  *number = points.body_slots[slot] - 1u;
  return true;
}

// Makes room in a pool full of bodies in use: the points of a body whose first point
// lies less than body_spacing after that of the last body kept before it take that
// body's last state instead, with body_spacing doubled each time until half the pool
// is free. So the bodies kept lie about as far apart all through the text, and a read
// at a point decodes at most body_spacing before it.
void SpreadBodies(TextPoints& points, int64_t text) {
  while (points.live_bodies > 1 &&
         (points.live_bytes > kBodyPool / 2 || points.live_bodies >= kBodies / 2)) {
    const auto apart = 2 * (text - points.decoded_from) / static_cast<int64_t>(points.live_bodies);
    points.body_spacing = std::max({2 * points.body_spacing, apart, kMarkEvery});
    Mark last_kept{};
    uint32_t group = UINT32_MAX;  // the body of the points before, as they were
    bool taken = false;           // that they now take last_kept
    for (size_t i = 0; i < points.saved_count; ++i) {
      Mark& m = points.kept[points.by_text[i]];
      const uint32_t body = m.body;
      if (body != group) {
        taken = i > 0 && m.text < last_kept.text + points.body_spacing;
        group = body;
      }
      if (taken) {
        UseBody(points, last_kept.body);
        DropBody(points, body);
        m = last_kept;  // lies before it: the order by text holds
      } else {
        last_kept = m;
      }
    }
    ClearDeadBodies(points);
  }
}

}  // namespace

void ClearTextPoints(TextPoints& points) {
  points.recent_count = 0;
  points.next_recent = 0;
  points.bodies_taken = 0;
  // The hash is cleared only where a body was kept: a small job touches none of it.
  if (points.kept_bodies > 0) points.body_slots.fill(0);
  points.point_saved.reset();
  points.saved_count = 0;
  points.kept_bodies = 0;
  points.pool_used = 0;
  points.live_bodies = 0;
  points.live_bytes = 0;
  points.body_spacing = 0;
  points.decoded_from = 0;
}

void StartDecodedText(TextPoints& points, int64_t at) { points.decoded_from = at; }

bool MarkRecent(TextPoints& points, const MailDecoder& mail, int64_t source, int64_t text) {
  if (!mail.HoldsNoText() || !Mark::Fits(source, text)) return false;
  if (points.bodies_taken == 0 ||
      !mail.InBody(points.recent_bodies[(points.bodies_taken - 1) % kMarks])) {
    mail.TakeBody(&points.recent_bodies[points.bodies_taken % kMarks]);
    ++points.bodies_taken;
  }
  points.recent[points.next_recent] = Mark::Of({.source = source, .text = text}, mail.TakeSpot(),
                                               (points.bodies_taken - 1) % kMarks);
  points.next_recent = (points.next_recent + 1) % kMarks;
  points.recent_count = std::min(points.recent_count + 1, kMarks);
  return true;
}

Nearest NearestMark(TextPoints& points, int64_t offset) {
  Nearest best{nullptr, nullptr, points.decoded_from};
  const Mark* kept_mark = NearestKept(points, offset);
  if (kept_mark != nullptr && kept_mark->text > best.text)
    best = {kept_mark, nullptr, kept_mark->text};
  for (size_t i = 0; i < points.recent_count; ++i) {
    const Mark& m = points.recent[i];
    if (m.text <= offset && m.text > best.text) best = {&m, &points.recent_bodies[m.body], m.text};
  }
  return best;
}

const MailDecoder::Body& BodyAt(TextPoints& points, const Nearest& at) {
  if (at.body != nullptr) return *at.body;
  MailDecoder::UnpackBody(PackedBody(points, at.mark->body), &points.kept_body);
  return points.kept_body;
}

void KeepTextPoint(TextPoints& points, size_t point, int64_t offset) {
  if (point >= kTextPoints) return;
  if (points.point_saved[point]) {
    points.point_saved[point] = false;
    RemoveSaved(points, point);
    DropBody(points, points.kept[point].body);
  }
  const Nearest near = NearestMark(points, offset);
  if (near.mark == nullptr) return;  // the start is always there
  Mark saved = *near.mark;           // a kept one comes with its body's number
  uint32_t number = 0;
  if (near.body != nullptr) {
    // A body not kept yet is kept if it starts body_spacing after the nearest point
    // before it; else, or when there is no room for it, that point's state serves.
    const Mark* before = NearestKept(points, offset);
    const bool far = before == nullptr || near.text >= before->text + points.body_spacing;
    bool have = KeepBody(points, *near.body, far, &number);
    if (!have && far) {
      SpreadBodies(points, near.text);
      before = NearestKept(points, offset);
      have = KeepBody(points, *near.body, true, &number);
    }
    if (have) {
      saved.body = number;
    } else {
      if (before == nullptr) return;
      saved = *before;
    }
  }
  UseBody(points, saved.body);
  points.kept[point] = saved;
  AddSaved(points, point);
  points.point_saved[point] = true;
}

}  // namespace qv27
