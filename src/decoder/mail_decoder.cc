#include "decoder/mail_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "base/text.h"
#include "core/kernels.h"

namespace qv27 {
namespace {

// The line that starts each article of a news batch, before the article's length.
constexpr std::string_view kBatch = "#! rnews ";

constexpr uint8_t kNotBase64 = 0xFF;

constexpr std::array<uint8_t, 256> MakeBase64Table() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kNotBase64;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kBase64 = MakeBase64Table();

int HexValue(uint8_t c) { return HexDigitValue(static_cast<char>(c)); }

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// Printable characters other than ':' make a header name.
bool IsNameChar(uint8_t c) { return c >= 33 && c <= 126 && c != ':'; }

bool EqualsIgnoringCase(const char* a, size_t length, std::string_view b) {
  return SameIgnoringCase(std::string_view(a, length), b);
}

// A header line's "Name:" (blanks may stand before the ':'): where its value starts,
// with the name's length in *name_length; 0 for a line that starts no header.
size_t HeaderValueAt(const uint8_t* line, size_t length, size_t* name_length) {
  size_t i = 0;
  while (i < length && IsNameChar(line[i])) ++i;
  size_t j = i;
  while (j < length && IsBlank(line[j])) ++j;
  if (i == 0 || j == length || line[j] != ':') return 0;
  *name_length = i;
  return j + 1;
}

// A header value as a run of characters with a read position.
struct ValueText {
  const char* text;
  size_t length;
  size_t at = 0;

  void SkipBlanks() {
    while (at < length &&
           (IsBlank(static_cast<uint8_t>(text[at])) || text[at] == '\r' || text[at] == '\n')) {
      ++at;
    }
  }
  // A token: up to a blank, ';', '=', '/', '"' or the end.
  std::string_view Token() {
    SkipBlanks();
    size_t from = at;
    while (at < length && !EndsToken(static_cast<uint8_t>(text[at]))) ++at;
    return std::string_view(text + from, at - from);
  }
  static bool EndsToken(uint8_t c) {
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
      case ';':
      case '=':
      case '/':
      case '"':
        return true;
      default:
        return false;
    }
  }
  bool Take(char c) {
    SkipBlanks();
    if (at < length && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
};

bool TokenIs(std::string_view token, std::string_view lower) {
  return EqualsIgnoringCase(token.data(), token.size(), lower);
}

// Moves type behind the "name=" of its parameters; false when there is none.
bool FindParameter(ValueText& type, std::string_view wanted) {
  while (type.at < type.length) {
    if (!type.Take(';')) {
      ++type.at;
      continue;
    }
    const std::string_view name = type.Token();
    if (type.Take('=') && TokenIs(name, wanted)) return true;
  }
  return false;
}

bool FindBoundaryParameter(ValueText& type) { return FindParameter(type, "boundary"); }

bool EndsUnquotedValue(uint8_t c) { return c == ';' || IsBlank(c) || c == '\r' || c == '\n'; }

// The boundary's value, quoted or not, into boundary; its length, 0 when it is longer
// than kMaxBoundary. A longer one still leaves its first kMaxBoundary characters there,
// and *whole (when given) tells its length.
size_t ReadBoundary(ValueText& type, char (&boundary)[MailDecoder::kMaxBoundary],
                    size_t* whole = nullptr) {
  constexpr size_t kMost = MailDecoder::kMaxBoundary;
  type.SkipBlanks();
  size_t length = 0;
  if (type.at < type.length && type.text[type.at] == '"') {
    ++type.at;
    while (type.at < type.length && type.text[type.at] != '"') {
      if (type.text[type.at] == '\\' && type.at + 1 < type.length) ++type.at;
      if (length < kMost) boundary[length] = type.text[type.at];
      ++length;
      ++type.at;
    }
  } else {
    // Unquoted, it runs to the next ';' or blank: mail programs write '=', '/' and
    // other characters that end a token there as they are ("----=_NextPart_000_0012").
    const size_t from = type.at;
    while (type.at < type.length && !EndsUnquotedValue(static_cast<uint8_t>(type.text[type.at]))) {
      ++type.at;
    }
    length = type.at - from;
    std::memcpy(boundary, type.text + from, std::min(length, kMost));
  }
  if (whole != nullptr) *whole = length;
  return length > kMost ? 0 : length;
}

// The code unit size a charset parameter names (2 for UTF-16, 4 for UTF-32, else 1)
// and whether it is big endian when no byte-order mark tells.
size_t WideCharset(const char* type, size_t length, bool* big_endian) {
  ValueText t{type, length};
  if (!FindParameter(t, "charset")) return 1;
  char value[MailDecoder::kMaxBoundary];
  const size_t n = ReadBoundary(t, value);
  const std::string_view name(value, n);
  for (const size_t unit : {size_t{2}, size_t{4}}) {
    const std::string_view base = unit == 2 ? "utf-16" : "utf-32";
    if (name.size() < base.size() || !TokenIs(name.substr(0, base.size()), base)) continue;
    std::string_view rest = name.substr(base.size());
    if (!rest.empty() && rest[0] == '-') rest.remove_prefix(1);
    if (!rest.empty() && !TokenIs(rest, "le") && !TokenIs(rest, "be")) return 1;
    *big_endian = !TokenIs(rest, "le");
    return unit;
  }
  return 1;
}

}  // namespace

void MailDecoder::Reset() {
  out_ = nullptr;
  stop_ = false;
  depth_ = 0;
  encoding_ = Encoding::kAsIs;
  line_start_ = true;
  line_as_is_ = false;
  after_empty_ = false;
  probe_length_ = 0;
  probing_ = false;
  held_length_ = 0;
  bits_ = 0;
  bit_chars_ = 0;
  article_left_ = -1;
  wide_unit_ = 1;
  wide_have_ = 0;
  position_ = 0;
  StartHeaders(false);
  place_ = Place::kTextStart;
}

void MailDecoder::StartHeaders(bool digest_part) {
  place_ = Place::kHeader;
  digest_part_ = digest_part;
  header_lines_ = 0;
  tentative_ = false;
  named_encoding_ = false;
  field_ = Field::kOther;
  type_length_ = 0;
  encoding_length_ = 0;
}

void MailDecoder::Emit(const uint8_t* data, size_t count) {
  if (wide_unit_ > 1) {
    EmitWide(data, count);
    return;
  }
  if (out_ != nullptr && count != 0) out_->Put(data, count);
}

// A body in UTF-16 or UTF-32: each character below 128 as its byte, any other as '_';
// a byte-order mark first sets the order of the bytes and is dropped.
void MailDecoder::EmitWide(const uint8_t* data, size_t count) {
  uint8_t narrow[256];
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    wide_bytes_[wide_have_++] = data[i];
    if (wide_have_ < wide_unit_) continue;
    wide_have_ = 0;
    const int c = NextWideCharacter();
    if (c < 0) continue;
    narrow[n++] = static_cast<uint8_t>(c);
    if (n == sizeof narrow) {
      if (out_ != nullptr) out_->Put(narrow, n);
      n = 0;
    }
  }
  if (out_ != nullptr && n != 0) out_->Put(narrow, n);
}

int MailDecoder::NextWideCharacter() {
  uint32_t code = 0;
  for (size_t b = 0; b < wide_unit_; ++b) {
    code = code << 8 | wide_bytes_[wide_big_endian_ ? b : wide_unit_ - 1 - b];
  }
  if (wide_first_) {
    wide_first_ = false;
    if (code == 0xFEFF) return -1;
    if (code == (wide_unit_ == 2 ? 0xFFFEu : 0xFFFE0000u)) {
      wide_big_endian_ = !wide_big_endian_;
      return -1;
    }
  }
  return code < 128 ? static_cast<int>(code) : '_';
}

void MailDecoder::EmitProbe(bool line_start) {
  Emit(probe_, probe_length_);
  probing_ = false;
  probe_length_ = 0;
  line_start_ = line_start;
}

bool MailDecoder::NeedsProbe(uint8_t first) const {
  if (place_ != Place::kBody) return true;
  // Outside a multipart, an empty line is looked at, and after it a line that may
  // open a header block.
  if (depth_ == 0 &&
      (first == '\n' || first == '\r' || (after_empty_ && MayOpenHeaderBlock(first)))) {
    return true;
  }
  // In a base64 body, whose lines are taken one by one anyway, an "#! rnews" line of a
  // news batch starts the next article.
  return first == 'F' || (first == '-' && depth_ > 0) ||
         (first == '#' && encoding_ == Encoding::kBase64);
}

// A body line that starts with 'F' is looked at only as a possible "From " line; where
// its first five bytes are at hand and are not that, it needs no look. (In a text of
// capitalised words such lines are common, and each look costs a copy and a restart
// of the search.)
bool MailDecoder::PlainlyNoFromLine(const uint8_t* line, size_t count) const {
  return place_ == Place::kBody && !after_empty_ && line[0] == 'F' && count >= 5 &&
         std::memcmp(line, "From ", 5) != 0;
}

size_t MailDecoder::FillProbe(const uint8_t* data, size_t count) {
  const size_t room = kProbeMax - probe_length_;
  const size_t limit = std::min(room, count);
  const void* nl = std::memchr(data, '\n', limit);
  const size_t take =
      nl != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) + 1 : limit;
  std::memcpy(probe_ + probe_length_, data, take);
  probe_length_ += take;
  return take;
}

size_t MailDecoder::Feed(const uint8_t* data, size_t count, Output* out) {
  out_ = out;
  // Watching, at the first byte of a body whose text is not the text as it stands
  // (a transfer encoding or a wide charset): the decoder takes no more. It got there
  // in an earlier feed, maybe right at that feed's end.
  if (out == nullptr && InBody() && ChangesText()) return 0;
  size_t p = 0;
  while (p < count) {
    if (article_left_ == 0) StartArticle();
    if (line_start_ && !probing_) {
      line_start_ = false;
      probing_ = NeedsProbe(data[p]) && !PlainlyNoFromLine(data + p, count - p);
      if (!probing_) after_empty_ = false;
    }
    if (probing_) {
      const size_t took = FillProbe(data + p, Room(count - p));
      p += took;
      Consume(took);
      while (probing_ && (probe_[probe_length_ - 1] == '\n' || probe_length_ == kProbeMax)) {
        ClassifyProbe(false);
      }
      if (stop_) {
        stop_ = false;
        return p;
      }
      continue;
    }
    const size_t took = TakeLineRest(data + p, Room(count - p));
    p += took;
    Consume(took);
  }
  return count;
}

void MailDecoder::StartArticle() {
  // The next article of a news batch starts here, if a line does.
  article_left_ = -1;
  if (line_start_ && !probing_) {
    line_start_ = false;
    probing_ = true;
  }
}

size_t MailDecoder::Room(size_t left) const {
  return article_left_ > 0 ? std::min<size_t>(left, static_cast<size_t>(article_left_)) : left;
}

void MailDecoder::Consume(size_t count) {
  position_ += static_cast<int64_t>(count);
  if (article_left_ > 0) {
    article_left_ -= std::min<int64_t>(article_left_, static_cast<int64_t>(count));
  }
}

void MailDecoder::Finish(Output* out) {
  out_ = out;
  while (probing_) ClassifyProbe(true);
  FlushHeld();
  if (notes_ != nullptr && InBody()) notes_->BodyEnd(position_);
  EndBody();
}

void MailDecoder::NoteBodyEnd() {
  if (notes_ != nullptr) notes_->BodyEnd(position_ - static_cast<int64_t>(probe_length_));
}

void MailDecoder::ClassifyProbe(bool at_end) {
  const bool complete = probe_[probe_length_ - 1] == '\n';
  if (!InBody()) {
    ClassifyHeaderLine(complete);
  } else {
    ClassifyBodyLine(complete, at_end);
  }
}

bool MailDecoder::PassTextStart(bool complete) {
  static constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
  if (probe_length_ >= 3 && std::memcmp(probe_, kByteOrderMark, 3) == 0) {
    Emit(probe_, 3);
    probe_length_ -= 3;
    std::memmove(probe_, probe_ + 3, probe_length_);
    if (probe_length_ == 0) {  // the end of the text
      probing_ = false;
      return true;
    }
  }
  size_t i = 0;
  while (i < probe_length_ && (IsBlank(probe_[i]) || probe_[i] == '\r')) ++i;
  if (!complete || i + 1 != probe_length_) {
    place_ = Place::kHeader;  // the first line with anything in it
    return false;
  }
  EmitProbe(true);
  return true;
}

void MailDecoder::ClassifyHeaderLine(bool complete) {
  if (place_ == Place::kTextStart && PassTextStart(complete)) return;
  const uint8_t* line = probe_;
  const size_t length = probe_length_;
  const bool empty = complete && (length == 1 || (length == 2 && line[0] == '\r'));
  size_t value_at = 0;
  bool header = false;
  if (empty) {
    EmitProbe(true);
    EndHeaderRun();
    return;
  }
  if (IsBlank(line[0])) {
    header = header_lines_ > 0;  // a folded line continues the header before it
    value_at = 0;
  } else {
    size_t name_length = 0;
    value_at = HeaderValueAt(line, length, &name_length);
    if (value_at > 0) {
      header = true;
      const char* name = reinterpret_cast<const char*>(line);
      field_ = EqualsIgnoringCase(name, name_length, "content-type") ? Field::kType
               : EqualsIgnoringCase(name, name_length, "content-transfer-encoding")
                   ? Field::kEncoding
                   : Field::kOther;
      ++header_lines_;
      if (field_ == Field::kEncoding) named_encoding_ = true;
    }
  }
  if (!header && tentative_) {
    ResumeBody();  // the line is looked at again as one of the body
    return;
  }
  if (!header) {
    // No header block after all: the text goes on as it stands, and this line is
    // looked at again as a line of it.
    place_ = Place::kBody;
    encoding_ = Encoding::kAsIs;
    return;
  }
  AddValue(line + value_at, length - value_at);
  EmitProbe(complete);
}

bool MailDecoder::NamesPartialType() const {
  ValueText type{type_, type_length_};
  if (!TokenIs(type.Token(), "message") || !type.Take('/')) return false;
  return TokenIs(type.Token(), "partial");
}

void MailDecoder::EndHeaderRun() {
  // A fragment of a split message names no transfer encoding (mpack writes none): its
  // type tells instead.
  if (tentative_ && !named_encoding_ && !NamesPartialType()) {
    // No header block after all; this line is an empty one of the body again.
    ResumeBody();
    after_empty_ = true;
    return;
  }
  if (tentative_) {
    // The body before the header block ends where the block's first line starts, as
    // it would at a "From " line: a fragment's body is its own.
    if (notes_ != nullptr) notes_->BodyEnd(run_start_);
    EndBody();
  }
  CommitHeaders();
}

bool MailDecoder::OpensHeaderRun() const {
  static constexpr std::string_view kNames[] = {"from",    "path", "newsgroups", "message-id",
                                                "subject", "date", "received",   "return-path"};
  size_t name_length = 0;
  if (HeaderValueAt(probe_, probe_length_, &name_length) == 0) return false;
  const char* name = reinterpret_cast<const char*>(probe_);
  for (std::string_view wanted : kNames) {
    if (EqualsIgnoringCase(name, name_length, wanted)) return true;
  }
  return false;
}

void MailDecoder::ResumeBody() {
  tentative_ = false;
  place_ = body_place_;
  encoding_ = body_encoding_;
}

void MailDecoder::AddValue(const uint8_t* data, size_t count) {
  char* into = nullptr;
  size_t* length = nullptr;
  size_t capacity = 0;
  if (field_ == Field::kType) {
    into = type_;
    length = &type_length_;
    capacity = kTypeMax;
  } else if (field_ == Field::kEncoding) {
    into = encoding_text_;
    length = &encoding_length_;
    capacity = kEncodingMax;
  } else {
    return;
  }
  for (size_t i = 0; i < count && *length < capacity; ++i) {
    if (data[i] != '\r' && data[i] != '\n') into[(*length)++] = static_cast<char>(data[i]);
  }
}

bool MailDecoder::MatchBoundary(bool complete, size_t* depth, bool* close) const {
  if (probe_length_ < 3 || probe_[0] != '-' || probe_[1] != '-') return false;
  if (!complete && probe_length_ == kProbeMax) return false;
  for (size_t k = depth_; k-- > 0;) {
    const Boundary& b = boundaries_[k];
    if (probe_length_ < 2u + b.length || std::memcmp(probe_ + 2, b.text, b.length) != 0) continue;
    size_t at = 2u + b.length;
    bool closing = false;
    if (at + 1 < probe_length_ && probe_[at] == '-' && probe_[at + 1] == '-') {
      closing = true;
      at += 2;
    }
    while (at < probe_length_ && (IsBlank(probe_[at]) || probe_[at] == '\r')) ++at;
    if (at < probe_length_ && probe_[at] != '\n') continue;
    *depth = k;
    *close = closing;
    return true;
  }
  return false;
}

bool MailDecoder::IsFromLine() const {
  static constexpr std::string_view kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  const auto* line = reinterpret_cast<const char*>(probe_);
  const size_t length = probe_length_;
  // A news batch: "#! rnews" and the article's length.
  if (length > kBatch.size() && std::memcmp(line, kBatch.data(), kBatch.size()) == 0) {
    return line[kBatch.size()] >= '0' && line[kBatch.size()] <= '9';
  }
  if (length < 5 || std::memcmp(line, "From ", 5) != 0) return false;
  size_t i = 5;
  const size_t sender = i;
  while (i < length && !IsBlank(static_cast<uint8_t>(line[i])) && line[i] != '\r' &&
         line[i] != '\n') {
    ++i;
  }
  if (i == sender) return false;
  // Blanks, or a CR and blanks, as formail writes the line of a CR LF message.
  const size_t blanks = i;
  while (i < length && (IsBlank(static_cast<uint8_t>(line[i])) || line[i] == '\r')) ++i;
  if (i == blanks || i + 4 > length || line[i + 3] != ' ') return false;
  for (std::string_view day : kWeekdays) {
    if (std::memcmp(line + i, day.data(), 3) == 0) return true;
  }
  return false;
}

void MailDecoder::ClassifyBodyLine(bool complete, bool at_end) {
  const bool after_empty = after_empty_;
  after_empty_ = false;
  size_t depth = 0;
  bool close = false;
  if (MatchBoundary(complete || at_end, &depth, &close)) {
    FlushHeld();
    NoteBodyEnd();
    EndBody();
    EmitProbe(true);
    if (close) {
      // The multipart ends; what follows it up to the next boundary of an enclosing
      // one stands as it is.
      depth_ = depth;
      place_ = Place::kBody;
      encoding_ = Encoding::kAsIs;
    } else {
      depth_ = depth + 1;
      StartHeaders(boundaries_[depth].digest);
    }
    return;
  }
  if (IsFromLine()) {
    // A news batch's line: its article is the N bytes behind it.
    article_left_ = -1;
    if (complete && probe_[0] == '#') {
      int64_t n = 0;
      for (size_t i = kBatch.size();
           i < probe_length_ && probe_[i] >= '0' && probe_[i] <= '9' && n < (int64_t{1} << 40);
           ++i) {
        n = n * 10 + (probe_[i] - '0');
      }
      if (n > 0) article_left_ = n;
    }
    FlushHeld();
    NoteBodyEnd();
    EndBody();
    EmitProbe(complete);
    depth_ = 0;
    StartHeaders(false);
    line_as_is_ = !complete;
    return;
  }
  if (after_empty && place_ == Place::kBody && depth_ == 0 && wide_unit_ == 1 && OpensHeaderRun()) {
    // Maybe a header block: its lines stand as they are while it shows whether it is
    // one; this one is looked at again as its first.
    FlushHeld();
    body_place_ = place_;
    body_encoding_ = encoding_;
    StartHeaders(false);
    tentative_ = true;
    run_start_ = position_ - static_cast<int64_t>(probe_length_);
    return;
  }
  after_empty_ =
      depth_ == 0 && complete && (probe_length_ == 1 || (probe_length_ == 2 && probe_[0] == '\r'));
  if (place_ == Place::kBase64Start) JudgeBase64Start();
  // A line of the body: the probe's bytes go the way of the rest of the line.
  probing_ = false;
  const uint8_t* line = probe_;
  size_t left = probe_length_;
  probe_length_ = 0;
  while (left > 0) {
    const size_t took = TakeLineRest(line, left);
    line += took;
    left -= took;
  }
}

void MailDecoder::JudgeBase64Start() {
  bool any = false;
  for (size_t i = 0; i < probe_length_; ++i) {
    const uint8_t c = probe_[i];
    if (IsBlank(c) || c == '\r' || c == '\n') continue;
    if (kBase64[c] == kNotBase64 && c != '=') {
      encoding_ = Encoding::kAsIs;  // decoded on the way already
      place_ = Place::kBody;
      return;
    }
    any = true;
  }
  if (any) place_ = Place::kBody;
}

void MailDecoder::CommitHeaders() {
  ValueText type{type_, type_length_};
  const std::string_view major = type.Token();
  std::string_view minor;
  if (type.Take('/')) minor = type.Token();
  ValueText cte{encoding_text_, encoding_length_};
  const std::string_view transfer = cte.Token();
  Encoding encoding = TokenIs(transfer, "quoted-printable") ? Encoding::kQuotedPrintable
                      : TokenIs(transfer, "base64")         ? Encoding::kBase64
                                                            : Encoding::kAsIs;
  const bool no_type = type_length_ == 0;
  place_ = Place::kBody;
  encoding_ = Encoding::kAsIs;

  if (TokenIs(major, "multipart")) {
    char boundary[kMaxBoundary];
    const size_t length = FindBoundaryParameter(type) ? ReadBoundary(type, boundary) : 0;
    if (length > 0 && depth_ < kMaxDepth) {
      Boundary& b = boundaries_[depth_++];
      b.length = static_cast<uint8_t>(length);
      b.digest = TokenIs(minor, "digest");
      std::memcpy(b.text, boundary, length);
    } else if (length > 0 && notes_ != nullptr) {
      notes_->nested_too_deep = true;
    }
    return;  // the preamble stands as it is; a multipart has no transfer encoding
  }
  const bool message =
      TokenIs(major, "message") && (TokenIs(minor, "rfc822") || TokenIs(minor, "global"));
  if ((message || (no_type && digest_part_)) && encoding == Encoding::kAsIs) {
    StartHeaders(false);  // the message's own header block
    return;
  }
  encoding_ = encoding;
  if (notes_ != nullptr && TokenIs(major, "message") && TokenIs(minor, "partial")) {
    NotePartial(encoding != Encoding::kAsIs);
  }
  bool big_endian = true;
  const size_t unit = WideCharset(type_, type_length_, &big_endian);
  if (unit > 1) {
    wide_unit_ = unit;
    wide_big_endian_ = big_endian;
    wide_first_ = true;
    wide_have_ = 0;
  }
  if (encoding_ == Encoding::kBase64) {
    place_ = Place::kBase64Start;
    article_left_ = -1;  // its lines are looked at one by one anyway
  }
  if (ChangesText() && out_ == nullptr) stop_ = true;
}

// A fragment of a split message: its id, its number and perhaps its total. One sent
// with a transfer encoding, or without a number from 1 on, is none.
void MailDecoder::NotePartial(bool encoded) {
  if (encoded) return;
  char id[kMaxPartialId];
  ValueText t{type_, type_length_};
  if (!FindParameter(t, "id")) return;
  size_t id_length = 0;
  ReadBoundary(t, id, &id_length);
  if (id_length == 0) return;
  auto number_of = [&](std::string_view name) -> int64_t {
    ValueText v{type_, type_length_};
    if (!FindParameter(v, name)) return 0;
    char digits[kMaxBoundary];
    const size_t n = ReadBoundary(v, digits);
    if (n == 0 || n > kPartialDigits) return -1;
    int64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
      if (digits[i] < '0' || digits[i] > '9') return -1;
      value = value * 10 + (digits[i] - '0');
    }
    return value;
  };
  const int64_t number = number_of("number");
  const int64_t total = number_of("total");
  if (number < 1 || total < 0 || (total > 0 && number > total)) return;
  notes_->Fragment({.id = id,
                    .id_length = std::min(id_length, kMaxPartialId + 1),
                    .number = static_cast<uint32_t>(number),
                    .total = static_cast<uint32_t>(total),
                    .body = position_});
}

void MailDecoder::EndBody() {
  encoding_ = Encoding::kAsIs;
  wide_unit_ = 1;  // a broken last character is dropped
  wide_have_ = 0;
  bits_ = 0;
  bit_chars_ = 0;  // a broken base64 tail is dropped
}

size_t MailDecoder::PlainStop(const uint8_t* data, size_t count) {
  const size_t hit = FindPlainLineStartFast(data, count);
  if (hit == 0) return count;
  // A line that starts with 'F', or a CR that ends the piece: the probe tells.
  if (data[hit] == 'F' || hit + 1 == count) return hit;
  // An empty line: the decoder stops behind it, knowing what went before.
  after_empty_ = true;
  return hit + (data[hit] == '\n' ? 1 : 2);
}

size_t MailDecoder::TakeLineRest(const uint8_t* data, size_t count) {
  if (place_ == Place::kBody && !line_as_is_ && encoding_ == Encoding::kQuotedPrintable &&
      held_length_ == 0 && wide_unit_ == 1) {
    const size_t took = Kernels().qp_sweep(data, count, depth_ > 0 ? '-' : 'F', out_, &line_start_);
    if (took != 0) return took;
  }
  if (place_ == Place::kBody && !line_as_is_ && encoding_ == Encoding::kBase64 && wide_unit_ == 1) {
    Base64Group group{bits_, static_cast<uint32_t>(bit_chars_)};
    const size_t took = Kernels().base64_sweep(data, count, &group, out_, &line_start_);
    bits_ = group.bits;
    bit_chars_ = static_cast<int>(group.chars);
    return took;
  }
  if (place_ == Place::kBody && !line_as_is_ && encoding_ == Encoding::kAsIs && depth_ == 0) {
    // Plain text: only a "From " line or an empty line (which a header block may
    // follow) can change anything, so the search runs to the next line that starts
    // with 'F', LF or CR. (An 'F' alone is common: in XX data one character in 64 is
    // one.)
    const size_t stop = PlainStop(data, count);
    Emit(data, stop);
    line_start_ = data[stop - 1] == '\n';
    return stop;
  }
  const void* nl = std::memchr(data, '\n', count);
  const size_t take =
      nl != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) + 1 : count;
  if (place_ == Place::kHeader) {
    AddValue(data, take);
    Emit(data, take);
  } else if (line_as_is_ || encoding_ == Encoding::kAsIs || place_ == Place::kBase64Start) {
    Emit(data, take);  // a base64 body's blank lines before its first line stand too
  } else if (encoding_ == Encoding::kQuotedPrintable) {
    DecodeQuotedPrintable(data, take);
  } else {
    DecodeBase64(data, take);
  }
  if (nl != nullptr) {
    line_start_ = true;
    line_as_is_ = false;
  }
  return take;
}

void MailDecoder::FlushHeld() {
  Emit(held_, held_length_);
  held_length_ = 0;
}

void MailDecoder::DecodeQuotedPrintable(const uint8_t* data, size_t count) {
  size_t i = 0;
  while (i < count) {
    if (held_length_ == 0) {
      const void* eq = std::memchr(data + i, '=', count - i);
      const size_t run_end =
          eq != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(eq) - data) : count;
      Emit(data + i, run_end - i);
      i = run_end;
      if (eq == nullptr) break;
      held_[held_length_++] = '=';
      ++i;
      continue;
    }
    const uint8_t c = data[i];
    if (held_length_ == 2 && HexValue(held_[1]) >= 0) {
      if (HexValue(c) >= 0) {
        const auto byte = static_cast<uint8_t>(HexValue(held_[1]) << 4 | HexValue(c));
        held_length_ = 0;
        Emit(&byte, 1);
        ++i;
      } else {
        FlushHeld();  // a bad escape stands as it is; c is looked at again
      }
      continue;
    }
    if (held_length_ == 1 && HexValue(c) >= 0) {
      held_[held_length_++] = c;
      ++i;
      continue;
    }
    if (c == '\n') {
      held_length_ = 0;  // a soft line break: '=', blanks, CR and LF all go
      ++i;
      continue;
    }
    if (held_[held_length_ - 1] != '\r' && (IsBlank(c) || c == '\r') && held_length_ < kHeldMax) {
      held_[held_length_++] = c;
      ++i;
      continue;
    }
    FlushHeld();
  }
}

void MailDecoder::DecodeBase64(const uint8_t* data, size_t count) {
  uint8_t bytes[768];
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = data[i];
    const uint8_t v = kBase64[c];
    if (v != kNotBase64) {
      bits_ = bits_ << 6 | v;
      if (++bit_chars_ == 4) {
        bytes[n++] = static_cast<uint8_t>(bits_ >> 16);
        bytes[n++] = static_cast<uint8_t>(bits_ >> 8);
        bytes[n++] = static_cast<uint8_t>(bits_);
        bits_ = 0;
        bit_chars_ = 0;
      }
    } else if (c == '=') {
      // Padding: two characters carry one byte, three carry two.
      if (bit_chars_ == 2) bytes[n++] = static_cast<uint8_t>(bits_ >> 4);
      if (bit_chars_ == 3) {
        bytes[n++] = static_cast<uint8_t>(bits_ >> 10);
        bytes[n++] = static_cast<uint8_t>(bits_ >> 2);
      }
      bits_ = 0;
      bit_chars_ = 0;
    }
    if (n + 3 > sizeof bytes) {
      Emit(bytes, n);
      n = 0;
    }
  }
  Emit(bytes, n);
}

bool MailDecoder::HoldsNoText() const {
  return place_ == Place::kBody && !probing_ && probe_length_ == 0 && held_length_ == 0 &&
         article_left_ < 0 && wide_unit_ == 1 && !after_empty_;
}

bool MailDecoder::SameBoundaries(const Boundary* a, const Boundary* b, size_t depth) {
  for (size_t k = 0; k < depth; ++k) {
    if (a[k].length != b[k].length || a[k].digest != b[k].digest ||
        std::memcmp(a[k].text, b[k].text, a[k].length) != 0) {
      return false;
    }
  }
  return true;
}

size_t MailDecoder::PackBody(const Body& body, uint8_t* into) {
  size_t n = 0;
  into[n++] = static_cast<uint8_t>(body.encoding);
  into[n++] = body.depth;
  for (size_t k = 0; k < body.depth; ++k) {
    const Boundary& b = body.boundaries[k];
    into[n++] = b.length;
    into[n++] = b.digest ? 1 : 0;
    std::memcpy(into + n, b.text, b.length);
    n += b.length;
  }
  return n;
}

size_t MailDecoder::PackedBodySize(const uint8_t* packed) {
  size_t n = 2;
  for (size_t k = 0; k < packed[1]; ++k) n += 2 + packed[n];
  return n;
}

void MailDecoder::UnpackBody(const uint8_t* packed, Body* body) {
  body->encoding = static_cast<Encoding>(packed[0]);
  body->depth = packed[1];
  size_t n = 2;
  for (size_t k = 0; k < body->depth; ++k) {
    Boundary& b = body->boundaries[k];
    b.length = packed[n];
    b.digest = packed[n + 1] != 0;
    std::memcpy(b.text, packed + n + 2, b.length);
    n += 2 + size_t{b.length};
  }
}

bool MailDecoder::InBody(const Body& body) const {
  return body.encoding == encoding_ && body.depth == depth_ &&
         SameBoundaries(body.boundaries, boundaries_, depth_);
}

void MailDecoder::TakeBody(Body* body) const {
  body->encoding = encoding_;
  body->depth = static_cast<uint8_t>(depth_);
  std::copy_n(boundaries_, depth_, body->boundaries);
}

MailDecoder::Spot MailDecoder::TakeSpot() const {
  return Spot{bits_, static_cast<uint32_t>(bit_chars_), line_start_ ? 1u : 0u,
              line_as_is_ ? 1u : 0u};
}

void MailDecoder::GoOnFrom(const Body& body, const Spot& spot) {
  out_ = nullptr;
  article_left_ = -1;
  wide_unit_ = 1;
  stop_ = false;
  place_ = Place::kBody;
  encoding_ = body.encoding;
  depth_ = body.depth;
  std::copy_n(body.boundaries, depth_, boundaries_);
  probing_ = false;
  probe_length_ = 0;
  held_length_ = 0;
  bits_ = spot.bits;
  bit_chars_ = spot.bit_chars;
  line_start_ = spot.line_start != 0;
  line_as_is_ = spot.line_as_is != 0;
  after_empty_ = false;
  tentative_ = false;
}

}  // namespace qv27
