// Encode then decode on the in-memory platform: random bytes under a random name, with
// a random layout, delimiter and date, beside another entry of a random name, the XX
// block file optionally handled as mail handles it. The headers must carry the name
// the encoder chose (the input's as typed, or the alias it names on standard error),
// and the decoder must take it: the rebuilt file has that name and equals the input,
// byte for byte, with the input's date. A name that is no DOS name travels in the
// file's record too: the rebuilt file takes that name when it is safe (else the alias,
// with a line on standard error), and the input's time and bits.
// Before it is decoded, the XX block file takes up to R + 2 damages chosen by the damage
// bytes (R, the recovery blocks, from the handling byte; tests/support/block_damage.h):
// whole blocks, lines and characters lost or changed, recovery blocks of another version
// of the file or of zeros. A decode that exits 0 must have written the exact bytes, one
// that fails must leave nothing, and one whose genuine recovery blocks can mend the loss
// must rebuild the file.
//
// Input: [columns][rows][delimiter][handling][date hi][date lo][name length]
// [other's length][damage length], the name's bytes (DATA.BIN when none), the other
// entry's name (no other entry when none), the damage bytes, then the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/short_name.h"
#include "core/state.h"
#include "format/record.h"
#include "format/safe_name.h"
#include "platform/fake_platform.h"
#include "support/block_damage.h"
#include "support/fuzz_util.h"

namespace {

using qv27::FakePlatform;
using qv27::fuzz::Fail;

constexpr size_t kPrefix = 9;
constexpr size_t kLongestName = 31;
// Where the name field stands in the first header, after the 4-byte lead-in.
constexpr size_t kNameFieldAt = 4 + 39;
constexpr size_t kNameFieldLength = 12;

// A name a directory can hold (no '/' or NUL, not "." or ".."), and that is no
// temporary file of the program's.
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.rfind(".qv27-", 0) != 0;
}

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

// The XX block file an encode left on fake: the output's entry, or one whose name
// differs from it in case alone (the output's entry, replaced under its own name).
const qv27::FakeFile* BlockFile(const FakePlatform& fake, const std::string& xx_name) {
  auto xx = fake.files.find(xx_name);
  for (auto it = fake.files.begin(); xx == fake.files.end() && it != fake.files.end(); ++it) {
    if (qv27::UpperText(it->first) == qv27::UpperText(xx_name)) xx = it;
  }
  return xx == fake.files.end() ? nullptr : &xx->second;
}

// The choices of a damage, from the damage bytes: a byte each (two for a bound above
// 256), 0 once they run out.
class DamageBytes {
 public:
  DamageBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t operator()(uint32_t bound) {
    uint32_t value = Next();
    if (bound > 256) value = value << 8 | Next();
    return value % bound;
  }

 private:
  uint32_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  const uint8_t* data_;
  size_t size_, at_ = 0;
};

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
  const size_t name_length = data[6] % (kLongestName + 1);
  const size_t other_length = data[7] % (kLongestName + 1);
  const size_t damage_length = data[8];
  if (size < kPrefix + name_length + other_length + damage_length + 1) return 0;
  const char* text_at = reinterpret_cast<const char*>(data) + kPrefix;
  std::string name(text_at, name_length);
  const std::string other(text_at + name_length, other_length);
  if (name.empty()) name = "DATA.BIN";
  const uint8_t* damage_at = data + kPrefix + name_length + other_length;
  const size_t bytes_at = kPrefix + name_length + other_length + damage_length;
  const std::string bytes(reinterpret_cast<const char*>(data) + bytes_at, size - bytes_at);
  if (!IsEntryName(name) || (!other.empty() && !IsEntryName(other))) return 0;
  // A '\\' or ':' in the word ends a drive or directory part: such a name cannot be
  // typed (and the checks take a '\\' in a name for a directory part).
  if ((name + other).find_first_of("\\:") != std::string::npos) return 0;
  // Two entries that differ only in case: which one is read is the lookup's affair.
  if (qv27::UpperText(other) == qv27::UpperText(name)) return 0;

  std::vector<std::string> words = {"E", name, columns, rows};
  if (delimiter != 0) words.push_back("AD" + std::to_string(delimiter));
  const int recovery = how / 4 % 10;
  if (recovery != 0) words.push_back("R" + std::to_string(recovery));
  // The time and bits a record carries, from the date bytes.
  const int64_t seconds = static_cast<int64_t>(day_word) * 86421 - 40000000;
  const uint32_t nanoseconds = day_word * 15259U;
  const auto mode = static_cast<uint16_t>(day_word & 0777);
  const auto prepare = [&](FakePlatform& enc, const std::string& content) {
    enc.words = words;
    enc.AddFile(name, content, stamp);
    enc.files[name].seconds = seconds;
    enc.files[name].nanoseconds = nanoseconds;
    enc.files[name].mode = mode;
    if (!other.empty()) enc.AddFile(other, "other");
    enc.keys = {'Y'};  // the XX block file may replace the other entry
  };
  FakePlatform enc;
  prepare(enc, bytes);
  int code = qv27::RunInProcess(enc);
  qv27::fuzz::CheckNothingLeft(enc);
  qv27::fuzz::CheckUnchanged(enc, name, bytes, stamp);
  if (code == 5) {
    // Only a file that 99 blocks of this layout cannot carry is refused.
    if (bytes.size() <= size_t{99} * qv27::State.BlockBytes) Fail("error 5 for %zu bytes", size);
    return 0;
  }
  // The block file's name is the input's own: error 8 after the answer Y.
  const std::string carried = qv27::State.SourceName;
  const std::string xx_name = qv27::State.OutputName;
  if (code == 8 && (xx_name == carried || qv27::UpperText(xx_name) == qv27::UpperText(name))) {
    return 0;
  }
  if (code != 0) Fail("encode of \"%s\" ended with %d", name.c_str(), code);
  const qv27::FakeFile* xx = BlockFile(enc, xx_name);
  if (xx == nullptr) Fail("no %s", xx_name.c_str());

  // The header carries the chosen name right-aligned in its "-" fill, and the fill
  // cannot swallow any of it.
  if (carried.empty() || carried.size() > kNameFieldLength || carried[0] == '-') {
    Fail("\"%s\" carried as \"%s\"", name.c_str(), carried.c_str());
  }
  const std::string field = xx->data.substr(kNameFieldAt, kNameFieldLength);
  if (field != std::string(kNameFieldLength - carried.size(), '-') + carried) {
    Fail("the name field \"%s\" does not carry \"%s\"", field.c_str(), carried.c_str());
  }
  // A name carried otherwise than as typed is named on standard error.
  if (carried != qv27::UpperText(name) &&
      enc.errors.find(" is carried as " + carried + "\n") == std::string::npos) {
    Fail("\"%s\" carried as %s without a word", name.c_str(), carried.c_str());
  }

  // Another version of the file, encoded only when a damage asks for its recovery
  // blocks: the same name, size, date and layout, one byte edited.
  DamageBytes choose(damage_at, damage_length);
  std::string edited;
  const auto foreign = [&]() {
    edited = bytes;
    edited[choose(static_cast<uint32_t>(edited.size()))] ^= 0x20;
    FakePlatform again;
    prepare(again, edited);
    if (qv27::RunInProcess(again) != 0) Fail("the other version's encode failed");
    const qv27::FakeFile* version = BlockFile(again, xx_name);
    if (version == nullptr) Fail("no %s for the other version", xx_name.c_str());
    return version->data;
  };
  const qv27::test_support::DamagedText damaged = qv27::test_support::DamageBlocks(
      xx->data, recovery, foreign, [&choose](uint32_t bound) { return choose(bound); });

  // An alias with the extension XX names its block file after itself: that one is
  // decoded under another name, as it must be.
  const std::string in_name = xx_name == carried ? "BLOCKS.TXT" : xx_name;
  FakePlatform dec;
  dec.words = {"D", in_name};
  const std::string text = Handle(damaged.text, how);
  dec.AddFile(in_name, text);
  code = qv27::RunInProcess(dec);
  if (!qv27::fuzz::IsNumberedExit(code)) Fail("decode ended with %d", code);
  // The record names the file when its own name is safe; else the alias stays, said. It
  // is written (first, after the leading empty lines) when the header cannot give the
  // file back as it is: its name differs from the one carried, it has an execute bit,
  // or recovery blocks are written.
  const bool recorded = xx->data.compare(5, 6, "QV27F1") == 0;
  if (recorded != (name != carried || (mode & 0111) != 0 || recovery != 0)) {
    Fail("a record for \"%s\" is %s", name.c_str(), recorded ? "there" : "missing");
  }
  const bool own_name = recorded && qv27::IsSafeName(name);
  const std::string rebuilt = own_name ? name : carried;
  qv27::fuzz::CheckNothingLeft(dec, rebuilt);
  qv27::fuzz::CheckUnchanged(dec, in_name, text, 0);
  std::map<std::string, std::string> written;
  for (const auto& [entry, file] : dec.files) {
    if (entry != in_name) written[entry] = file.data;
  }
  const std::string verdict =
      qv27::test_support::DecodeVerdict(damaged, bytes, edited, code, written);
  if (!verdict.empty()) {
    Fail("%s (handling %d)\n%s", verdict.c_str(), how % 4, damaged.description.c_str());
  }
  if (code != 0) return 0;
  if (damaged.lost_data != 0 &&
      dec.console.find(" REBUILT FROM RECOVERY BLOCKS") == std::string::npos) {
    Fail("%d lost blocks rebuilt without a word", damaged.lost_data);
  }
  // With every record block and header as written, the name, time and bits are the
  // record's.
  if (damaged.record_touched || damaged.header_changed) return 0;
  const bool said =
      dec.errors.find("qv27: the name in the record cannot be used here") != std::string::npos;
  if (said != (recorded && !own_name)) Fail("the alias line for \"%s\" is wrong", name.c_str());
  auto out = dec.files.find(rebuilt);
  if (out == dec.files.end()) Fail("no %s rebuilt", rebuilt.c_str());
  if (written.size() != 1) Fail("the decode made another file than %s", rebuilt.c_str());
  if (recorded) {
    if (out->second.seconds != seconds || out->second.nanoseconds != nanoseconds) {
      Fail("rebuilt file has another time");
    }
    if (out->second.mode != (mode & ~dec.umask)) Fail("rebuilt file has other bits");
  } else if (out->second.stamp != (stamp & 0xFFFF0000u)) {
    Fail("rebuilt file has another date");
  }
  return 0;
}
