// The quoted-printable sweep: the body lines of a quoted-printable part decoded in one
// pass, the output gathered and passed on in large pieces. Plain runs, '=' and two hex
// digits, and soft line breaks ('=' LF, '=' CR LF) are decoded; the sweep stops
//  - at any other '=' (blanks after it, a bad escape, one cut by the end of the text),
//  - before a line that starts with `dash`, or with 'F' unless the first five bytes of
//    it at hand show that it is no "From " line, and before an empty line (LF or CR LF)
//    unless enough of the line after it is at hand to show that it cannot open a mail
//    header block (see LineMayOpenHeaderBlock),
// and leaves those to the careful rules of the caller.
#ifndef QV27_BASE_QUOTED_PRINTABLE_H_
#define QV27_BASE_QUOTED_PRINTABLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_sink.h"

namespace qv27 {

// The mail and news headers of which one opens a header block after an empty line of a
// body (the next article of a news spool or a digest), in lower case: the mail decoder
// and the sweep read this one list.
inline constexpr std::string_view kHeaderRunNames[] = {
    "from", "path", "newsgroups", "message-id", "subject", "date", "received", "return-path"};

// True when a line that starts with `first` may open a header block after an empty
// line: the first letter of one of kHeaderRunNames, in either case.
constexpr bool MayOpenHeaderBlock(uint8_t first) {
  switch (first | 0x20) {
    case 'd':
    case 'f':
    case 'm':
    case 'n':
    case 'p':
    case 'r':
    case 's':
      return true;
    default:
      return false;
  }
}

// The letters above are those of the list, no more.
constexpr bool HeaderRunLettersAgree() {
  size_t letters = 0;
  for (int c = 'a'; c <= 'z'; ++c) {
    bool named = false;
    for (const std::string_view name : kHeaderRunNames) named = named || name[0] == c;
    if (named != MayOpenHeaderBlock(static_cast<uint8_t>(c))) return false;
    letters += named ? 1 : 0;
  }
  return letters > 0;
}
static_assert(HeaderRunLettersAgree());

// True when the line at `line` (count bytes of it at hand) may open a header block
// after an empty line: it starts with one of kHeaderRunNames (in any case),
// blanks and ':', or too few of its bytes are at hand to tell.
bool LineMayOpenHeaderBlock(const uint8_t* line, size_t count);

// Sweeps data[0, count), writing the decoded bytes to out (nothing when out is null),
// and returns the bytes taken. *line_start, false on entry, is true afterwards where
// the sweep ended at the start of a line (after the last byte, or before a line it
// stops at).
using QpSweepFunction = size_t (*)(const uint8_t* data, size_t count, uint8_t dash, ByteSink* out,
                                   bool* line_start);

// One form per instruction set (the kernel table picks one), and the byte-at-a-time
// reference that gives the answer by definition.
size_t QpSweepPortable(const uint8_t* data, size_t count, uint8_t dash, ByteSink* out,
                       bool* line_start);
size_t QpSweepReference(const uint8_t* data, size_t count, uint8_t dash, ByteSink* out,
                        bool* line_start);
#if defined(__x86_64__) && defined(__GNUC__)
size_t QpSweepSse2(const uint8_t* data, size_t count, uint8_t dash, ByteSink* out,
                   bool* line_start);
size_t QpSweepAvx2(const uint8_t* data, size_t count, uint8_t dash, ByteSink* out,
                   bool* line_start);
#endif

}  // namespace qv27

#endif  // QV27_BASE_QUOTED_PRINTABLE_H_
