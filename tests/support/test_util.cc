// The helpers that are the same on every system; test_util_posix.cc and
// test_util_win32.cc hold the rest.
#include "support/test_util.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace qv27::test_support {

std::filesystem::path PathOf(const std::string& utf8) {
  // The char8_t string makes the library read the bytes as UTF-8 on each system, whatever the
  // narrow encoding in use.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Read-only files and directories made by a test must not stop the removal.
  for (auto& entry : std::filesystem::recursive_directory_iterator(PathOf(path_), ec)) {
    // The bits are added before the loop's next step enters the directory, so one that a test
    // closed to its owner can be listed.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(PathOf(path_), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(PathOf(path_), ec);
}

// When popen fails, status stays -1 and the output empty. The output is read to its end before
// pclose, so a command that writes much does not block on a full pipe. The status is a wait
// status, not the exit code: on Linux, exit 1 reads as 256.
ShellResult RunShell(const std::string& command) {
  ShellResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  result.status = pclose(pipe);
  return result;
}

// A single quote cannot stand inside single quotes, so each one closes the word, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. An empty text gives '', still one word.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps CR LF pairs as they are on Windows, which comparisons of exact bytes need.
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void WriteSizedFile(const std::string& path, uint64_t size) {
  // resize_file needs an existing file; emptying it first also makes all bytes read as zero, with
  // nothing left of an older file.
  WriteFile(path, "");
  std::filesystem::resize_file(PathOf(path), size);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(PathOf(path), ec));
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(PathOf(dir))) {
    std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  // The directory iterator gives names in no set order; sorting makes lists comparable between
  // runs.
  std::sort(names.begin(), names.end());
  return names;
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime decide whether daylight saving time holds at that date.
  t.tm_isdst = -1;
  return mktime(&t);
}

namespace {

// The reason of error 22 from its report: the blocks missing when one total was
// found, else that the totals disagree.
std::string TotalsReason(const std::string& console) {
  const std::string totals_line = " BLOCK TOTAL FROM XX-HEADER = ";
  const size_t first = console.find(totals_line);
  const size_t missing = console.find("  MISSING BLOCKS ");
  if (first == std::string::npos || console.find(totals_line, first + 1) != std::string::npos ||
      missing == std::string::npos) {
    return "qv27: error 22: the block totals disagree\n";
  }
  // The + 2 skips the two leading blanks. "  MISSING BLOCKS 3" before a CR LF becomes "qv27:
  // MISSING BLOCKS 3".
  return "qv27: " + console.substr(missing + 2, console.find("\r\n", missing) - missing - 2) + "\n";
}

}  // namespace

std::string MirroredError(int code, const std::string& console) {
  if (code == 0) return "";
  if (code == 22) return TotalsReason(console);
  if (code == 23) return "qv27: error 23: blocks are duplicated or missing\n";
  std::string text = console;
  // Line ends at the very end go first, or the search below would take them for the empty line
  // before the message. "A\r\n\r\n  B\r\n\r\n" is cut to "A\r\n\r\n  B", and "  B" then gives
  // "qv27: B".
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
    text.resize(text.size() - 2);
  }
  const size_t gap = text.rfind("\r\n\r\n");
  text = gap == std::string::npos ? text : text.substr(gap + 4);
  std::string out;
  size_t start = 0;
  // A last line without CR LF sets end to the text's size, so start passes it by 2 and the loop
  // ends. Lines empty or all blanks give no output.
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) out += "qv27: " + line.substr(first) + "\n";
    start = end + 2;
  }
  return out;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  // The standard fixes the sequence of mt19937, so a seed gives the same bytes on every system,
  // and a shorter string is the start of a longer one.
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

}  // namespace qv27::test_support
