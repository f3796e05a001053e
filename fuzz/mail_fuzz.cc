// The mail decoder on any text, fed in pieces whose sizes the input chooses: the
// decoded text must not depend on the pieces, never be longer than the text, and,
// up to where a watching decoder stops, equal the text. Then the whole decode run on
// the in-memory platform, with the input as the XX block file (or split at a
// separator into a folder's messages or several files): a numbered exit, the inputs
// unchanged, no temporary file left, no file under a name the safe-name rule refuses
// and no name shown with a character it refuses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/state.h"
#include "platform/fake_platform.h"
#include "support/fuzz_util.h"
#include "support/mail_feed.h"
#include "text/mail_decoder.h"

namespace {

using qv27::MailDecoder;
using qv27::StringOutput;
using qv27::fuzz::Fail;

MailDecoder decoder;  // large enough to keep off the stack

std::string Decode(const std::string& text, uint8_t step) {
  StringOutput out;
  decoder.Reset();
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t at = 0; at < text.size();) {
    const size_t n = std::min<size_t>(step == 0 ? text.size() : step, text.size() - at);
    if (decoder.Feed(bytes + at, n, &out) != n) Fail("a decoding feed stopped short");
    at += n;
    step = static_cast<uint8_t>(step * 7 + 3);  // pieces of changing size
  }
  decoder.Finish(&out);
  return out.text;
}

size_t WatchedTo(const std::string& text, size_t step) {
  return qv27::WatchedTo(decoder, text, step);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t step = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string whole = Decode(text, 0);
  if (whole.size() > text.size()) Fail("decoded %zu bytes from %zu", whole.size(), text.size());
  if (Decode(text, step) != whole) Fail("pieces starting at %u bytes decode otherwise", step);
  const size_t stop = WatchedTo(text, 1 + step % 64);
  if (whole.compare(0, stop, text, 0, stop) != 0) Fail("text before %zu bytes changed", stop);
  if (WatchedTo(text, text.size() + 1) != stop) Fail("watching stops elsewhere in one piece");

  qv27::FakePlatform fake;
  const qv27::fuzz::Inputs inputs = qv27::fuzz::PlaceInputs(fake, text, 0);
  // On a terminal the numbered errors stay off standard error, so that any line there
  // is a fault.
  fake.output_terminal = true;
  const int code = qv27::RunInProcess(fake);
  if (!qv27::fuzz::IsNumberedExit(code)) Fail("exit code %d", code);
  if (!qv27::fuzz::WithoutRecordNameLines(fake.errors).empty()) {
    Fail("standard error written: %s", fake.errors.c_str());
  }
  // No file takes a name the rule refuses, and none is shown raw.
  qv27::fuzz::CheckNamesSafe(fake, inputs);
  qv27::fuzz::CheckShownText(fake.console, "the console");
  qv27::fuzz::CheckShownText(fake.errors, "standard error");
  // A text of several files names none of them in State at its end.
  const bool several = fake.console.find(" FILES REBUILT = ") != std::string::npos;
  const std::string rebuilt = code == 0 && !several ? qv27::State.OutputName : "";
  qv27::fuzz::CheckNothingLeft(fake, rebuilt);
  qv27::fuzz::CheckInputsUnchanged(fake, inputs, 0);
  return 0;
}
