// Mail transfer encodings inside a text: finds the header blocks of mail messages and
// of their MIME parts, and decodes the bodies sent quoted-printable or base64, while
// every other byte stays as it stands. Reads the text as a stream, in pieces of any
// size, with fixed storage only.
//
// What it takes for mail:
// - A header block is a run of header lines ("Name: value", folded lines joined)
//   closed by an empty line. One may stand at the start of the text (after a UTF-8
//   byte-order mark and empty or blank lines, which stand as they are), after an mbox
//   "From " line, after a boundary line of an enclosing multipart, and at the start of
//   a message/rfc822 part. A run that meets any other line before its empty line is
//   no header block: the text goes on as it stands.
// - An mbox "From " line: "From ", the sender, blanks, and a weekday (Mon to Sun) with
//   a blank, as mail stores write it. It ends every body and every multipart.
// - A multipart names its boundary in Content-Type, quoted or not (unquoted, it runs to
//   the next ';', blank or line end); a line of "--", the boundary, an optional "--"
//   and blanks ends the part before it. Up to kMaxDepth multiparts nest.
// - A body ends at a boundary line of an enclosing multipart, at a "From " line, or
//   at the end of the text. An "#! rnews N" line of a news batch is taken as a "From "
//   line; the N bytes behind it are its article, so the line at their end is looked at
//   as the next article's start in a body of any kind.
// - Quoted-printable: "=" and two hex digits is one byte, "=" with blanks and a line
//   end is a soft line break (dropped), any other "=" stands as it is. Base64: the
//   characters outside its alphabet are skipped, "=" ends a group, a broken tail is
//   dropped. A body declared base64 whose first line that is not empty or blank holds
//   any other character than the alphabet, "=" and blanks was decoded already on the
//   way: it stands as it is.
// - A body whose Content-Type names the charset UTF-16 or UTF-32 (LE or BE, or by its
//   byte-order mark) is read as its characters: below 128 as their bytes, others '_'.
// - After an empty line of a body outside any multipart, a run of header lines that
//   opens with a mail or news header (From, Path, Newsgroups, Message-ID, Subject,
//   Date, Received, Return-Path) and names a Content-Transfer-Encoding, or the type
//   message/partial, is a header block, as in a news spool or a digest whose articles
//   follow each other with only an empty line between them: the body before it ends
//   there. A run that meets any other line, or its empty line without naming one,
//   stands as it is, and the body goes on.
// - Line ends are LF (a CR before it is part of the line end where that matters).
// - A body whose Content-Type is message/partial (RFC 2046) with an id, a number and
//   perhaps a total, and no transfer encoding, stands as it is; where the decoder is
//   told of its place in the text (SetPosition) and given Notes, it tells them where
//   each such body starts and where every body ends, so that the reader can put the
//   fragments of one message together.
#ifndef QV27_TEXT_MAIL_DECODER_H_
#define QV27_TEXT_MAIL_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "base/byte_sink.h"
#include "text/mime_header.h"

namespace qv27 {

class MailDecoder {
 public:
  static constexpr size_t kMaxDepth = 8;
  static constexpr size_t kMaxBoundary = kMaxParameterValue;
  // The start of a line is held until it shows what the line is; longer lines are
  // judged by their first kProbeMax bytes.
  static constexpr size_t kProbeMax = 256;
  static constexpr size_t kTypeMax = 1024;

  // Where the text goes, in order.
  using Output = ByteSink;

  // The longest message/partial id kept whole, and the digits of its number and total
  // read (more make no number).
  static constexpr size_t kMaxPartialId = kMaxBoundary;
  static constexpr size_t kPartialDigits = 9;
  // A fragment of a split message: its id, its number (from 1 on), its total (0 where
  // its header names none) and where its body starts in the text. An id longer than
  // kMaxPartialId comes as its first kMaxPartialId characters, with id_length one more.
  struct Partial {
    const char* id;
    size_t id_length;
    uint32_t number;
    uint32_t total;
    int64_t body;
  };
  // Told of the fragments of split messages, and of where each body of any kind ends
  // in the text; a decoder that reads a part of the text again tells its places again.
  class Notes {
   public:
    virtual void Fragment(const Partial& fragment) = 0;
    virtual void BodyEnd(int64_t end) = 0;
    // Set when a multipart nested deeper than kMaxDepth was met: its parts were read as
    // the text of the part around it. Whoever owns the notes clears it.
    bool nested_too_deep = false;

   protected:
    ~Notes() = default;
  };
  // The notes stay through Reset.
  void SetNotes(Notes* notes) { notes_ = notes; }
  // The place in the text of the next byte fed (0 after Reset).
  void SetPosition(int64_t position) { position_ = position; }

  MailDecoder() { Reset(); }
  // Back to the start of a text.
  void Reset();

  // Takes the next count bytes of the text and writes its decoded form to out. With out
  // null nothing is written, and the decoder stops right before the first byte of the
  // first body sent quoted-printable or base64 or in a wide charset: up to there the
  // decoded text is the text as it stands. Returns the bytes taken: count, unless it
  // stopped (a stop right at the end of the bytes takes all of them); once stopped, a
  // watching Feed takes nothing more.
  size_t Feed(const uint8_t* data, size_t count, Output* out);
  // The end of the text: what is still held goes to out.
  void Finish(Output* out);

 private:
  // kTextStart: only a byte-order mark and empty or blank lines so far; kBase64Start:
  // a body declared base64 whose first line with anything but blanks is still to come.
  enum class Place : uint8_t { kTextStart, kHeader, kBase64Start, kBody };
  enum class Encoding : uint8_t { kAsIs, kQuotedPrintable, kBase64 };
  enum class Field : uint8_t { kOther, kType, kEncoding };
  struct Boundary {
    uint8_t length;
    bool digest;  // multipart/digest: its parts are messages unless they say otherwise
    char text[kMaxBoundary];
  };

 public:
  // Saving the decoder's state to go on from later. Inside a body, where the decoder
  // holds none of the text (no line start being looked at, no '=' waiting: see
  // HoldsNoText), its state is that of the body, which stays the same throughout it
  // and can be kept once for all the places saved in it, and a Spot, a few bytes of
  // its own. Every other value is one the decoder sets afresh before it next needs it,
  // or one that holds for the whole text from its first encoded body on.
  struct Body {
    Encoding encoding;
    uint8_t depth;
    Boundary boundaries[kMaxDepth];  // the first depth of them
  };
  // A saved state of the text reader holds these bits field by field (see Mark).
  struct Spot {
    uint32_t bits : 24;  // the base64 group's first three characters at most
    uint32_t bit_chars : 2;
    uint32_t line_start : 1;
    uint32_t line_as_is : 1;
  };
  bool HoldsNoText() const;
  // True when body is this decoder's body (HoldsNoText must be true).
  bool InBody(const Body& body) const;
  // A body in as few bytes as it takes: its encoding, its depth, and each boundary
  // only as long as it is. No packed body is the start of another.
  static constexpr size_t kPackedBodyMax = 2 + kMaxDepth * (2 + kMaxBoundary);
  static size_t PackBody(const Body& body, uint8_t* into);
  static size_t PackedBodySize(const uint8_t* packed);
  static void UnpackBody(const uint8_t* packed, Body* body);
  void TakeBody(Body* body) const;
  Spot TakeSpot() const;
  // Goes on from a place that body and spot were taken at, this decoder being one at
  // or after the first encoded body of the same text.
  void GoOnFrom(const Body& body, const Spot& spot);

 private:
  static bool SameBoundaries(const Boundary* a, const Boundary* b, size_t depth);
  static constexpr size_t kEncodingMax = 64;
  static constexpr size_t kHeldMax = 64;

  bool InBody() const { return place_ == Place::kBody || place_ == Place::kBase64Start; }
  // The body's text is not the text as it stands: it has a transfer encoding or a wide
  // charset.
  bool ChangesText() const { return encoding_ != Encoding::kAsIs || wide_unit_ > 1; }
  bool NeedsProbe(uint8_t first) const;
  bool PlainlyNoFromLine(const uint8_t* line, size_t count) const;
  // True when the probe's line is the first of a run of header lines that may make a
  // header block after an empty line of a body.
  bool OpensHeaderRun() const;
  // The run of header lines after an empty line was none: the body before it goes on.
  void ResumeBody();
  // The empty line after a run of header lines: the header block's end, or, for a run
  // after an empty line of a body that named no transfer encoding (nor the type
  // message/partial), the body's again.
  bool NamesPartialType() const;
  void EndHeaderRun();
  size_t FillProbe(const uint8_t* data, size_t count);
  void ClassifyProbe(bool at_end);
  void ClassifyHeaderLine(bool complete);
  void ClassifyBodyLine(bool complete, bool at_end);
  // At the start of the text: passes over a byte-order mark and empty or blank lines;
  // true when the probe's line was one of those and is done with.
  bool PassTextStart(bool complete);
  // The first line of a body declared base64 with anything but blanks shows whether
  // the body is base64 or stands as it is.
  void JudgeBase64Start();
  bool MatchBoundary(bool complete, size_t* depth, bool* close) const;
  bool IsFromLine() const;
  void StartHeaders(bool digest_part);
  void CommitHeaders();
  void EndBody();
  void AddValue(const uint8_t* data, size_t count);
  size_t TakeLineRest(const uint8_t* data, size_t count);
  // Plain text outside any multipart: the bytes up to the next line that needs a look
  // (one that starts with 'F', or the line after an empty line that may open a header
  // block, after_empty_ then set), all count when there is none.
  size_t PlainStop(const uint8_t* data, size_t count);
  void DecodeQuotedPrintable(const uint8_t* data, size_t count);
  void DecodeBase64(const uint8_t* data, size_t count);
  void FlushHeld();
  void Emit(const uint8_t* data, size_t count) {
    if (wide_unit_ > 1) {
      EmitWide(data, count);
      return;
    }
    if (out_ != nullptr && count != 0) out_->Put(data, count);
  }
  // The probe's line goes out as it stands and the probe is done with; line_start
  // tells whether the next byte starts a line.
  void EmitProbe(bool line_start) {
    Emit(probe_, probe_length_);
    probing_ = false;
    probe_length_ = 0;
    line_start_ = line_start;
  }

  Output* out_ = nullptr;
  bool stop_ = false;

  Boundary boundaries_[kMaxDepth];
  size_t depth_ = 0;
  Place place_ = Place::kHeader;
  Encoding encoding_ = Encoding::kAsIs;
  bool line_start_ = true;
  bool line_as_is_ = false;  // the rest of this line stands as it is
  // The line before this one was an empty line of a body outside any multipart. While
  // it is true, the decoder holds text.
  bool after_empty_ = false;

  uint8_t probe_[kProbeMax];
  size_t probe_length_ = 0;
  bool probing_ = false;

  // The header block being read.
  bool digest_part_ = false;
  size_t header_lines_ = 0;
  // A run of header lines after an empty line of a body: a header block only once its
  // empty line comes and it has named a transfer encoding; until then the body it
  // would end is kept here.
  bool tentative_ = false;
  bool named_encoding_ = false;
  Place body_place_ = Place::kBody;
  int64_t run_start_ = 0;  // the place in the text of the run's first line
  Encoding body_encoding_ = Encoding::kAsIs;
  Field field_ = Field::kOther;
  char type_[kTypeMax];
  size_t type_length_ = 0;
  char encoding_text_[kEncodingMax];
  size_t encoding_length_ = 0;

  // Quoted-printable: an '=' and what follows it, until it is clear what they are.
  uint8_t held_[kHeldMax];
  size_t held_length_ = 0;
  // Bytes to the next article of a news batch, -1 for none known. While it is known
  // outside a base64 body (whose lines are looked at anyway), the decoder holds text.
  int64_t article_left_ = -1;
  void Consume(size_t count);
  // Tells the notes that the body ends where the probe's line starts.
  void NoteBodyEnd();
  void NotePartial(bool encoded);
  Notes* notes_ = nullptr;
  int64_t position_ = 0;
  void StartArticle();
  // The bytes of left that lie in the current article.
  size_t Room(size_t left) const;
  // A body whose charset is UTF-16 or UTF-32: its code units, the bytes of the one
  // being read, and whether a byte-order mark may still come. While in one, the
  // decoder holds text.
  size_t wide_unit_ = 1;
  bool wide_big_endian_ = true;
  bool wide_first_ = false;
  size_t wide_have_ = 0;
  uint8_t wide_bytes_[4] = {};
  void EmitWide(const uint8_t* data, size_t count);
  // The character of the code unit in wide_bytes_, -1 for a byte-order mark.
  int NextWideCharacter();
  // Base64: the bits of the group being read.
  uint32_t bits_ = 0;
  int bit_chars_ = 0;
};

}  // namespace qv27

#endif  // QV27_TEXT_MAIL_DECODER_H_
