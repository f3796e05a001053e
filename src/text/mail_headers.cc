// The mail decoder's header blocks: which lines make one, the fields it keeps, and what
// the block says of the body after it.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/quoted_printable.h"
#include "base/text.h"
#include "text/mail_decoder.h"
#include "text/mime_header.h"

namespace qv27 {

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
      field_ = SameIgnoringCase(std::string_view(name, name_length), "content-type") ? Field::kType
               : SameIgnoringCase(std::string_view(name, name_length), "content-transfer-encoding")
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
  size_t name_length = 0;
  if (HeaderValueAt(probe_, probe_length_, &name_length) == 0) return false;
  const char* name = reinterpret_cast<const char*>(probe_);
  for (const std::string_view wanted : kHeaderRunNames) {
    if (SameIgnoringCase(std::string_view(name, name_length), wanted)) return true;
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
    const size_t length = FindParameter(type, "boundary") ? ReadParameterValue(type, boundary) : 0;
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
  ReadParameterValue(t, id, &id_length);
  if (id_length == 0) return;
  auto number_of = [&](std::string_view name) -> int64_t {
    ValueText v{type_, type_length_};
    if (!FindParameter(v, name)) return 0;
    char digits[kMaxBoundary];
    const size_t n = ReadParameterValue(v, digits);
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

}  // namespace qv27
