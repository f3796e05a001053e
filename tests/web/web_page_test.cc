// The page in headless Chromium (tests/web/drive_page.js, through puppeteer-core) gives
// the program's own bytes: the files an mbox holds, rebuilt and downloaded under their
// names; the block files of three encodes, byte for byte those of `qv27 E` for the same
// file, name and date; a damaged block's error 21 with nothing offered. The page is
// opened from its folder and from a local server, and asks nothing of any other place.
// The kernel forms of the WebAssembly build answer alike under node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace qv27::test_support {
namespace {

// Why the page's tests cannot run here, or empty when they can.
std::string WhyNotHere() {
  const std::string reason = QV27_WEB_SKIP;
  if (!reason.empty()) return reason;
  if (!FileExists(std::string(QV27_SOURCE_DIR) + "/tests/web/node_modules/puppeteer-core")) {
    return "puppeteer-core is not installed: npm ci --prefix tests/web";
  }
  const char* chromium = std::getenv("QV27_CHROMIUM");
  if (chromium == nullptr &&
      RunShell("command -v chromium || command -v chromium-browser || command -v google-chrome")
              .status != 0) {
    return "no Chromium on the PATH (apt-get install chromium, or set QV27_CHROMIUM)";
  }
  return "";
}

#define SKIP_WHERE_THE_PAGE_CANNOT_RUN()   \
  do {                                     \
    const std::string why = WhyNotHere();  \
    if (!why.empty()) GTEST_SKIP() << why; \
  } while (false)

// Runs the program and the page in one zone, for the date of an encode.
void UseUtc() {
  setenv("TZ", "UTC", 1);
  tzset();
}

// What the page shows of a console: lines ended by LF, a CR alone going back to the
// line's start, as a terminal shows it.
std::string Shown(const std::string& console) {
  std::string shown, line;
  for (size_t i = 0; i <= console.size(); ++i) {
    if (i == console.size() ||
        (console[i] == '\r' && i + 1 < console.size() && console[i + 1] == '\n')) {
      shown += line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1);
      if (i < console.size()) shown += '\n';
      line.clear();
      ++i;
    } else {
      line += console[i];
    }
  }
  return shown;
}

struct PageRun {
  std::map<std::string, std::string> files;  // the downloads by name
  std::string console, errors;
  int code = -1;
};

// The files in dir, but those listed.
std::map<std::string, std::string> FilesIn(const std::string& dir,
                                           const std::vector<std::string>& but) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(dir)) {
    if (std::find(but.begin(), but.end(), name) == but.end()) {
      files[name] = ReadFile(dir + "/" + name);
    }
  }
  return files;
}

// The same names with the same bytes (the bytes not printed: they are long).
void ExpectSameFiles(const std::map<std::string, std::string>& got,
                     const std::map<std::string, std::string>& want) {
  std::string got_names, want_names;
  for (const auto& entry : got) got_names += entry.first + " ";
  for (const auto& entry : want) want_names += entry.first + " ";
  EXPECT_EQ(got_names, want_names);
  for (const auto& [name, bytes] : want) {
    const auto it = got.find(name);
    if (it != got.end()) {
      EXPECT_TRUE(it->second == bytes) << name << " differs";
    }
  }
}

// A job of the driver's plan, as JSON.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Runs the driver on the jobs (JSON objects) with the page opened from its folder or
// served; each run's results, in order. No request may leave the page's own place.
std::vector<PageRun> RunPage(const ScratchDir& dir, const std::vector<std::string>& jobs,
                             bool served) {
  const std::string out = dir / (served ? "served" : "folder");
  std::string plan = "{\"page\": " + Quoted(std::string(QV27_BUILD_DIR) + "/web") +
                     ", \"serve\": " + (served ? "true" : "false") + ", \"out\": " + Quoted(out) +
                     ", \"jobs\": [";
  for (size_t i = 0; i < jobs.size(); ++i) plan += (i ? ", " : "") + jobs[i];
  plan += "]}";
  WriteFile(dir / "plan.json", plan);
  const ShellResult driven =
      RunShell(ShellQuote(QV27_NODE_PROGRAM) + " " +
               ShellQuote(std::string(QV27_SOURCE_DIR) + "/tests/web/drive_page.js") + " " +
               ShellQuote(dir / "plan.json") + " 2>&1");
  EXPECT_EQ(driven.status, 0) << driven.output;
  EXPECT_EQ(ReadFile(out + "/requests.txt"), "") << "requests beyond the page's own place";
  EXPECT_EQ(ReadFile(out + "/policy.txt"), "connect-src");
  // The page's own four files at least: the requests are seen.
  EXPECT_GE(std::atoi(ReadFile(out + "/own-requests.txt").c_str()), 4);
  EXPECT_EQ(ReadFile(out + "/problems.txt"), "");
  std::vector<PageRun> runs;
  for (int n = 1; FileExists(out + "/" + std::to_string(n) + "/code.txt"); ++n) {
    const std::string run_dir = out + "/" + std::to_string(n);
    PageRun run;
    if (FileExists(run_dir + "/files")) run.files = FilesIn(run_dir + "/files", {});
    run.console = ReadFile(run_dir + "/console.txt");
    run.errors = ReadFile(run_dir + "/errors.txt");
    run.code = std::atoi(ReadFile(run_dir + "/code.txt").c_str());
    runs.push_back(run);
  }
  return runs;
}

// The body of a mail sent quoted-printable: lines of at most 76 characters, '='
// written as =3D.
std::string QuotedPrintable(const std::string& text) {
  std::string out, line;
  for (char c : text) {
    if (c == '\n') {
      out += line + "\n";
      line.clear();
      continue;
    }
    const std::string piece = c == '=' ? "=3D" : c == '\r' ? "" : std::string(1, c);
    if (line.size() + piece.size() > 75) {
      out += line + "=\n";
      line.clear();
    }
    line += piece;
  }
  return out + line;
}

std::string Mail(const std::string& subject, const std::string& body, bool quoted = false) {
  return "From sender@example.org Thu Dec 24 08:00:00 2026\nFrom: sender@example.org\n"
         "Subject: " +
         subject + "\nMIME-Version: 1.0\nContent-Type: text/plain\n" +
         (quoted ? "Content-Transfer-Encoding: quoted-printable\n\n" + QuotedPrintable(body)
                 : "\n" + body) +
         "\n";
}

// An encode by the program itself, in a directory of its own.
std::string NativeEncode(const ScratchDir& dir, const std::string& name, const std::string& data,
                         const std::vector<std::string>& options, const std::string& made) {
  const std::string sub = dir / ("native-" + name);
  RunShell("mkdir -p " + ShellQuote(sub));
  WriteFile(sub + "/" + name, data);
  SetLocalMtime(sub + "/" + name, 2026, 12, 24, 8, 30, 12);
  std::vector<std::string> args = {"E", name};
  args.insert(args.end(), options.begin(), options.end());
  const RunResult r = RunQv27(sub, args);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return ReadFile(sub + "/" + made);
}

// The blocks of a block file, each from its header line on.
std::vector<std::string> Blocks(const std::string& xx, const std::string& ident = "*QV2701") {
  std::vector<std::string> blocks;
  for (size_t at = xx.find(ident); at != std::string::npos;) {
    const size_t next = xx.find(ident, at + 1);
    blocks.push_back(xx.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return blocks;
}

// A block with one data character changed, which its checksum catches.
std::string Damaged(std::string block) {
  const size_t at = block.find('\n', block.find('\n') + 1) + 5;
  block[at] = block[at] == 'A' ? 'B' : 'A';
  return block;
}

TEST(WebKernelForms, VectorFormsAnswerAsThePortableForms) {
  const std::string reason = QV27_WEB_SKIP;
  if (!reason.empty()) GTEST_SKIP() << reason;
  const ShellResult r = RunShell(
      ShellQuote(QV27_NODE_PROGRAM) + " " +
      ShellQuote(std::string(QV27_BUILD_DIR) + "/web-build/qv27_kernel_forms.js") + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("forms: simd128 against portable"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("same answers"), std::string::npos) << r.output;
}

TEST(WebPage, DecodesTheFilesOfAnMboxAsTheProgram) {
  SKIP_WHERE_THE_PAGE_CANNOT_RUN();
  UseUtc();
  ScratchDir dir;
  // A text file sent quoted-printable (its 100-column lines cut by soft breaks), a
  // file one of whose blocks arrived damaged and was sent again, and a file under a
  // long name that its record block carries.
  std::string notes;
  for (int i = 0; notes.size() < 20'000; ++i) notes += "line " + std::to_string(i) + " a=b\r\n";
  const std::string data = RandomBytes(12'000, 7);
  const std::string report = RandomBytes(5'000, 8);
  const std::string long_name = "quarterly-report-2026.pdf";
  const std::string notes_xx = NativeEncode(dir, "NOTES.TXT", notes, {"100", "40"}, "NOTES.XX");
  const std::string data_xx = NativeEncode(dir, "DATA.BIN", data, {"60", "20"}, "DATA.XX");
  const std::string report_xx = NativeEncode(dir, long_name, report, {}, "QUARTE~1.XX");
  std::vector<std::string> blocks = Blocks(data_xx);
  ASSERT_GE(blocks.size(), 3u);
  const std::string resent = blocks[1];
  blocks[1] = Damaged(blocks[1]);
  std::string first;
  for (const std::string& b : blocks) first += b;
  const std::string box = Mail("notes", notes_xx, true) + Mail("data", first) +
                          Mail("the long one", report_xx) + Mail("block 2 again", resent);
  const std::string native = dir / "native-decode";
  RunShell("mkdir -p " + ShellQuote(native));
  WriteFile(native + "/BOX.MBOX", box);
  const RunResult expected = RunQv27(native, {"D", "BOX.MBOX"});
  ASSERT_EQ(expected.exit_code, 0) << expected.out << expected.err;
  const auto rebuilt = FilesIn(native, {"BOX.MBOX"});
  ASSERT_EQ(rebuilt.size(), 3u);
  EXPECT_TRUE(rebuilt.at("NOTES.TXT") == notes);
  EXPECT_TRUE(rebuilt.at("DATA.BIN") == data);
  EXPECT_TRUE(rebuilt.at(long_name) == report);

  for (const bool served : {false, true}) {
    SCOPED_TRACE(served ? "served" : "from the folder");
    const auto runs =
        RunPage(dir, {"{\"decode\": [" + Quoted(native + "/BOX.MBOX") + "]}"}, served);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].code, 0) << runs[0].errors;
    ExpectSameFiles(runs[0].files, rebuilt);
    EXPECT_EQ(runs[0].console, Shown(expected.out));
    EXPECT_EQ(runs[0].errors, expected.err);
  }
}

TEST(WebPage, EncodesThreeFilesAsTheProgram) {
  SKIP_WHERE_THE_PAGE_CANNOT_RUN();
  UseUtc();
  ScratchDir dir;
  struct Case {
    std::string name;
    std::string data;
    std::string columns, rows, delimiter, recovery;
  };
  const std::vector<Case> cases = {
      {"HELLO.TXT", "hello from the page\r\n", "", "", "", ""},
      // A long name (its record block), another delimiter and recovery blocks.
      {"annual-report-2026.pdf", RandomBytes(30'000, 9), "60", "20", "AD3", "R2"},
      // Two parts, each a block file of its own.
      {"PARTS.BIN", RandomBytes(50'000, 10), "60", "10", "", ""},
  };
  std::vector<std::string> jobs;
  std::vector<std::map<std::string, std::string>> expected;
  std::vector<std::string> consoles;
  for (const Case& c : cases) {
    const std::string sub = dir / ("native-" + c.name);
    RunShell("mkdir -p " + ShellQuote(sub));
    WriteFile(sub + "/" + c.name, c.data);
    SetLocalMtime(sub + "/" + c.name, 2026, 12, 24, 8, 30, 12);
    std::vector<std::string> args = {"E", c.name};
    for (const std::string& word : {c.columns, c.rows, c.delimiter, c.recovery}) {
      if (!word.empty()) args.push_back(word);
    }
    const RunResult r = RunQv27(sub, args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    expected.push_back(FilesIn(sub, {c.name}));
    consoles.push_back(Shown(r.out));
    jobs.push_back("{\"encode\": " + Quoted(sub + "/" + c.name) +
                   ", \"columns\": " + Quoted(c.columns) + ", \"rows\": " + Quoted(c.rows) +
                   ", \"delimiter\": " + Quoted(c.delimiter) +
                   ", \"recovery\": " + Quoted(c.recovery) + "}");
  }
  ASSERT_EQ(expected[2].size(), 2u) << "two parts";
  const auto runs = RunPage(dir, jobs, false);
  ASSERT_EQ(runs.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(runs[i].code, 0) << runs[i].errors;
    ExpectSameFiles(runs[i].files, expected[i]);
    EXPECT_EQ(runs[i].console, consoles[i]);
  }
}

TEST(WebPage, DamagedBlockGivesError21AndNothingToDownload) {
  SKIP_WHERE_THE_PAGE_CANNOT_RUN();
  UseUtc();
  ScratchDir dir;
  std::vector<std::string> blocks =
      Blocks(NativeEncode(dir, "DATA.BIN", RandomBytes(9'000, 11), {"60", "20"}, "DATA.XX"));
  blocks[1] = Damaged(blocks[1]);
  std::string text;
  for (const std::string& b : blocks) text += b;
  // Alone, and in a text whose other file is rebuilt: that one alone is offered.
  const std::string hello = "hello from the page\r\n";
  const std::string hello_xx = NativeEncode(dir, "HELLO.TXT", hello, {}, "HELLO.XX");
  const std::string native = dir / "native-decode";
  RunShell("mkdir -p " + ShellQuote(native + "/both"));
  WriteFile(native + "/DAMAGED.XX", text);
  WriteFile(native + "/both/BOTH.TXT", hello_xx + text);
  const RunResult alone = RunQv27(native, {"D", "DAMAGED.XX"});
  ASSERT_EQ(alone.exit_code, 21) << alone.out << alone.err;
  ASSERT_NE(alone.err.find("qv27: "), std::string::npos) << alone.err;
  const RunResult both = RunQv27(native + "/both", {"D", "BOTH.TXT"});
  ASSERT_EQ(both.exit_code, 21) << both.out << both.err;
  ASSERT_EQ(ReadFile(native + "/both/HELLO.TXT"), hello);
  // Given as a file and pasted, then beside the other file.
  const auto runs = RunPage(dir,
                            {"{\"decode\": [" + Quoted(native + "/DAMAGED.XX") + "]}",
                             "{\"paste\": " + Quoted(native + "/DAMAGED.XX") + "}",
                             "{\"decode\": [" + Quoted(native + "/both/BOTH.TXT") + "]}"},
                            false);
  ASSERT_EQ(runs.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(runs[i].code, 21);
    EXPECT_TRUE(runs[i].files.empty());
    EXPECT_EQ(runs[i].errors, alone.err);
  }
  EXPECT_EQ(runs[0].console, Shown(alone.out));
  EXPECT_EQ(runs[2].code, 21);
  ExpectSameFiles(runs[2].files, {{"HELLO.TXT", hello}});
  EXPECT_EQ(runs[2].console, Shown(both.out));
  EXPECT_EQ(runs[2].errors, both.err);
}

}  // namespace
}  // namespace qv27::test_support
