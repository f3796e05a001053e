// The real binary on inputs of chosen sizes: file sizes, block counts, the progress
// line and the size limits, each file re-read byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/encode_check.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

// All that the tests look at after a run, gathered while the scratch directory of EncodeRandom
// still exists.
struct Encoded {
  RunResult run;
  std::string output;  // empty when no R.XX was written
  Names names;
};

Encoded EncodeRandom(size_t size, const std::vector<std::string>& layout, uint32_t seed,
                     std::string* data) {
  ScratchDir dir;
  *data = RandomBytes(size, seed);
  WriteFile(dir / "R.BIN", *data);
  // The date behind the "311299" that the tests expect in the headers.
  SetLocalMtime(dir / "R.BIN", 1999, 12, 31);
  std::vector<std::string> args = {"E", "R.BIN"};
  args.insert(args.end(), layout.begin(), layout.end());
  // A braced list is evaluated from left to right, so the program has finished before the
  // directory is listed. Passing the same values as function arguments would not guarantee that
  // order.
  Encoded e{RunQv27(dir.path(), args), "", ListDir(dir.path())};
  // A refused input leaves no R.XX, which is an expected outcome here; the tests then go by the
  // exit code and the listing.
  if (FileExists(dir / "R.XX")) e.output = ReadFile(dir / "R.XX");
  return e;
}

TEST(EncodeSizes, FileSizesBlockCountsAndProgress) {
  struct Case {
    size_t size;
    size_t file_size;
    int blocks;
  };
  // A single block costs 101 bytes besides its data, and each further one 97. Data takes 4
  // characters per 3 bytes, with CR LF between lines of 68. For 4,284 bytes that is 5,712
  // characters in 84 lines, 83 * 2 bytes of line breaks and 101, in all 5,979. One byte more adds
  // a block of 97 + 4, giving 6,080.
  const Case cases[] = {
      {1, 105, 1},          {2, 105, 1},
      {3, 105, 1},          {51, 169, 1},  // one full line: its own CR LF, no second one
      {52, 175, 1},                        // a second line of 4 characters
      {4284, 5979, 1},                     // exactly one block
      {4285, 6080, 2},                     // a second block of one byte
      {12852, 17929, 3},  // three full blocks: one whole chunk, no last block to close
      {15300, 21384, 4},  // two chunks: 12,852 and 2,448 bytes
      {47125, 0, 12},     // the progress line holds 12 numbers
      {100000, 139542, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string data;
    Encoded e = EncodeRandom(c.size, {}, static_cast<uint32_t>(c.size), &data);
    EXPECT_EQ(e.run.exit_code, 0);
    EXPECT_EQ(e.run.out, EncodeProgress(c.blocks));
    EXPECT_EQ(e.run.err, "");
    // A file_size of 0 means the size is not checked. That is the case for 47,125 bytes, which is
    // 11 * 4,284 + 1 and so needs a twelfth block.
    if (c.file_size != 0) {
      EXPECT_EQ(e.output.size(), c.file_size);
    }
    EXPECT_EQ(RereadBlockFile(e.output, {data, "R.BIN", "311299"}), "");
    EXPECT_EQ(e.names, (Names{"R.BIN", "R.XX"}));
  }
}

// A block holds columns / 4 * 3 bytes in each of rows - 1 lines, the header taking one row: 51 *
// 84 = 4,284 by default, 45 * 9 = 405 at 60 x 10 and 75 * 199 = 14,925 at 100 x 200.
TEST(EncodeSizes, AnExactMultipleOfThePayloadEndsWithAFullBlock) {
  for (auto [size, layout] : {std::pair<size_t, std::vector<std::string>>{4284 * 5, {}},
                              {405 * 37, {"60", "10"}},
                              {14925 * 2, {"100", "200"}}}) {
    SCOPED_TRACE(size);
    std::string data;
    Encoded e = EncodeRandom(size, layout, 5, &data);
    ASSERT_EQ(e.run.exit_code, 0);
    const size_t columns = layout.empty() ? 68 : std::stoul(layout[0]);
    // The last data line is a full line, the end marker follows it and ends the file.
    const std::string tail = "\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n";
    // The offsets below are unsigned subtractions, which would wrap around on a shorter output.
    ASSERT_GT(e.output.size(), tail.size() + columns + 2);
    EXPECT_EQ(e.output.substr(e.output.size() - tail.size()), tail);
    const std::string last_line =
        e.output.substr(e.output.size() - tail.size() - columns - 2, columns + 2);
    // The piece starts two bytes before the line. Finding CR LF there and no line break after it
    // proves that the last line has the full number of columns.
    EXPECT_EQ(last_line.substr(0, 2), "\r\n");
    EXPECT_EQ(last_line.find_first_of("\r\n", 2), std::string::npos) << last_line;
  }
}

// The largest file 99 blocks of a layout carry is written as one block file; one byte
// more takes the fewest rows that carry it when no row word was given (standard error
// names the layout), else goes in parts of that layout.
TEST(EncodeLimits, LargestCarriedAndOneByteMore) {
  struct Case {
    size_t size;
    std::vector<std::string> layout;
    int columns, rows;  // of the one block file, or of the parts
    int blocks;         // when one block file is written
    std::string err;
  };
  const Case cases[] = {
      {424116, {}, 68, 85, 99, ""},
      {424117, {}, 68, 86, 98, "qv27: 424117 bytes need 68 86; using it\n"},
      {40095, {"60", "10"}, 60, 10, 99, ""},
      {40096, {"60", "10"}, 60, 10, 0, ""},
      {999999, {"100", "200"}, 100, 200, 68, ""},
      {999999, {}, 68, 200, 99, "qv27: 999999 bytes need 68 200; using it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.size << " bytes, " << c.layout.size() << " layout words");
    std::string data;
    Encoded e = EncodeRandom(c.size, c.layout, 3, &data);
    EXPECT_EQ(e.run.exit_code, 0);
    EXPECT_EQ(e.run.err, c.err);
    if (c.blocks != 0) {
      EXPECT_EQ(e.run.out, EncodeProgress(c.blocks));
      EXPECT_EQ(RereadBlockFile(e.output, {data, "R.BIN", "311299", c.columns, c.rows}), "");
      EXPECT_EQ(e.names, (Names{"R.BIN", "R.XX"}));
    } else {
      EXPECT_EQ(e.run.out.substr(0, 30), "\r\n ENCODING R.BIN IN 2 PARTS :");
      EXPECT_EQ(e.names, (Names{"R.BIN", "R001.XX", "R002.XX"}));
    }
  }
}

TEST(EncodeLimits, InputsThatCannotBeEncoded) {
  struct Case {
    std::string what;
    int exit_code;
    std::string message;
  };
  // Each cause has its own exit code. A directory gets past the search for the file and fails as a
  // read error, not as a missing file.
  const Case cases[] = {
      {"missing", 1, "  FILE NOT FOUND ---> R.BIN"},
      {"empty", 2, "  ZERO BYTE FILE (CONTAINS NO DATA)"},
      {"directory", 4, "  ERROR READING FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.what == "empty") WriteFile(dir / "R.BIN", "");
    if (c.what == "directory") {
      ASSERT_TRUE(std::filesystem::create_directory(PathOf(dir / "R.BIN")));
    }
    RunResult r = RunQv27(dir.path(), {"E", "R.BIN"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "\r\n\r\n" + c.message + "\r\n\r\n");
    EXPECT_EQ(ListDir(dir.path()), c.what == "missing" ? Names{} : Names{"R.BIN"});
  }
}

TEST(EncodeNames, TheHeaderCarriesTheUpperCaseNameRightAligned) {
  struct Case {
    std::string on_disk, given, in_header, output;
  };
  // A name on disk that is not the header's byte for byte also has its record.
  const Case cases[] = {
      {"ABCDEFGH.XYZ", "ABCDEFGH.XYZ", "ABCDEFGH.XYZ", "ABCDEFGH.XX"},
      {"A", "A", "A", "A.XX"},
      {"readme.txt", "readme.txt", "README.TXT", "README.XX"},
      {"readme.txt", "README.TXT", "README.TXT", "README.XX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ScratchDir dir;
    WriteFile(dir / c.on_disk, "named");
    SetLocalMtime(dir / c.on_disk, 2004, 3, 5);
    RunResult r = RunQv27(dir.path(), {"E", c.given});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string xx = ReadFile(dir / c.output);
    EXPECT_EQ(xx.compare(4, 7, "*QV27F1") == 0, c.on_disk != c.in_header);
    EXPECT_EQ(RereadBlockFile(WithoutRecordBlocks(xx), {"named", c.in_header, "050304"}), "");
    Names both = {c.output, c.on_disk};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(ListDir(dir.path()), both);
  }
}

}  // namespace
}  // namespace qv27::test_support
