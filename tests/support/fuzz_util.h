// What every fuzzed run of the program must leave behind, shared by the targets.
#ifndef QV27_TESTS_SUPPORT_FUZZ_UTIL_H_
#define QV27_TESTS_SUPPORT_FUZZ_UTIL_H_

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/safe_name.h"
#include "platform/fake_platform.h"
#include "support/in_process.h"

namespace qv27::fuzz {

// Reports a broken promise and stops, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("qv27 fuzz check failed: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

// A fuzz input holding this is split there into several texts, read as one decode of
// many inputs; one without it is the single text IN.XX.
inline constexpr std::string_view kTextSeparator = "\x1E\x1E";
// The folder the pieces are the messages of, and a later word that names nothing.
inline constexpr std::string_view kInputFolder = "box";
inline constexpr std::string_view kMissingInput = "gone.eml";

// Standard error without the lines that a decode writes there whatever standard output
// is (a fuzzed record may hold any name and any field): that a record's name was not
// taken, that a record was refused, that its time was outside the range, that the
// decoded file failed its record's CRC-32, that a rebuild could not be checked, why a
// name may not be used, a table's limit, a split message left out, an answer of N
// that nobody typed.
inline std::string WithoutRecordNameLines(const std::string& errors) {
  static const std::string kLines[] = {
      "qv27: the name in the record cannot be used here; written as ",
      "qv27: the record of ",
      "qv27: the time of ",
      "qv27: the whole-file check failed: ",
      "qv27: the rebuild of ",
      // A name from the text that may not be used, and why (error 7).
      "qv27: the name ",
      // A table's limit (error 10), and a split message left out for its own.
      "qv27: more than ",
      "qv27: the split message ",
  };
  // A word of the fuzzed command line that names nothing (see PlaceInputs).
  static const std::string kMissingWord =
      "qv27: " + std::string(kMissingInput) + " names no file; not read\n";
  std::string rest;
  for (size_t at = 0; at < errors.size();) {
    size_t end = errors.find('\n', at);
    end = end == std::string::npos ? errors.size() : end + 1;
    // An answer of N that nobody typed is said too, after the output's name.
    const std::string_view line = std::string_view(errors).substr(at, end - at);
    const bool known = line == kMissingWord ||
                       std::any_of(std::begin(kLines), std::end(kLines),
                                   [&](const auto& known_line) {
                                     return errors.compare(at, known_line.size(), known_line) == 0;
                                   }) ||
                       line.find(" exists; not overwritten (") != std::string_view::npos;
    if (!known) rest += errors.substr(at, end - at);
    at = end;
  }
  return rest;
}

// The codes of ReportError and the clean-up (0 to 24).
inline bool IsNumberedExit(int code) { return code >= 0 && code <= 24; }

// No temporary output and no open handle survive a run, whatever its end. A rebuilt
// file may itself carry a name like the in-memory platform's temporary names.
inline void CheckNothingLeft(const FakePlatform& fake, const std::string& rebuilt = "") {
  const std::string inputs = std::string(kInputFolder) + "/";
  for (const auto& [name, file] : fake.files) {
    if (name.rfind(inputs, 0) == 0) continue;  // the messages of PlaceInputs
    if (name.rfind(".qv27-", 0) == 0 && name != rebuilt) {
      Fail("temporary file %s left behind", name.c_str());
    }
    // Every file lies in the current directory.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos) {
      Fail("a file named \"%s\"", name.c_str());
    }
  }
  if (fake.open_handles() != 0) Fail("%d file handles left open", fake.open_handles());
}

// Every file a run left has a name the safe-name rule allows, but the input's own.
inline void CheckNamesSafe(const FakePlatform& fake, const std::string& input) {
  for (const auto& [name, file] : fake.files) {
    if (name != input && !IsSafeName(name)) Fail("a file named \"%s\"", ShownName(name).c_str());
  }
}

// text (what the run wrote to the console or to standard error) holds no character the
// safe-name rule refuses inside a name, CR, LF, '/' and '\' aside (messages and paths
// hold them): every name in it was shown escaped. Each character is tried alone
// between two letters.
inline void CheckShownText(const std::string& text, const char* where) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t count = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string c = text.substr(i, count);
    if (c.find_first_of("\r\n/\\") == std::string::npos && !IsSafeName("a" + c + "a")) {
      Fail("%s shows %s at %zu", where, ShownName(c).c_str(), i);
    }
    i += count;
  }
}

// The file a run was given is still there, byte for byte, with its attributes.
inline void CheckUnchanged(const FakePlatform& fake, const std::string& name,
                           const std::string& data, uint32_t stamp) {
  auto it = fake.files.find(name);
  if (it == fake.files.end()) Fail("%s was removed", name.c_str());
  if (it->second.data != data) Fail("%s was changed", name.c_str());
  if (it->second.stamp != stamp || it->second.read_only) {
    Fail("%s lost its date or attribute", name.c_str());
  }
}

// The files a run is given, each by its name.
using Inputs = std::vector<std::pair<std::string, std::string>>;

// Gives text to fake as the run's input, with its words. Without a separator it is
// IN.XX; else each piece is a message of the folder box (box/1, box/2, ... in number
// order), and the words name the folder, or, when text starts with the separator, each
// message in turn and then a file that is not there.
inline Inputs PlaceInputs(FakePlatform& fake, const std::string& text, uint32_t stamp) {
  Inputs inputs;
  if (text.find(kTextSeparator) == std::string::npos) {
    inputs.emplace_back("IN.XX", text);
  } else {
    for (size_t at = 0;;) {
      const size_t end = std::min(text.find(kTextSeparator, at), text.size());
      inputs.emplace_back(std::string(kInputFolder) + "/" + std::to_string(inputs.size() + 1),
                          text.substr(at, end - at));
      if (end == text.size()) break;
      at = end + kTextSeparator.size();
    }
  }
  fake.words = {"D"};
  const bool by_words = text.rfind(kTextSeparator, 0) == 0;
  if (by_words) inputs.erase(inputs.begin());  // the empty piece before the separator
  for (const auto& [name, data] : inputs) {
    fake.AddFile(name, data, stamp);
    if (by_words || inputs.size() == 1) fake.words.push_back(name);
  }
  if (by_words) fake.words.emplace_back(kMissingInput);
  if (fake.words.size() == 1) fake.words.emplace_back(kInputFolder);
  return inputs;
}

// Every input is still there, byte for byte, with its attributes.
inline void CheckInputsUnchanged(const FakePlatform& fake, const Inputs& inputs, uint32_t stamp) {
  for (const auto& [name, data] : inputs) CheckUnchanged(fake, name, data, stamp);
}

// Every file a run left has a name the safe-name rule allows, but the inputs.
inline void CheckNamesSafe(const FakePlatform& fake, const Inputs& inputs) {
  for (const auto& entry : fake.files) {
    const std::string& name = entry.first;
    const bool input =
        std::any_of(inputs.begin(), inputs.end(), [&](const auto& in) { return in.first == name; });
    if (!input && !IsSafeName(name)) Fail("a file named \"%s\"", ShownName(name).c_str());
  }
}

}  // namespace qv27::fuzz

#endif  // QV27_TESTS_SUPPORT_FUZZ_UTIL_H_
