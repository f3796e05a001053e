// The mail decoder's body codecs: quoted-printable, base64 and the wide charsets.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "base/base64.h"
#include "base/text.h"
#include "text/mail_decoder.h"
#include "text/wide_text.h"

namespace qv27 {
namespace {

int HexValue(uint8_t c) { return HexDigitValue(static_cast<char>(c)); }

}  // namespace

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
  const uint32_t code = WideUnitCode(wide_bytes_, wide_unit_, wide_big_endian_);
  if (wide_first_) {
    wide_first_ = false;
    if (code == 0xFEFF) return -1;
    if (code == (wide_unit_ == 2 ? 0xFFFEu : 0xFFFE0000u)) {
      wide_big_endian_ = !wide_big_endian_;
      return -1;
    }
  }
  return NarrowCharacter(code);
}

void MailDecoder::JudgeBase64Start() {
  bool any = false;
  for (size_t i = 0; i < probe_length_; ++i) {
    const uint8_t c = probe_[i];
    if (IsBlank(c) || c == '\r' || c == '\n') continue;
    if (kBase64Value[c] == kNotBase64 && c != '=') {
      encoding_ = Encoding::kAsIs;  // decoded on the way already
      place_ = Place::kBody;
      return;
    }
    any = true;
  }
  if (any) place_ = Place::kBody;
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
    const uint8_t v = kBase64Value[c];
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

}  // namespace qv27
