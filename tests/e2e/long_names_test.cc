// Names that the header's name field cannot carry, on the real binary: found under
// their whole name and carried under a short alias, encoded and decoded back; and the hints on
// standard error when an input is not found.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/encode_check.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

const std::string kDecodeOneBlock =
    "\r\n SCANNING FOR BLOCK IDENTIFIER   OK\r\n SCANNING FOR BLOCK HEADERS      OK"
    "\r\n CHECKING FOR BLOCK ERRORS       OK\r\n\r\n DECODING BLOCK :\r\n   1\r\n";

struct AliasCase {
  const char* what;
  Names entries;        // made in this order, each with data of its own
  std::string word;     // the second word typed
  std::string carried;  // the entry that is read
  std::string alias;
  std::string xx;
};

const AliasCase kAliasCases[] = {
    {"a name over 12 characters",
     {"my-holiday-photos-2026.tar.gz"},
     "my-holiday-photos-2026.tar.gz",
     "my-holiday-photos-2026.tar.gz",
     "MY-HOL~1.GZ",
     "MY-HOL~1.XX"},
    {"13 characters and two dots",
     {"PHOTOS.TAR.GZ"},
     "PHOTOS.TAR.GZ",
     "PHOTOS.TAR.GZ",
     "PHOTOS~1.GZ",
     "PHOTOS~1.XX"},
    {"the first of two names of one stem",
     {"my-holiday-photos-2027.tar.gz", "my-holiday-photos-2026.tar.gz"},
     "my-holiday-photos-2026.tar.gz",
     "my-holiday-photos-2026.tar.gz",
     "MY-HOL~1.GZ",
     "MY-HOL~1.XX"},
    {"the second of two names of one stem",
     {"my-holiday-photos-2026.tar.gz", "my-holiday-photos-2027.tar.gz"},
     "my-holiday-photos-2027.tar.gz",
     "my-holiday-photos-2027.tar.gz",
     "MY-HOL~2.GZ",
     "MY-HOL~2.XX"},
    {"blanks and a plus", {"a b+c.txt"}, "a b+c.txt", "a b+c.txt", "AB_C~1.TXT", "AB_C~1.XX"},
    {"typed in another case",
     {"my-holiday-photos-2026.tar.gz"},
     "MY-HOLIDAY-PHOTOS-2026.TAR.GZ",
     "my-holiday-photos-2026.tar.gz",
     "MY-HOL~1.GZ",
     "MY-HOL~1.XX"},
#ifndef _WIN32  // Windows keeps one file for names that differ only in case
    {"two case variants: the one typed is read; the other is first in byte order",
     {"report final.pdf", "Report Final.pdf"},
     "report final.pdf",
     "report final.pdf",
     "REPORT~2.PDF",
     "REPORT~2.XX"},
    {"two case variants, neither typed: the first in byte order is read",
     {"report final.pdf", "Report Final.pdf"},
     "REPORT FINAL.PDF",
     "Report Final.pdf",
     "REPORT~1.PDF",
     "REPORT~1.XX"},
#endif
    {"an entry under the alias pushes the number on",
     {"MY-HOL~1.GZ", "my-holiday.tar.gz"},
     "my-holiday.tar.gz",
     "my-holiday.tar.gz",
     "MY-HOL~2.GZ",
     "MY-HOL~2.XX"},
    // The name field's "-" fill would take a leading "-" for its own.
    {"a DOS name that starts with a dash", {"-A.TXT"}, "-A.TXT", "-A.TXT", "_A.TXT", "_A.XX"},
    {"a dash and an extension", {"-.BIN"}, "-.BIN", "-.BIN", "_.BIN", "_.XX"},
    {"a dash alone", {"-"}, "-", "-", "_", "_.XX"},
    {"a dashed name whose underscore name is taken",
     {"_A.TXT", "-a.txt"},
     "-a.txt",
     "-a.txt",
     "_A~1.TXT",
     "_A~1.XX"},
    {"a long name that starts with a dash",
     {"-my-long-name.txt"},
     "-my-long-name.txt",
     "-my-long-name.txt",
     "_MY-LO~1.TXT",
     "_MY-LO~1.XX"},
    {"found under the 12-character name",
     {"LONGFILENAME"},
     "longfilename.bin",
     "LONGFILENAME",
     "LONGFI~1",
     "LONGFI~1.XX"},
};

TEST(LongNames, EncodedUnderTheAliasAndDecodedBackToTheirOwnName) {
  for (const AliasCase& c : kAliasCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::map<std::string, std::string> data;
    uint32_t seed = 1;
    for (const std::string& name : c.entries) {
      data[name] = RandomBytes(3000, seed++);
      WriteFile(dir / name, data[name]);
      SetLocalMtime(dir / name, 1993, 12, 21);
    }
    RunResult r = RunQv27(dir.path(), {"E", c.word});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, EncodeProgress(1));
    // The 12-character name is used only with a line that says so.
    const std::string leaf = c.word.substr(c.word.find_last_of('/') + 1);
    auto upper = [](std::string s) {
      for (char& ch : s) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      return s;
    };
    const std::string fallback = upper(leaf) != upper(c.carried)
                                     ? "qv27: " + leaf + " not found; using " + c.carried + "\n"
                                     : "";
    EXPECT_EQ(r.err, fallback + "qv27: " + c.carried + " is carried as " + c.alias + "\n");
    Names listing = c.entries;
    listing.push_back(c.xx);
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(ListDir(dir.path()), listing);
    std::string xx = ReadFile(dir / c.xx);
    const ExpectedBlockFile want{data[c.carried], c.alias, "211293"};
    // The record block stands before the data blocks and again after them (a dashed DOS
    // name too: the header's name differs from it).
    const std::string record =
        RecordBlockText(want, RecordPayload({c.carried, LocalTime(1993, 12, 21, 12), 0,
                                             Mode(dir / c.carried), PlainCrc32(data[c.carried])}));
    ASSERT_GT(xx.size(), 4 + 2 * record.size());
    EXPECT_EQ(xx.substr(4, record.size()), record);
    EXPECT_EQ(xx.substr(xx.size() - record.size()), record);
    EXPECT_EQ(ReadDataBlocksOnly(xx), data[c.carried]);
    xx = xx.substr(0, 4) + xx.substr(4 + record.size(), xx.size() - 4 - 2 * record.size());
    EXPECT_EQ(RereadBlockFile(xx, want), "");
    xx = ReadFile(dir / c.xx);

    ScratchDir elsewhere;
    WriteFile(elsewhere / c.xx, xx);
    RunResult back = RunQv27(elsewhere.path(), {"D", c.xx});
    EXPECT_EQ(back.exit_code, 0);
    EXPECT_EQ(back.out, kDecodeOneBlock);
    EXPECT_EQ(back.err, "");
    // The record gives the file back its own name, time and bits.
    const std::string& decoded = c.carried;
    Names decoded_listing{decoded, c.xx};
    std::sort(decoded_listing.begin(), decoded_listing.end());
    EXPECT_EQ(ListDir(elsewhere.path()), decoded_listing);
    EXPECT_EQ(ReadFile(elsewhere / decoded), data[c.carried]);
    EXPECT_EQ(Mtime(elsewhere / decoded), LocalTime(1993, 12, 21, 12));
  }
}

TEST(LongNames, DecodeReadsALongNamedTextSilently) {
  ScratchDir dir;
  const std::string hello =
      "\r\n\r\n*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n"
      "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n";
  WriteFile(dir / "saved message from alice.eml", "From: alice\r\n\r\nHere it is:\r\n" + hello);
  RunResult r = RunQv27(dir.path(), {"d", "saved message from alice.eml"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kDecodeOneBlock);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir / "HELLO.TXT"), "hello");
}

// A path that names nothing is named as typed; a word without this system's
// separator ("\\" and ":" on POSIX) is looked for by its leaf in the current
// directory, and the message names the leaf.
TEST(LongNames, AMissingInputShowsTheTwelveCharacterName) {
  struct Case {
    std::string mode, word, out;
  };
  const Case cases[] = {
      {"E", "a-very-long-missing-name.bin", "A-VERY-LONG-"},
      {"D", "MISSING.XX", "MISSING.XX"},
      {"E", "/home/alice/Downloads/report.pdf", "/home/alice/Downloads/report.pdf"},
#ifndef _WIN32
      {"D", "C:\\DATA\\saved-message.eml", "SAVED-MESSAG"},
      {"E", "a:x.bin", "X.BIN"},
#else
      {"D", "C:\\DATA\\saved-message.eml", "C:\\DATA\\saved-message.eml"},
      {"E", "a:x.bin", "a:x.bin"},
#endif
      {"E", "/x.bin", "/x.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ScratchDir dir;
    WriteFile(dir / "OTHER.BIN", "other");
    RunResult r = RunQv27(dir.path(), {c.mode, c.word});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "\r\n\r\n  FILE NOT FOUND ---> " + c.out + "\r\n\r\n");
    EXPECT_EQ(r.err, "qv27: FILE NOT FOUND ---> " + c.out + "\n");
    EXPECT_EQ(ListDir(dir.path()), Names{"OTHER.BIN"});
  }
}

// Only an input that opens is said to be carried under its alias.
TEST(LongNames, ALongNamedDirectoryIsError4WithoutTheAliasLine) {
  ScratchDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(PathOf(dir / "holiday photos")));
  RunResult r = RunQv27(dir.path(), {"E", "holiday photos"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "\r\n\r\n  ERROR READING FILE\r\n\r\n");
  EXPECT_EQ(r.err, "qv27: ERROR READING FILE\nqv27: holiday photos: is a directory\n");
  EXPECT_EQ(ListDir(dir.path()), Names{"holiday photos"});
}

}  // namespace
}  // namespace qv27::test_support
