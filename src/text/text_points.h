// The saved states of the decoding: a recent mark every few KiB of the decoded text, and
// one kept for each point a reader of the text saves, so that a read anywhere decodes
// only the few KiB before it. A mark keeps the decoder's body once for all the marks of
// that body: a recent mark's in a ring of recent bodies, a kept one's packed in a pool.
#ifndef QV27_TEXT_TEXT_POINTS_H_
#define QV27_TEXT_TEXT_POINTS_H_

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

// Forgets every saved state: a new text starts.
void ClearTextPoints();
// The decoded text starts at `at` (the first encoded body): the state there serves where
// no mark does, and no point lies before it.
void StartDecodedText(int64_t at);

// Saves mail, with the file read up to source and its decoded text up to text, as a
// recent mark; false when it holds some of the text (or the place does not fit a mark).
bool MarkRecent(const MailDecoder& mail, int64_t source, int64_t text);

// The saved state nearest at or before offset (at or after the decoded text's start): a
// recent mark and its body, a kept mark (no body: its number is in the mark), or none for
// the start.
struct Nearest {
  const Mark* mark = nullptr;
  const MailDecoder::Body* body = nullptr;
  int64_t text = 0;
};

Nearest NearestMark(int64_t offset);

// The body of the decoder at a nearest mark: a recent mark's own, or the kept one's,
// unpacked (valid until the next call).
const MailDecoder::Body& BodyAt(const Nearest& at);

// Saves in `point` (below kTextPoints; an earlier point saved there is replaced) the
// state a later read at offset (in the decoded text) goes on from.
void KeepTextPoint(size_t point, int64_t offset);

}  // namespace qv27

#endif  // QV27_TEXT_TEXT_POINTS_H_
