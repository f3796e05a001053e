// Encode then decode on the in-memory platform: random bytes with a random layout,
// delimiter and date, the XX block file optionally handled as mail handles it. The
// rebuilt file must equal the input, byte for byte, with the input's date.
//
// Input: [columns][rows][delimiter][handling][date hi][date lo] then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/state.h"
#include "platform/fake_platform.h"
#include "support/fuzz_util.h"

namespace {

using qv27::FakePlatform;
using qv27::fuzz::Fail;

constexpr size_t kPrefix = 6;

std::string EveryLine(const std::string& text, const std::string& prefix) {
  std::string out = prefix;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\n' && i + 1 < text.size()) out += prefix;
  }
  return out;
}

std::string WithoutCr(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// How the XX block file travels before it is decoded.
std::string Handle(const std::string& xx, uint8_t how) {
  switch (how % 4) {
    case 1:
      return WithoutCr(xx);
    case 2:
      return EveryLine(xx, "> ");
    case 3:
      return "From: someone\r\nSubject: the file\r\n\r\nHere it is:\r\n" + xx +
             "-- \r\nsignature * QV27 ***\r\n";
    default:
      return xx;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size <= kPrefix) return 0;
  const std::string columns = std::to_string(60 + data[0] % 41);
  const std::string rows = std::to_string(10 + data[1] % 191);
  const int delimiter = data[2] % 10;
  const uint8_t how = data[3];
  const unsigned day_word = (data[4] << 8) | data[5];
  const int year = 1980 + day_word % 100, month = 1 + day_word / 100 % 12,
            day = 1 + day_word / 1200 % 28;
  const uint32_t stamp =
      (static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day) << 16) | 0x6000;
  const std::string bytes(reinterpret_cast<const char*>(data) + kPrefix, size - kPrefix);

  FakePlatform enc;
  enc.words = {"E", "DATA.BIN", columns, rows};
  if (delimiter != 0) enc.words.push_back("AD" + std::to_string(delimiter));
  enc.AddFile("DATA.BIN", bytes, stamp);
  int code = qv27::RunInProcess(enc);
  qv27::fuzz::CheckNothingLeft(enc);
  qv27::fuzz::CheckUnchanged(enc, "DATA.BIN", bytes, stamp);
  if (code == 5) {
    // Only a file that 99 blocks of this layout cannot carry is refused.
    if (bytes.size() <= size_t{99} * qv27::State.BlockBytes) Fail("error 5 for %zu bytes", size);
    return 0;
  }
  if (code != 0) Fail("encode ended with %d", code);
  auto xx = enc.files.find("DATA.XX");
  if (xx == enc.files.end()) Fail("no DATA.XX");

  FakePlatform dec;
  dec.words = {"D", "DATA.XX"};
  const std::string text = Handle(xx->second.data, how);
  dec.AddFile("DATA.XX", text);
  code = qv27::RunInProcess(dec);
  if (code != 0) Fail("decode ended with %d (handling %d)", code, how % 4);
  qv27::fuzz::CheckNothingLeft(dec);
  qv27::fuzz::CheckUnchanged(dec, "DATA.XX", text, 0);
  auto out = dec.files.find("DATA.BIN");
  if (out == dec.files.end()) Fail("no DATA.BIN rebuilt");
  if (out->second.data != bytes) Fail("rebuilt file differs from the input");
  if (out->second.stamp != (stamp & 0xFFFF0000u)) Fail("rebuilt file has another date");
  return 0;
}
