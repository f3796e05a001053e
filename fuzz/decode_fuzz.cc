// The whole decode run on the in-memory platform, the input being the XX block file,
// or, split at a separator, the messages of a folder or files named one word each.
// Every run must end through one of the program's numbered exits, leave the input as
// it was, and leave no temporary file; a run that ends with 0 and rebuilt a file must
// have produced exactly the size and the block checksums that the headers state (of
// the blocks with a header, when recovery blocks rebuilt some). No file may take a name
// the safe-name rule refuses, and no name be shown with a character it refuses. A
// text of several files (and copies of blocks) leaves at most as many files as its
// closing line counts rebuilt.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/kernels.h"
#include "core/state.h"
#include "format/crc.h"
#include "format/record.h"
#include "format/safe_name.h"
#include "platform/fake_platform.h"
#include "shell/driver.h"
#include "support/fuzz_util.h"

namespace {

using qv27::FakePlatform;
using qv27::State;
using qv27::fuzz::Fail;

constexpr uint32_t kInputStamp = 0x2A5B6000;  // 27 Feb 2001, 12:00

// A file whose blocks were rebuilt from recovery blocks: every block but the last
// whose header was found has its header's checksum (the last one's covers fill bytes
// the file does not hold).
void CheckFileFromRecovery(const std::string& out) {
  const qv27::DecodedFile& file = qv27::LastDecoderState().file;
  const size_t payload = State.BlockChars / 4 * 3;
  for (uint32_t n = 1; n < file.largest_total; ++n) {
    if (file.copy_count[n] == 0) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(out.data()) + (n - 1) * payload;
    if (qv27::CrcUpdate(0, bytes, payload) != file.header_crc[n]) {
      Fail("rebuilt block %u without its header's checksum", n);
    }
  }
}

// The rebuilt file against the headers' size and checksums.
void CheckRebuiltFile(const std::string& out, bool from_recovery) {
  if (static_cast<int64_t>(out.size()) != State.DataSize) {
    Fail("rebuilt %zu bytes, the headers state %d", out.size(), State.DataSize);
  }
  if (from_recovery) {
    CheckFileFromRecovery(out);
    return;
  }
  const qv27::DecodedFile& file = qv27::LastDecoderState().file;
  const size_t payload = State.BlockChars / 4 * 3;
  const uint32_t blocks = file.headers_found;
  for (uint32_t n = 1; n <= blocks; ++n) {
    size_t start = (n - 1) * payload;
    if (start >= out.size()) Fail("block %u lies past the end of the file", n);
    std::string bytes = out.substr(start, payload);
    if (n == blocks) {
      // The last block's checksum also covers the fill bytes of its last group,
      // which the decoder left in RawBuffer behind the file's end.
      size_t fill = (3 - bytes.size() % 3) % 3;
      if (State.RawPos < file.pass_bytes || State.RawPos - file.pass_bytes != fill) {
        Fail("last block: %zu fill bytes expected, RawBuffer holds %d", fill,
             State.RawPos - file.pass_bytes);
      }
      bytes.append(reinterpret_cast<const char*>(State.RawBuffer.data()) + file.pass_bytes, fill);
    }
    uint16_t crc = qv27::CrcUpdate(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (crc != file.header_crc[n]) {
      Fail("block %u: checksum %u, header states %u", n, crc, file.header_crc[n]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  FakePlatform fake;
  const qv27::fuzz::Inputs inputs = qv27::fuzz::PlaceInputs(fake, input, kInputStamp);
  const size_t given = inputs.size();
  // No key at all: a prompt is answered N. On a terminal the numbered errors stay off
  // standard error, so that any line there is a fault.
  fake.output_terminal = true;
  const int code = qv27::RunInProcess(fake);

  // No platform call fails here, so the codes 100 to 102 would mean that the decoder
  // read or positioned outside its input.
  if (!qv27::fuzz::IsNumberedExit(code)) Fail("exit code %d", code);
  if (!qv27::fuzz::WithoutRecordNameLines(fake.errors).empty()) {
    Fail("standard error written: %s", fake.errors.c_str());
  }
  // No file takes a name the rule refuses, and none is shown raw.
  qv27::fuzz::CheckNamesSafe(fake, inputs);
  qv27::fuzz::CheckShownText(fake.console, "the console");
  qv27::fuzz::CheckShownText(fake.errors, "standard error");
  const size_t closing = fake.console.rfind(" FILES REBUILT = ");
  if (closing != std::string::npos) {
    const unsigned long count = std::strtoul(fake.console.c_str() + closing + 17, nullptr, 10);
    qv27::fuzz::CheckNothingLeft(fake);
    qv27::fuzz::CheckInputsUnchanged(fake, inputs, kInputStamp);
    if (fake.files.size() - given > count)
      Fail("%zu files for %lu rebuilt", fake.files.size(), count);
    if (code == 0 && count == 0 && fake.files.size() != given) Fail("exit 0 left files unnamed");
    return 0;
  }
  const bool rebuilt = code == 0 && State.OutputComplete;
  qv27::fuzz::CheckNothingLeft(fake, rebuilt ? State.OutputName : "");
  qv27::fuzz::CheckInputsUnchanged(fake, inputs, kInputStamp);

  if (rebuilt) {
    auto it = fake.files.find(State.OutputName);
    if (it == fake.files.end()) Fail("exit 0 but no file %s", State.OutputName.c_str());
    if (fake.files.size() != given + 1) Fail("%zu files after the run", fake.files.size());
    if (const std::optional<qv27::FileRecord>& record = State.OutputRecord) {
      // A record gives its time, and its name only when that is safe.
      if (it->second.seconds != record->seconds || it->second.nanoseconds != record->nanoseconds) {
        Fail("rebuilt file without the record's time");
      }
      if (State.OutputName == record->name && !qv27::IsSafeName(record->name)) {
        Fail("rebuilt file under the unsafe name of its record");
      }
    } else if (it->second.stamp != State.FileStamp) {
      Fail("rebuilt file without the headers' date");
    }
    if (qv27::LastDecoderState().file.output_joined) {
      // Joined from parts: the whole size and CRC-32 of the parts' records.
      const std::string& out = it->second.data;
      if (!State.OutputRecord || out.size() != State.OutputRecord->whole_size ||
          qv27::Crc32Update(0, reinterpret_cast<const uint8_t*>(out.data()), out.size()) !=
              State.OutputRecord->whole_crc) {
        Fail("joined file without the size and CRC-32 of its parts' records");
      }
    } else {
      CheckRebuiltFile(it->second.data,
                       fake.console.find(" REBUILT FROM RECOVERY BLOCKS") != std::string::npos);
    }
  } else if (fake.files.size() != given) {
    Fail("exit %d left %zu files", code, fake.files.size());
  }
  return 0;
}
