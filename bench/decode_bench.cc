// Decoding speed over the whole text: the blocks of a 999,999-byte file (100 x 200,
// 68 blocks) inside 50 MB of foreign text, 25 MB before and 25 MB after, decoded in
// memory on the FakePlatform, so no disk time is counted. Bytes per second are those
// of the whole text, the measure to hold beside `grep -c QV2701` over the same file.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/dos_date.h"
#include "platform/fake_platform.h"
#include "support/decode_wrap.h"
#include "support/in_process.h"

namespace qv27 {
namespace {

constexpr size_t kDataSize = 999999;
constexpr size_t kForeignHalf = 25'000'000;

const std::string& PlainData() {
  static const std::string data = [] {
    std::mt19937 random(27);
    std::string out(kDataSize, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
  }();
  return data;
}

const std::string& BlockFile() {
  static const std::string xx = [] {
    // A real date: the decoder refuses a header dated day 0 of month 0.
    return EncodeInProcess("BIG.BIN", PlainData(), PackStamp({2026, 12, 24, 12, 0, 0}),
                           {"100", "200"})
        .Output();
  }();
  return xx;
}

const std::string& TextWithBlocks() {
  static const std::string text = test_support::ForeignText(kForeignHalf, 1) + BlockFile() +
                                  test_support::ForeignText(kForeignHalf, 2);
  return text;
}

void Decode(benchmark::State& state, const std::string& text) {
  FakePlatform fake;
  fake.words = {"D", "TEXT.XX"};
  fake.AddFile("TEXT.XX", text);
  for (auto _ : state) {
    fake.files.erase("BIG.BIN");
    fake.console.clear();
    int code = RunInProcess(fake);
    if (code != 0) {
      state.SkipWithError("the decode failed");
      break;
    }
  }
  if (fake.files["BIG.BIN"].data != PlainData()) state.SkipWithError("the rebuilt file differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_DecodeInsideForeignText(benchmark::State& state) { Decode(state, TextWithBlocks()); }
BENCHMARK(BM_DecodeInsideForeignText)->Unit(benchmark::kMillisecond);

// The same blocks with nothing around them: what the decoding itself costs.
void BM_DecodeBlocksAlone(benchmark::State& state) { Decode(state, BlockFile()); }
BENCHMARK(BM_DecodeBlocksAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv27
