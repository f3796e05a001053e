// Speed of the block format's hot loops: the triplet codec in both directions, the
// block checksum and the file's CRC-32, on the largest block the format has (100
// columns, 200 lines).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/kernels.h"
#include "format/codec.h"
#include "format/crc.h"
#include "format/record.h"

namespace {

constexpr size_t kColumns = 100;
constexpr size_t kDataLines = 199;
constexpr size_t kLineGroups = kColumns / 4;
constexpr size_t kPayload = kDataLines * kLineGroups * 3;  // 14,925 bytes
constexpr size_t kTextLength = kDataLines * (kColumns + 2);

std::vector<uint8_t> RandomPayload(size_t n) {
  std::mt19937 rng(27);
  std::vector<uint8_t> data(n);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

// The block's data lines as the encoder writes them: a line of groups, then CR LF.
void EncodeBlock(const uint8_t* payload, char* text) {
  for (size_t line = 0; line < kDataLines; ++line) {
    qv27::EncodeGroups(payload, kLineGroups, text);
    payload += 3 * kLineGroups;
    text += kColumns;
    *text++ = '\r';
    *text++ = '\n';
  }
}

void BM_EncodeBlock(benchmark::State& state) {
  const std::vector<uint8_t> payload = RandomPayload(kPayload);
  std::vector<char> text(kTextLength);
  for (auto _ : state) {
    EncodeBlock(payload.data(), text.data());
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_EncodeBlock);

template <auto decode>
void BM_DecodeBlock(benchmark::State& state) {
  const std::vector<uint8_t> payload = RandomPayload(kPayload);
  std::vector<uint8_t> text(kTextLength);
  EncodeBlock(payload.data(), reinterpret_cast<char*>(text.data()));
  std::vector<uint8_t> out(kPayload);
  for (auto _ : state) {
    size_t pos = 0, produced = 0;
    bool whole = decode(text.data(), &pos, text.size(),
                        static_cast<uint32_t>(kDataLines * kColumns), out.data(), &produced);
    benchmark::DoNotOptimize(whole);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (out != payload) state.SkipWithError("decoded bytes differ from the payload");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
}
BENCHMARK(BM_DecodeBlock<qv27::DecodeBlockText>)->Name("BM_DecodeBlock");
// The form without vector instructions, as other machines run it.
BENCHMARK(BM_DecodeBlock<qv27::DecodeBlockTextPortable>)->Name("BM_DecodeBlockPortable");

void BM_CrcUpdate(benchmark::State& state) {
  const std::vector<uint8_t> data = RandomPayload(15000);
  for (auto _ : state) {
    uint16_t crc = qv27::CrcUpdate(0, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_CrcUpdate);

// The file's CRC-32, which a decode with a record feeds every pass's bytes into: the
// form the kernel table picks, and the table form.
template <uint32_t (*Update)(uint32_t, const uint8_t*, size_t)>
void BM_FileCrc(benchmark::State& state) {
  const std::vector<uint8_t> data = RandomPayload(15000);
  for (auto _ : state) {
    uint32_t crc = Update(0, data.data(), data.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_FileCrc<qv27::FileCrcUpdate>)->Name("BM_FileCrc");
BENCHMARK(BM_FileCrc<qv27::Crc32Update>)->Name("BM_FileCrcTable");

}  // namespace
