// A block's text as channels leave it, read once more when it fails as it stands:
// the prefix its header carries on its line (quoting, "+" of a patch) dropped at the
// start of every later line, the "- " that signing puts before a line that starts
// with '-' dropped, quoted-printable escapes and soft line breaks read as what they
// stand for, and HTML read as its text: tags dropped (those that end a block of text,
// <br>, <p>, <div>, <tr>, <li>, as line ends) and character references read as the
// characters they name; if that fails too, also without its lines of prose (page
// headers and trailers). Each is done in place, without changing the text's length: what is
// dropped becomes blanks, which the data's reader passes over.
#ifndef QV27_DECODER_BLOCK_TEXT_H_
#define QV27_DECODER_BLOCK_TEXT_H_

#include <cstddef>
#include <cstdint>

namespace qv27 {

struct TextState;  // the text layer's state

// The longest prefix a header's line may carry before it.
inline constexpr size_t kMaxPrefix = 32;

struct BlockReading {
  uint8_t prefix[kMaxPrefix];
  size_t prefix_length = 0;
  // The prefix without its trailing blanks: what a quoting writer puts before an
  // empty or short line.
  size_t short_length = 0;
  // A prefix made only of data characters is dropped only when every line carries it.
  bool data_prefix = false;
  // The text's offset of the first line that lacks the prefix, -1 for none yet.
  int64_t first_lacking = -1;
  // Lines that hold prose (blanks between alphabet characters, or a date or a time,
  // as page headers and trailers do) are dropped whole: a data line's alphabet
  // characters stand in one run.
  bool drop_prose = false;
  // Where the data's reader stopped, set as it reads.
  int64_t data_end = 0;
  // Set once the cleaning has rewritten a byte: until then the text reads as it stood.
  bool changed = false;
};

// How the block whose header stands at offset of the text is read once more: the
// bytes before the header on its line make its prefix, when there are at most
// kMaxPrefix of them.
BlockReading ReadingOf(TextState& text, int64_t header_offset);

// True when the prefix of the reading holds an alphabet character, which read as it
// stands would be data ("+" of a patch, "AE> " of a quoting writer): the block is then
// read without it first.
bool PrefixHoldsData(const BlockReading& reading);

// Rewrites count bytes of the block's text, which stand at offset of the text, in
// place; line_start tells whether the first of them starts a line.
void CleanBlockText(BlockReading* reading, int64_t offset, uint8_t* text, size_t count,
                    bool line_start);

// True when CleanBlockText with reading, with drop_prose or without, would leave
// text[0, count) as it stands (line_start as there): a block whose text fails as it
// stands then fails cleaned too, and need not be read once more.
bool CleaningKeepsText(const BlockReading& reading, const uint8_t* text, size_t count,
                       bool line_start);

// True when the reading may stand for a block whose data ended at offset: a data
// prefix was on every line before there.
bool ReadingHolds(const BlockReading& reading, int64_t data_end);

// True when text[0, count) holds a block's end marker: "END", "OF" and "XX" with
// blanks between them, as every channel leaves its line.
bool HoldsEndMarker(const uint8_t* text, size_t count);

// Where the data of a block ends in text[from, count): a block's lines are its own,
// so a line made short by a lost character is never completed from the lines behind
// it. The end is the start of the line that holds the block's end marker; without
// one, when header_follows says that the next header is kept at text[count] (a
// header cut in pieces is kept where its last piece ends, less its 60 characters,
// and starts before), the start of that header's line; else count. text[0] starts a line when
// line_start is set. A marker or header that shares a line with the data (all line ends lost) ends
// it at the last data character before the marker's own characters. With flowed set
// (a text read cleaned, its prefixes dropped), alphabet characters before the marker
// on its line are data too: a browser flows a short last line and the marker into one.
size_t BlockDataEnd(const uint8_t* text, size_t from, size_t count, bool header_follows,
                    bool line_start, bool flowed = false);

}  // namespace qv27

#endif  // QV27_DECODER_BLOCK_TEXT_H_
