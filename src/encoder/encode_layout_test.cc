// The whole program in memory: every layout the command line allows and every
// delimiter, re-read byte by byte by the tests' own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "encoder/encode.h"
#include "encoder/layout.h"
#include "platform/dos_date.h"
#include "platform/fake_platform.h"
#include "support/encode_check.h"
#include "support/in_process.h"
#include "support/test_util.h"

namespace qv27 {
namespace {

using test_support::BlocksFor;
using test_support::EncodeProgress;
using test_support::ExpectedBlockFile;
using test_support::PayloadOf;
using test_support::RandomBytes;
using test_support::RereadBlockFile;

constexpr char kDelimiters[] = "*:#@=$?%&!";  // none, then AD1 to AD9

struct Run {
  int code;
  std::string console;
  std::string output;
  std::set<std::string> names;
};

Run EncodeInMemory(const std::string& data, int columns, int rows, int ad) {
  std::vector<std::string> options = {std::to_string(columns), std::to_string(rows)};
  if (ad != 0) options.push_back("AD" + std::to_string(ad));
  const EncodeRun encoded =
      EncodeInProcess("R.BIN", data, PackStamp({2004, 3, 5, 10, 20, 30}), options);
  Run run{encoded.code, encoded.fake.console, encoded.Output(), {}};
  for (const auto& [name, file] : encoded.fake.files) run.names.insert(name);
  EXPECT_EQ(encoded.fake.open_handles(), 0);
  return run;
}

// The sizes worth trying for one layout: the smallest, around one block, around
// the read chunk (which always ends at a block boundary), the largest, and a few
// at random.
std::vector<size_t> SizesFor(int columns, int rows, std::mt19937& random) {
  const size_t payload = static_cast<size_t>(PayloadOf(columns, rows));
  const size_t largest = std::min<size_t>(99 * payload, 999999);
  const size_t chunk = 15300 / payload * payload;
  std::vector<size_t> sizes = {1,
                               2,
                               3,
                               4,
                               payload - 1,
                               payload,
                               payload + 1,
                               2 * payload,
                               chunk + 1,
                               chunk + 15298,
                               chunk + 15299,
                               15300,
                               largest};
  std::uniform_int_distribution<size_t> small(1, std::min<size_t>(largest, 3 * chunk));
  sizes.push_back(small(random));
  sizes.push_back(small(random));
  std::vector<size_t> kept;
  for (size_t s : sizes) {
    if (s >= 1 && s <= largest) kept.push_back(s);
  }
  return kept;
}

void ExpectEncodes(const std::string& data, int columns, int rows, int ad) {
  SCOPED_TRACE(::testing::Message()
               << data.size() << " bytes at " << columns << " x " << rows << " with AD" << ad);
  Run run = EncodeInMemory(data, columns, rows, ad);
  ASSERT_EQ(run.code, 0) << run.console;
  const int blocks = BlocksFor(data.size(), columns, rows);
  EXPECT_EQ(run.console, EncodeProgress(blocks));
  ExpectedBlockFile want{data, "R.BIN", "050304", columns, rows, kDelimiters[ad]};
  EXPECT_EQ(RereadBlockFile(run.output, want), "");
  // The estimate the space test uses is never below what is written.
  EXPECT_LE(static_cast<int64_t>(run.output.size()),
            EstimateSpaceNeeded(static_cast<int32_t>(data.size()), static_cast<uint16_t>(columns),
                                static_cast<uint16_t>(blocks)));
  EXPECT_EQ(run.names, (std::set<std::string>{"R.BIN", "R.XX"}));
}

TEST(EncodeLayout, EveryColumnCountWithASpreadOfRowCounts) {
  std::mt19937 random(4711);
  const int row_counts[] = {10, 11, 12, 17, 33, 84, 85, 86, 127, 199, 200};
  // The largest inputs (99 blocks, or 999,999 bytes) are tried at 10 rows and at the
  // two 200-row extremes only, which keeps the suite quick under the sanitizers.
  std::string pool = RandomBytes(999999, 27);
  for (int columns = 60; columns <= 100; columns += 4) {
    for (int rows : row_counts) {
      for (size_t size : SizesFor(columns, rows, random)) {
        const bool largest = size == std::min<size_t>(99 * PayloadOf(columns, rows), 999999);
        if (largest && rows != 10 && !(rows == 200 && (columns == 60 || columns == 100))) continue;
        ExpectEncodes(pool.substr(random() % (pool.size() - size + 1), size), columns, rows, 0);
      }
    }
  }
}

TEST(EncodeLayout, EveryRowCountAtTheNarrowestAndWidestLines) {
  std::mt19937 random(815);
  std::string pool = RandomBytes(40000, 28);
  for (int rows = 10; rows <= 200; ++rows) {
    for (int columns : {60, 100}) {
      std::uniform_int_distribution<size_t> size(1, 20000);
      ExpectEncodes(pool.substr(0, size(random)), columns, rows, 0);
    }
  }
}

TEST(EncodeLayout, EveryDelimiterMarksEveryHeaderAndEndMarker) {
  std::mt19937 random(99);
  for (int ad = 1; ad <= 9; ++ad) {
    for (auto [columns, rows] : {std::pair{60, 10}, {68, 85}, {100, 200}, {72, 90}}) {
      std::uniform_int_distribution<size_t> size(1, 40000);
      ExpectEncodes(RandomBytes(size(random), static_cast<uint32_t>(ad)), columns, rows, ad);
    }
  }
}

TEST(EncodeLayout, ByteValuesAtTheEdgesOfTheAlphabet) {
  // All zeros give '+' only, all ones 'z' only; every byte value in every position of a triplet.
  std::string all;
  for (int i = 0; i < 3 * 256; ++i) all += static_cast<char>(i / 3);
  for (const std::string& data : {std::string(4284, '\0'), std::string(4285, '\xFF'), all}) {
    ExpectEncodes(data, 68, 85, 0);
  }
}

// The worst chunk text that TextBuffer's size is checked against is the text the
// encoder writes: at 60 columns and 10 rows, a file of one full chunk (37 blocks)
// and a last chunk of 15,299 bytes gives the lead-in, both chunks' texts and the end
// marker, and nothing else.
TEST(EncodeLayouts, TheWorstChunkIsTheOneTheBufferSizeIsCheckedAgainst) {
  constexpr int32_t kFull = kChunkBudget / 405 * 405, kLast = kChunkBudget - 1;
  static_assert(ChunkTextLength(kLast, 60, 10) == WorstChunkText());
  EXPECT_EQ(WorstChunkText(), 24657);
  const std::string data = RandomBytes(kFull + kLast, 5);
  const auto run = EncodeInMemory(data, 60, 10, 0);
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(run.output.size(),
            static_cast<size_t>(4 + ChunkTextLength(kFull, 60, 10) +
                                ChunkTextLength(kLast, 60, 10) + kEndMarkerLength));
  EXPECT_EQ(RereadBlockFile(run.output, ExpectedBlockFile{data, "R.BIN", "050304", 60, 10, '*'}),
            "");
}

}  // namespace
}  // namespace qv27
