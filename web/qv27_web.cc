// The page's entry into the program: the calls its worker makes, one run per instance
// of the module. The worker hands in the words, the files and the answers, runs the
// program once over the browser platform, then reads what the run made.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "platform/browser_platform.h"
#include "shell/driver.h"

namespace {

qv27::BrowserPlatform platform;
std::vector<std::pair<std::string, const qv27::BrowserFile*>> outputs;

// The worker passes both on to the page at once, while the run goes on.
EM_JS(void, qv27_report_progress, (double done, double total), {
  if (Module.onProgress) Module.onProgress(done, total);
});
EM_JS(void, qv27_report_console, (const char* text, size_t size), {
  if (Module.onConsole) Module.onConsole(HEAPU8.slice(text, text + size));
});

void Progress(int64_t done, int64_t total) {
  qv27_report_progress(static_cast<double>(done), static_cast<double>(total));
}
void Console(std::string_view text) { qv27_report_console(text.data(), text.size()); }

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void qv27_add_word(const char* word) { platform.words.emplace_back(word); }

EMSCRIPTEN_KEEPALIVE void qv27_set_variable(const char* name, const char* value) {
  platform.variables[name] = value;
}

// stamp: the packed DOS date in the user's zone; the time since 1970 in seconds and
// nanoseconds (as doubles: JavaScript's numbers).
EMSCRIPTEN_KEEPALIVE void qv27_add_file(const char* name, const uint8_t* data, size_t size,
                                        uint32_t stamp, double seconds, uint32_t nanoseconds) {
  platform.AddGivenFile(name, data, size, stamp, static_cast<int64_t>(seconds), nanoseconds);
}

EMSCRIPTEN_KEEPALIVE void qv27_set_input(const uint8_t* data, size_t size) {
  platform.SetStandardInput(data, size);
}

EMSCRIPTEN_KEEPALIVE void qv27_set_answers(const char* keys) { platform.SetAnswers(keys); }

// Runs the program once; its exit code.
EMSCRIPTEN_KEEPALIVE int qv27_run() {
  platform.progress = Progress;
  platform.console_hook = Console;
  int code = 0;
  try {
    qv27::RunProgram(platform);
  } catch (const qv27::BrowserExit& exit) {
    code = exit.code;
  }
  outputs = platform.Outputs();
  return code;
}

// The kernel table's level the run chose: "simd128" in the module with the vectors.
EMSCRIPTEN_KEEPALIVE const char* qv27_level() {
  static std::string name;
  name = std::string(qv27::LevelName(qv27::Kernels().level));
  return name.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* qv27_errors() { return platform.errors().c_str(); }
EMSCRIPTEN_KEEPALIVE size_t qv27_errors_size() { return platform.errors().size(); }
EMSCRIPTEN_KEEPALIVE size_t qv27_output_count() { return outputs.size(); }
EMSCRIPTEN_KEEPALIVE const char* qv27_output_name(size_t i) { return outputs[i].first.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* qv27_output_data(size_t i) {
  return outputs[i].second->View().data();
}
EMSCRIPTEN_KEEPALIVE size_t qv27_output_size(size_t i) { return outputs[i].second->View().size(); }

}  // extern "C"
