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

#include "support/shared_fixtures.h"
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
  std::string level;  // the kernel table's
  int code = -1;
};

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
// served, its address ending in query; each run's results, in order. No request may
// leave the page's own place.
std::vector<PageRun> RunPage(const ScratchDir& dir, const std::vector<std::string>& jobs,
                             bool served, const std::string& query = "") {
  const std::string out = dir / (std::string(served ? "served" : "folder") + query);
  std::string plan = "{\"page\": " + Quoted(std::string(QV27_BUILD_DIR) + "/web") +
                     ", \"serve\": " + (served ? "true" : "false") + ", \"out\": " + Quoted(out) +
                     ", \"query\": " + Quoted(query) + ", \"jobs\": [";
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
    run.level = ReadFile(run_dir + "/level.txt");
    runs.push_back(run);
  }
  return runs;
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

// The mbox of three files decoded by the program: its console and stderr, and the
// files it rebuilt.
struct NativeDecode {
  RunResult run;
  std::map<std::string, std::string> rebuilt;
  std::string box;  // the mbox's path
};
NativeDecode DecodeMboxOfThree(const ScratchDir& dir) {
  const MboxOfThree m = MakeMboxOfThree(dir);
  NativeDecode d;
  const std::string native = dir / "native-decode";
  RunShell("mkdir -p " + ShellQuote(native));
  d.box = native + "/BOX.MBOX";
  WriteFile(d.box, m.box);
  d.run = RunQv27(native, {"D", "BOX.MBOX"});
  EXPECT_EQ(d.run.exit_code, 0) << d.run.out << d.run.err;
  d.rebuilt = FilesIn(native, {"BOX.MBOX"});
  EXPECT_EQ(d.rebuilt, m.files);
  return d;
}

// The module for browsers without WebAssembly's vectors must hold none: one would
// refuse to compile there. Read with binaryen's disassembler (emscripten's own).
TEST(WebKernelForms, ThePortableModuleHoldsNoVectorInstruction) {
  const std::string reason = QV27_WEB_SKIP;
  if (!reason.empty()) GTEST_SKIP() << reason;
  if (RunShell("command -v wasm-dis").status != 0) GTEST_SKIP() << "no wasm-dis (binaryen)";
  const std::string modules = std::string(QV27_BUILD_DIR) + "/web-build/qv27_core_";
  const std::string count = " | grep -c -E 'v128|i8x16|i16x8|i32x4|i64x2|f32x4|f64x2'";
  EXPECT_EQ(RunShell("wasm-dis " + ShellQuote(modules + "portable.wasm") + count).output, "0\n");
  EXPECT_NE(RunShell("wasm-dis " + ShellQuote(modules + "simd128.wasm") + count).output, "0\n");
}

TEST(WebPage, DecodesTheFilesOfAnMboxAsTheProgram) {
  SKIP_WHERE_THE_PAGE_CANNOT_RUN();
  UseUtc();
  ScratchDir dir;
  const NativeDecode expected = DecodeMboxOfThree(dir);
  for (const bool served : {false, true}) {
    SCOPED_TRACE(served ? "served" : "from the folder");
    const auto runs = RunPage(dir, {"{\"decode\": [" + Quoted(expected.box) + "]}"}, served);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].code, 0) << runs[0].errors;
    EXPECT_EQ(runs[0].level, "simd128");
    ExpectSameFiles(runs[0].files, expected.rebuilt);
    EXPECT_EQ(runs[0].console, Shown(expected.run.out));
    EXPECT_EQ(runs[0].errors, expected.run.err);
  }
}

// The driver's job for an encode of the case.
std::string EncodeJob(const std::string& path, const EncodeCase& c) {
  return "{\"encode\": " + Quoted(path) + ", \"columns\": " + Quoted(c.columns) +
         ", \"rows\": " + Quoted(c.rows) + ", \"delimiter\": " + Quoted(c.delimiter) +
         ", \"recovery\": " + Quoted(c.recovery) + "}";
}

TEST(WebPage, EncodesThreeFilesAsTheProgram) {
  SKIP_WHERE_THE_PAGE_CANNOT_RUN();
  UseUtc();
  ScratchDir dir;
  const std::vector<EncodeCase> cases = ThreeEncodeCases();
  std::vector<std::string> jobs;
  std::vector<std::map<std::string, std::string>> expected;
  std::vector<std::string> consoles;
  for (const EncodeCase& c : cases) {
    const std::string sub = c.Prepare(dir);
    const RunResult r = RunQv27(sub, c.Words());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    expected.push_back(FilesIn(sub, {c.name}));
    consoles.push_back(Shown(r.out));
    jobs.push_back(EncodeJob(sub + "/" + c.name, c));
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

// A browser without WebAssembly's vectors gets the module without them; the page's
// address asks for it here: the same bytes at the portable level.
TEST(WebPage, TheModuleWithoutVectorsGivesTheSameBytes) {
  SKIP_WHERE_THE_PAGE_CANNOT_RUN();
  UseUtc();
  ScratchDir dir;
  const NativeDecode decoded = DecodeMboxOfThree(dir);
  const EncodeCase c = ThreeEncodeCases()[1];
  const std::string sub = c.Prepare(dir);
  const RunResult encoded = RunQv27(sub, c.Words());
  ASSERT_EQ(encoded.exit_code, 0) << encoded.out << encoded.err;
  const auto runs = RunPage(
      dir, {"{\"decode\": [" + Quoted(decoded.box) + "]}", EncodeJob(sub + "/" + c.name, c)}, false,
      "?level=portable");
  ASSERT_EQ(runs.size(), 2u);
  for (const PageRun& run : runs) {
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.level, "portable");
  }
  ExpectSameFiles(runs[0].files, decoded.rebuilt);
  EXPECT_EQ(runs[0].console, Shown(decoded.run.out));
  ExpectSameFiles(runs[1].files, FilesIn(sub, {c.name}));
  EXPECT_EQ(runs[1].console, Shown(encoded.out));
}

// A file sent in three mails, the three .eml files given together: one run, as the
// program reads the three words.
TEST(WebPage, RebuildsAFileFromThreeMailsGivenTogether) {
  SKIP_WHERE_THE_PAGE_CANNOT_RUN();
  UseUtc();
  ScratchDir dir;
  const ThreeMails m = MakeThreeMails(dir);
  const std::string native = dir / "native-decode";
  RunShell("mkdir -p " + ShellQuote(native));
  std::vector<std::string> words = {"D"};
  std::string paths;
  for (const auto& [name, mail] : m.mails) {
    WriteFile(std::string(native).append("/").append(name), mail);
    words.push_back(name);
  }
  const RunResult expected = RunQv27(native, words);
  ASSERT_EQ(expected.exit_code, 0) << expected.out << expected.err;
  ASSERT_EQ(ReadFile(native + "/" + m.name), m.data);
  // Given in another order than their names'.
  for (const char* name : {"C.EML", "A.EML", "B.EML"}) {
    paths += std::string(paths.empty() ? "" : ", ") + Quoted(native + "/" + name);
  }
  const auto runs = RunPage(dir, {"{\"decode\": [" + paths + "]}"}, false);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].code, 0) << runs[0].errors;
  ExpectSameFiles(runs[0].files, {{m.name, m.data}});
  EXPECT_EQ(runs[0].console, Shown(expected.out));
  EXPECT_EQ(runs[0].errors, expected.err);
}

TEST(WebPage, DamagedBlockGivesError21AndNothingToDownload) {
  SKIP_WHERE_THE_PAGE_CANNOT_RUN();
  UseUtc();
  ScratchDir dir;
  // Alone, and in a text whose other file is rebuilt: that one alone is offered.
  const DamagedTexts texts = MakeDamagedTexts(dir);
  const std::string& hello = texts.hello;
  const std::string native = dir / "native-decode";
  RunShell("mkdir -p " + ShellQuote(native + "/both"));
  WriteFile(native + "/DAMAGED.XX", texts.alone);
  WriteFile(native + "/both/BOTH.TXT", texts.both);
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
