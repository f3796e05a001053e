// QV27_CPU picks the level of the inner loops in the real binary: every level the
// processor runs writes the same XX block files and rebuilds the same files, and a
// value it cannot follow is lowered to the processor's own level with one line on
// standard error.
#include "support/cpu_levels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "support/decode_binary.h"
#include "support/decode_wrap.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

// Sets QV27_CPU for the runs of the binary in its scope.
class ScopedCpuVariable {
 public:
  explicit ScopedCpuVariable(const std::string& value) {
#ifdef _WIN32
    _putenv_s("QV27_CPU", value.c_str());
#else
    setenv("QV27_CPU", value.c_str(), 1);
#endif
  }
  ~ScopedCpuVariable() {
#ifdef _WIN32
    _putenv_s("QV27_CPU", "");
#else
    unsetenv("QV27_CPU");
#endif
  }
  ScopedCpuVariable(const ScopedCpuVariable&) = delete;
  ScopedCpuVariable& operator=(const ScopedCpuVariable&) = delete;
};

// A whole text sent quoted-printable with a mail header: lines cut at 40 characters
// by soft line breaks, every 'Q' escaped.
std::string AsQuotedPrintableMail(const std::string& xx) {
  std::string body;
  size_t column = 0;
  for (const char c : xx) {
    if (c == '\n') {
      body += c;
      column = 0;
      continue;
    }
    if (column == 40) {
      body += "=\r\n";
      column = 0;
    }
    body += c == 'Q' ? std::string("=51") : std::string(1, c);
    ++column;
  }
  return "From: someone@example.org\r\nSubject: the file\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
         body;
}

TEST(CpuLevels, EveryLevelWritesTheSameBlockFilesAndRebuildsTheSameFiles) {
  const struct {
    const char* name;
    size_t size;
    Names layout;
  } cases[] = {
      {"HELLO.TXT", 5, {}},
      {"ODD", 4807, {"72", "90", "AD1"}},
      {"SMALL.DAT", 40095, {"60", "10", "AD3"}},
      {"LEAP.2K", 12345, {"84", "33"}},
      {"BIG.BIN", 999999, {"100", "200", "AD9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Encoded first;
    for (const CpuLevel level : RunnableLevels()) {
      SCOPED_TRACE(std::string(LevelName(level)));
      const ScopedCpuVariable variable(std::string(LevelName(level)));
      const Encoded e = EncodeWithBinary(c.name, c.size, c.layout, 2004, 3, 5, 42);
      if (level == CpuLevel::kPortable) first = e;
      ASSERT_TRUE(e.xx == first.xx) << "the XX block file differs from the portable level's";
      const time_t midnight = LocalMidnight(2004, 3, 5);
      ExpectBinaryDecodes(e.xx, c.name, e, midnight);
      ExpectBinaryDecodes(ForeignText(60000, 3) + ToLf(e.xx) + ForeignText(60000, 4), c.name, e,
                          midnight);
      ExpectBinaryDecodes(AsQuotedPrintableMail(e.xx), c.name, e, midnight);
    }
  }
}

TEST(CpuLevels, AValueNotFollowedIsLoweredToTheProcessorsLevelWithOneLine) {
  const std::string detected(LevelName(DetectedLevel()));
  std::vector<std::pair<std::string, std::string>> cases = {
      {"fast", "qv27: QV27_CPU=fast names no level (portable, sse2, ssse3, avx2); running at " +
                   detected + "\n"},
      {"AVX2", "qv27: QV27_CPU=AVX2 names no level (portable, sse2, ssse3, avx2); running at " +
                   detected + "\n"},
      {detected, ""},
      // The value is shown as every word from outside: a control byte escaped.
      {"avx\x1b[2J",
       "qv27: QV27_CPU=avx\\x1b[2J names no level (portable, sse2, ssse3, avx2); "
       "running at " +
           detected + "\n"},
  };
#ifndef _WIN32
  // (Windows has no empty variable: setting one removes it.)
  cases.emplace_back(
      "", "qv27: QV27_CPU= names no level (portable, sse2, ssse3, avx2); running at " + detected +
              "\n");
#endif
  if (DetectedLevel() != CpuLevel::kAvx2) {
    cases.emplace_back(
        "avx2",
        "qv27: QV27_CPU=avx2 is above what this processor runs; running at " + detected + "\n");
  }
  ScratchDir dir;
  WriteFile(dir / "HELLO.TXT", "hello");
  const RunResult plain = RunQv27(dir.path(), {"E", "HELLO.TXT"});
  const std::string xx = ReadFile(dir / "HELLO.XX");
  for (const auto& [value, line] : cases) {
    SCOPED_TRACE(value);
    const ScopedCpuVariable variable(value);
    const RunResult r = RunQv27(dir.path(), {"E", "HELLO.TXT"}, "y");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, line);
    EXPECT_EQ(r.out.substr(r.out.size() - plain.out.size()), plain.out);
    EXPECT_EQ(ReadFile(dir / "HELLO.XX"), xx);
  }
}

}  // namespace
}  // namespace qv27::test_support
