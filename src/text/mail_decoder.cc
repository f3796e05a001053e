// The mail decoder's line reader: which line needs a look, the lines of a body
// (boundaries, "From " lines, news batches) and the runs of plain text between them.
#include "text/mail_decoder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/text.h"
#include "core/kernels.h"

namespace qv27 {
namespace {

// The line that starts each article of a news batch, before the article's length.
constexpr std::string_view kBatch = "#! rnews ";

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

}  // namespace qv27
