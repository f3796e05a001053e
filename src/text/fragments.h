// Split messages (message/partial) put together behind the file.
#ifndef QV27_TEXT_FRAGMENTS_H_
#define QV27_TEXT_FRAGMENTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/mail_decoder.h"
#include "text/source_text.h"

namespace qv27 {

// The decoder notes each fragment's body and where the bodies end. Once the decoding
// first reaches the end of the file, every message whose fragments are all there is put
// together behind the file: a "From " line of its own, then its fragments' bodies in the
// order of their numbers, read from the file at their places. So the text goes on there
// with the joined messages, read as mail as any other; the fragments themselves stay
// text, as they were.
//
// Copies of a fragment that read the same are one. A number sent again with other
// bytes (a fragment cut on the way and sent once more) makes more joins: join j takes
// each number's j-th distinct copy, or its last, so the block copy rules choose among
// their blocks. The whole text holds at most kMaxFragments fragments of kMaxIds
// messages (fragments.cc; more end the run); a message whose number or total passes
// kMaxFragments, whose id is longer than MailDecoder::kMaxPartialId, or that has more
// than kMaxCopies distinct copies of one number is left out, and said so.
inline constexpr size_t kMaxIds = 999;
inline constexpr size_t kMaxFragments = 8192;
static_assert(kMaxFragments + 1 < UINT16_MAX);

// A split message's id, as its fragments name it.
struct PartialId {
  uint8_t length;  // MailDecoder::kMaxPartialId + 1 for a longer id
  bool left_out;   // past a limit of one message, which was said
  uint16_t total;  // 0 while no fragment named it
  char text[MailDecoder::kMaxPartialId];
};
// A fragment's body in the text.
struct FragmentPlace {
  int64_t body;
  int64_t end;  // -1 while not known
  uint16_t id;
  uint16_t number;
  uint16_t previous;  // until the seal: the copy of this number before, kNoFragment for none
};
// A joined message behind the file: kJoinedStart, then for each number from 1 to total
// its copy of index `copy` among the distinct copies, or its last. Its id's distinct
// copies stand from places_[first] on, by number, then in the order of the text.
struct JoinedMessage {
  int64_t at;  // in the text behind the file
  uint16_t first;
  uint16_t total;
  uint16_t copy;
};

class Partials final : public MailDecoder::Notes {
 public:
  // Starts afresh for a text read from source.
  void Clear(const SourceText& source);
  bool sealed() const { return sealed_; }
  bool left_out() const { return left_out_; }
  void Fragment(const MailDecoder::Partial& fragment) override;
  void BodyEnd(int64_t end) override;
  // Puts together the messages whose fragments are all there.
  void Seal(SourceText& source);
  // count bytes of the text behind the file, from offset in it on.
  void Read(const SourceText& source, int64_t offset, uint8_t* into, size_t count);

 private:
  // Fragments [from, to) of the table.
  struct Run {
    size_t from;
    size_t to;
  };
  // Drops the copies of one id's fragments, the run by number and place, that read as
  // an earlier copy of their number, and those past its total; the rest move to
  // fragments[*kept] on. Returns the joins they make, 0 for none.
  size_t KeepDistinct(const SourceText& source, Run run, size_t* kept);
  // The piece of a joined message that holds its offset `at` (past kJoinedStart): the
  // fragment and where its copy starts in the message.
  void WalkTo(size_t join, int64_t at, size_t* fragment, int64_t* start);
  // Leaves the message of id out for the limit `what` (said once).
  void LeaveOut(size_t id, const std::string& what);
  // The slot of the last copy of number of id, or the empty one where it would go.
  size_t NumberSlot(uint16_t id, uint16_t number) const;
  // Until the seal, the last copy of each id's number, found by a hash of the two: its
  // index and 1, 0 for none. Never more than half full.
  std::array<uint16_t, 2 * kMaxFragments> number_slots_;
  std::array<PartialId, kMaxIds> partial_ids_;
  // One more than the text may hold: the last one noted, until its end shows whether it
  // is a copy of one before.
  std::array<FragmentPlace, kMaxFragments + 1> places_;
  std::array<JoinedMessage, kMaxFragments> joined_;
  // The text the fragments lie in, as the last Clear named it: a fragment noted is
  // compared with the copies before it there.
  const SourceText* source_ = nullptr;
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

}  // namespace qv27

#endif  // QV27_TEXT_FRAGMENTS_H_
