#include "decoder/block_decode.h"

#include <algorithm>

#include "core/kernels.h"
#include "core/state.h"
#include "decoder/block_text.h"
#include "decoder/decoder_state.h"
#include "format/block.h"
#include "text/text_reader.h"

namespace qv27 {
namespace {

// A piece of a long block's text that does not reach its end is decoded short of its
// last bytes, so that an end marker cut there stands whole in the next piece.
constexpr size_t kMarkerHold = 256;

// Decodes the block at place, whose text is loaded in TextBuffer up to end, from pos
// (its header's offset plus kDataStart) on into out; false when its data end first.
// They end where its own lines do (BlockDataEnd): a line short of a character is
// never completed from its end marker, the next header or any line behind them. A
// block whose text is longer than TextBuffer (lines cut very short, for instance)
// is loaded alone from TextBuffer's start: when that runs out, the next piece of its
// text takes its place, from the last whole group on.
//
// With a reading, each piece loaded is cleaned by it first, and the reading learns
// where the block's data ended.
bool DecodePlacedBlock(TextState& text_state, const BlockPlace& place, size_t pos, size_t end,
                       uint8_t* out, size_t* produced, BlockReading* reading = nullptr) {
  uint32_t chars = place.chars;
  int64_t loaded_from = place.offset;
  const int64_t text_end = place.offset + place.reach;
  // The block's own text in TextBuffer starts at its header, then at each piece's start.
  size_t base = pos - kDataStart;
  bool line_start = false;
  *produced = 0;
  for (;;) {
    uint8_t* text = State.TextBuffer.data() + base;
    const bool reaches_end = place.reach <= kTextBufferSize ||
                             loaded_from + static_cast<int64_t>(end - base) >= text_end;
    const bool header_follows = reaches_end && text_end < State.XxFileSize;
    size_t stop = base + BlockDataEnd(text, pos - base, end - base, header_follows, line_start,
                                      reading != nullptr);
    const bool bounded = stop < end;
    if (!bounded && !reaches_end) stop = std::max(pos, end - kMarkerHold);
    size_t piece = 0;
    const bool whole =
        DecodeBlockText(State.TextBuffer.data(), &pos, stop, chars, out + *produced, &piece);
    *produced += piece;
    if (reading != nullptr) reading->data_end = loaded_from + static_cast<int64_t>(pos - base);
    if (whole) return true;
    if (bounded || reaches_end) return false;
    chars -= static_cast<uint32_t>(piece / 3 * 4);
    line_start = pos > 0 && State.TextBuffer[pos - 1] == '\n';
    loaded_from += static_cast<int64_t>(pos - base);
    end = static_cast<size_t>(std::min<int64_t>(kTextBufferSize, text_end - loaded_from));
    ReadText(text_state, loaded_from, State.TextBuffer.data(), end);
    if (reading != nullptr) {
      CleanBlockText(reading, loaded_from, State.TextBuffer.data(), end, line_start);
    }
    base = 0;
    pos = 0;
  }
}

// Decodes the block at place, whose text (header included) stands in TextBuffer from
// start to end, once more with its text cleaned as channels leave it (the loaded
// text is read anew for it): true when it is whole, keeps to its reading and has the
// checksum crc.
// Whether a block loaded whole reads further cleaned, where a short last line that
// flowed into its end marker's line counts as data.
bool LastLineFlowsIntoMarker(const BlockPlace& place, const uint8_t* text, size_t count) {
  const bool header_follows = place.offset + place.reach < State.XxFileSize;
  return BlockDataEnd(text, kDataStart, count, header_follows, false, true) !=
         BlockDataEnd(text, kDataStart, count, header_follows, false, false);
}

bool DecodeCleaned(TextState& text_state, const BlockPlace& place, size_t start, size_t end,
                   uint16_t crc, uint8_t* out, size_t* produced, bool drop_prose) {
  BlockReading reading = ReadingOf(text_state, place.offset);
  reading.drop_prose = drop_prose;
  uint8_t* text = State.TextBuffer.data() + start;
  ReadText(text_state, place.offset, text, end - start);
  CleanBlockText(&reading, place.offset + kDataStart, text + kDataStart, end - start - kDataStart,
                 false);
  // Loaded whole and left as it stood, the text decodes as it did before it was cleaned,
  // unless its last line flowed into its end marker's.
  if (!reading.changed && place.reach <= static_cast<int64_t>(end - start) &&
      !LastLineFlowsIntoMarker(place, text, end - start)) {
    return false;
  }
  const bool whole =
      DecodePlacedBlock(text_state, place, start + kDataStart, end, out, produced, &reading);
  return whole && ReadingHolds(reading, reading.data_end) && CrcUpdate(0, out, *produced) == crc;
}

// The block's text as it stands back in TextBuffer from start to end, after a cleaned
// reading rewrote it.
void LoadBlockAgain(TextState& text_state, const BlockPlace& place, size_t start, size_t end) {
  ReadText(text_state, place.offset, State.TextBuffer.data() + start, end - start);
}

// A copy's text from its header on, as much of it as TextBuffer holds: returns its end.
size_t LoadCopy(TextState& text_state, const BlockPlace& place) {
  const auto load = static_cast<size_t>(std::min<int64_t>(place.reach, kTextBufferSize));
  ReadText(text_state, place.offset, State.TextBuffer.data(), load);
  return load;
}

}  // namespace

bool DecodeLoadedBlock(const FoundBlocks& found, const BlockPlace& place, size_t start, size_t end,
                       uint16_t crc, uint8_t* out, size_t* produced) {
  TextState& text_state = *found.text;
  // A prefix on the header's line that holds data characters (the '+' of a patch) is
  // dropped first: read as it stands, its characters might pass the checksum by chance.
  const bool prefix_first =
      found.header_prefix_seen && PrefixHoldsData(ReadingOf(text_state, place.offset));
  size_t cleaned = 0;
  if (prefix_first && DecodeCleaned(text_state, place, start, end, crc, out, &cleaned, false)) {
    *produced = cleaned;
    return true;
  }
  if (prefix_first) LoadBlockAgain(text_state, place, start, end);
  const bool whole = DecodePlacedBlock(text_state, place, start + kDataStart, end, out, produced);
  if (whole && CrcUpdate(0, out, *produced) == crc) return true;
  // A text loaded whole that no cleaning would change (a character lost or changed on
  // the way) fails cleaned too: it is not read and cleaned twice more.
  const uint8_t* loaded = State.TextBuffer.data() + start;
  if (place.reach <= static_cast<int64_t>(end - start) &&
      CleaningKeepsText(ReadingOf(text_state, place.offset), loaded + kDataStart,
                        end - start - kDataStart, false) &&
      !LastLineFlowsIntoMarker(place, loaded, end - start)) {
    return false;
  }
  // Cleaned, and then also without the lines of prose that printing puts in.
  for (const bool drop_prose : {false, true}) {
    if (prefix_first && !drop_prose) continue;
    if (DecodeCleaned(text_state, place, start, end, crc, out, &cleaned, drop_prose)) {
      *produced = cleaned;
      return true;
    }
  }
  return false;
}

bool DecodeCopy(const FoundBlocks& found, int64_t offset, int64_t reach, uint32_t chars,
                uint16_t crc, uint8_t* out, size_t* produced) {
  const BlockPlace place{offset, reach, chars};
  return DecodeLoadedBlock(found, place, 0, LoadCopy(*found.text, place), crc, out, produced);
}

bool DecodeCopyUnchecked(TextState& text_state, int64_t offset, int64_t reach, uint32_t chars,
                         uint8_t* out, size_t* produced) {
  const BlockPlace place{offset, reach, chars};
  return DecodePlacedBlock(text_state, place, kDataStart, LoadCopy(text_state, place), out,
                           produced);
}

}  // namespace qv27
