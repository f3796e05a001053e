// The real binary on the words of an encode: a path read as typed or not at all, the
// delimiter and recovery words wherever they stand, the column and row words that
// the tables refuse, and the rows chosen for a file that 85 rows cannot carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/encode_check.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

const std::string kNotFound = "\r\n\r\n  FILE NOT FOUND ---> ";
const std::string kUnreadable = "\r\n\r\n  ERROR READING FILE\r\n\r\n";

// A word that holds a directory separator is read where it leads or not at all: a
// typo in a folder never sends the current directory's file of the same name.
TEST(EncodeWords, APathIsReadAsTypedOrNotAtAll) {
  struct Case {
    std::string mode, word;
    int code;
    std::string out;  // for a refusal, else empty: the encode of sub/notes.txt
  };
#ifdef _WIN32
  const std::string sep = "\\";
#else
  const std::string sep = "/";
#endif
  const Case cases[] = {
      {"E", "sub" + sep + "notes.txt", 0, ""},
      {"E", "othre" + sep + "notes.txt", 1, kNotFound + "othre" + sep + "notes.txt\r\n\r\n"},
      {"E", "nosuchdir" + sep + "NOTES.txt", 1,
       kNotFound + "nosuchdir" + sep + "NOTES.txt\r\n\r\n"},
      {"E", "sub" + sep + "other.txt", 1, kNotFound + "sub" + sep + "other.txt\r\n\r\n"},
      {"D", "othre" + sep + "notes.txt", 1, kNotFound + "othre" + sep + "notes.txt\r\n\r\n"},
      // Something is there, but no file to read.
      {"E", "." + sep + "adir", 4, kUnreadable},
      {"E", "sub" + sep + "deeper", 4, kUnreadable},
#ifdef _WIN32
      // A drive is a path too, and a separator of either kind.
      {"E", "Q:notes.txt", 1, kNotFound + "Q:notes.txt\r\n\r\n"},
      {"E", "othre/notes.txt", 1, kNotFound + "othre/notes.txt\r\n\r\n"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.word);
    ScratchDir dir;
    WriteFile(dir / "notes.txt", "in the current directory");
    WriteFile(dir / "other.txt", "in the current directory");
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(dir / "adir")));
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(dir / "sub")));
    ASSERT_TRUE(std::filesystem::create_directory(PathOf(dir / "sub/deeper")));
    WriteFile(dir / "sub/notes.txt", "in sub");
    const Names before = ListDir(dir.path());
    const RunResult r = RunQv27(dir.path(), {c.mode, c.word});
    EXPECT_EQ(r.exit_code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(r.out, EncodeProgress(1));
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(ReadDataBlocksOnly(ReadFile(dir / "NOTES.XX")), "in sub");
      continue;
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, MirroredError(c.code, c.out));
    EXPECT_EQ(ListDir(dir.path()), before);
  }
}

#ifndef _WIN32
// A file the path leads to that cannot be read is error 4, not a missing file.
TEST(EncodeWords, AnUnreadableFileAtAPathIsError4) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(PathOf(dir / "sub")));
  WriteFile(dir / "sub/secret.bin", "secret");
  chmod((dir / "sub/secret.bin").c_str(), 0);
  WriteFile(dir / "secret.bin", "here");
  const RunResult r = RunQv27(dir.path(), {"E", "sub/secret.bin"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, kUnreadable);
  EXPECT_EQ(ListDir(dir.path()), (Names{"secret.bin", "sub"}));
}

// On POSIX "\" and ":" are no separators: such a word names an entry of the current
// directory as typed first, then its last part after them.
TEST(EncodeWords, OtherSystemsSeparatorsAreNamesHere) {
  struct Case {
    std::string entry, word, header;
  };
  const Case cases[] = {
      {"C:\\DATA\\MYFILE.ZIP", "C:\\DATA\\MYFILE.ZIP", "MYFILE.ZIP"},
      {"MYFILE.ZIP", "C:\\DATA\\MYFILE.ZIP", "MYFILE.ZIP"},
      {"a:b.txt", "a:b.txt", "B.TXT"},
      {"B.TXT", "a:b.txt", "B.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry + " as " + c.word);
    ScratchDir dir;
    WriteFile(dir / c.entry, "the entry");
    const RunResult r = RunQv27(dir.path(), {"E", c.word});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, EncodeProgress(1));
    EXPECT_EQ(r.err, "");
    const std::string stem = c.header.substr(0, c.header.find('.'));
    const std::string xx = ReadFile(dir / (stem + ".XX"));
    EXPECT_EQ(ReadDataBlocksOnly(xx), "the entry");
    // The header carries the last part; an entry of another name has its record.
    EXPECT_EQ(WithoutRecordBlocks(xx).substr(4 + 39, 12),
              std::string(12 - c.header.size(), '-') + c.header);
    EXPECT_EQ(xx.compare(4, 7, "*QV27F1") == 0, c.entry != c.header);
  }
}
#endif  // _WIN32

// AD and R words wherever they stand after the file word; the others keep their
// places, and a column or row word the tables refuse gets the default and a line.
TEST(EncodeWords, DelimiterAndRecoveryWordsStandAnywhere) {
  struct Case {
    Names words;  // after "E F.BIN"
    char delimiter;
    const char* layout;  // the header's column and row fields
    int recovery;
    std::string err;
  };
  const Case cases[] = {
      {{"AD1"}, ':', "-68--85", 0, ""},
      {{"72", "AD1"}, ':', "-72--85", 0, ""},
      {{"R2", "72", "90"}, '*', "-72--90", 2, ""},
      {{"ad9", "r3", "64"}, '!', "-64--85", 3, ""},
      {{"72", "AD4", "90", "R1"}, '=', "-72--90", 1, ""},
      // The usage screen's delimiter word keeps its rule in its place.
      {{"72", "90", "A"}, ':', "-72--90", 0, ""},
      {{"72", "90", "AD5AD6"}, '$', "-72--90", 0, ""},
      {{"R1", "72", "90", "ad"}, ':', "-72--90", 1, ""},
      // Words the tables refuse, whatever their text.
      {{"59"}, '*', "-68--85", 0, "qv27: 59 is no column count; using 68\n"},
      {{"72", "9"}, '*', "-72--85", 0, "qv27: 9 is no row count; using 85\n"},
      {{"R0"}, '*', "-68--85", 0, "qv27: R0 is no column count; using 68\n"},
      {{"AD10", "300", "AD2"},
       '#',
       "-68--85",
       0,
       "qv27: AD10 is no column count; using 68\nqv27: 300 is no row count; using 85\n"},
      // The tables' own readings stay: 61 is 60, a row word 0 is 10.
      {{"61", "0"}, '*', "-60--10", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    ScratchDir dir;
    WriteFile(dir / "F.BIN", "hello");
    Names args = {"E", "F.BIN"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const RunResult r = RunQv27(dir.path(), args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string progress = EncodeProgress(1);
    progress.resize(progress.size() - 2);
    for (int j = 1; j <= c.recovery; ++j) progress += "  R" + std::to_string(j);
    EXPECT_EQ(r.out, progress + "\r\n");
    EXPECT_EQ(r.err, c.err);
    const std::string xx = WithoutRecordBlocks(ReadFile(dir / "F.XX"), c.delimiter);
    EXPECT_EQ(xx.substr(4, 7), std::string(1, c.delimiter) + "QV2701");
    EXPECT_EQ(xx.substr(4 + 21, 8), std::string("-") + c.layout);
    size_t recovery_blocks = 0;
    const std::string recovery = std::string(1, c.delimiter) + "QV27R1";
    for (size_t at = xx.find(recovery); at != std::string::npos; at = xx.find(recovery, at + 1)) {
      ++recovery_blocks;
    }
    EXPECT_EQ(recovery_blocks, static_cast<size_t>(c.recovery));
  }
}

// Decode mode reads the words after the file as more inputs: words that name nothing
// are passed over, one line each, and the file decodes alone.
TEST(EncodeWords, DecodePassesOverLaterWordsThatNameNothing) {
  ScratchDir dir;
  WriteFile(dir / "F.BIN", "hello");
  ASSERT_EQ(RunQv27(dir.path(), {"E", "F.BIN"}).exit_code, 0);
  std::filesystem::remove(PathOf(dir / "F.BIN"));
  for (const Names& words : {Names{"D", "F.XX", "AD1", "59"}, Names{"D", "F.XX", "R2", "AD1", "x"},
                             Names{"D", "F.XX", "72", "90", "XYZ", "R1"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    const RunResult r = RunQv27(dir.path(), words, "y");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::string err;
    for (size_t w = 2; w < words.size(); ++w)
      err += "qv27: " + words[w] + " names no file; not read\n";
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(ReadFile(dir / "F.BIN"), "hello");
  }
}

// Without a row word a file that 85 rows cannot carry takes the fewest rows that do,
// which standard error names, and decodes as any other; with a row word, or beyond
// 200 rows, it goes in parts of the layout.
TEST(EncodeWords, RowsThatCarryTheFileElseParts) {
  struct Case {
    size_t size;
    Names words;
    Names outputs;
    const char* layout;  // of the first data header
    std::string err;
  };
  const Case cases[] = {
      {600000, {}, {"BIG.XX"}, "-68-120", "qv27: 600000 bytes need 68 120; using it\n"},
      {600000, {"72"}, {"BIG.XX"}, "-72-114", "qv27: 600000 bytes need 72 114; using it\n"},
      {600000, {"R1", "100"}, {"BIG.XX"}, "100--85", ""},
      {600000, {"60", "R2"}, {"BIG.XX"}, "-60-136", "qv27: 600000 bytes need 60 136; using it\n"},
      {600000, {"68", "85"}, {"BIG.BIN", "BIG001.XX", "BIG002.XX"}, "-68--85", ""},
      {900000, {"60"}, {"BIG.BIN", "BIG001.XX", "BIG002.XX"}, "-60-200", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " " << ::testing::PrintToString(c.words));
    ScratchDir dir;
    const std::string data = RandomBytes(c.size, 9);
    WriteFile(dir / "BIG.BIN", data);
    Names args = {"E", "BIG.BIN"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const RunResult r = RunQv27(dir.path(), args);
    ASSERT_EQ(r.exit_code, 0) << r.out.substr(0, 300);
    EXPECT_EQ(r.err, c.err);
    Names listing = ListDir(dir.path());
    Names expected = c.outputs;
    if (c.outputs.size() == 1) expected.insert(expected.begin(), "BIG.BIN");
    EXPECT_EQ(listing, expected);
    const std::string xx = ReadFile(dir / c.outputs.back());
    const size_t header = xx.find("*QV2701-");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(xx.substr(header + 21, 8), std::string("-") + c.layout);
    if (c.outputs.size() != 1) {
      EXPECT_EQ(r.out.rfind("\r\n ENCODING BIG.BIN IN 2 PARTS :\r\n", 0), 0u) << r.out;
      continue;
    }
    // The chosen layout decodes as any other.
    ScratchDir back;
    WriteFile(back / "IN.XX", xx);
    const RunResult d = RunQv27(back.path(), {"D", "IN.XX"});
    EXPECT_EQ(d.exit_code, 0) << d.out.substr(0, 300);
    EXPECT_TRUE(ReadFile(back / "BIG.BIN") == data);
  }
}

}  // namespace
}  // namespace qv27::test_support
