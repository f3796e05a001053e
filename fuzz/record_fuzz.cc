// The record payload: any bytes are parsed without reading past them; a record that
// parses is written again and parses to the same fields, and a record of version 1 or
// 2 is written back byte for byte (its zero completion and unknown flag bits aside).
// The name rule runs on every name and never accepts a name that could leave the
// current directory.
//
// Input: the payload's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/record.h"
#include "format/safe_name.h"
#include "support/fuzz_util.h"

using qv27::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly size bytes, so that the sanitizer sees any read past them.
  const std::vector<uint8_t> payload(data, data + size);
  const auto record = qv27::ParseRecord(payload.data(), payload.size());
  if (!record) return 0;
  const std::vector<uint8_t> again = qv27::EncodeRecord(*record);
  const auto reparsed = qv27::ParseRecord(again.data(), again.size());
  if (!reparsed || !(*reparsed == *record)) Fail("a parsed record does not survive writing");
  const size_t length = 2 + ((static_cast<size_t>(payload[0]) << 8) | payload[1]);
  std::vector<uint8_t> known(payload.begin(), payload.begin() + static_cast<long>(length));
  known[3] &= qv27::kRecordPartFlag;  // the other flag bits are ignored
  if (payload[2] <= qv27::kRecordVersion &&
      !std::equal(known.begin(), known.end(), again.begin())) {
    Fail("a version 1 or 2 record is not written back as it was");
  }
  if (qv27::IsSafeName(record->name)) {
    const std::string& name = record->name;
    if (name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\n') != std::string::npos) {
      Fail("the name rule accepts a name that leaves the directory");
    }
  }
  return 0;
}
