// A file above 999,999 bytes on the real binary: encoded in parts, each an ordinary
// file in a block file of its own, and joined by the decode from any order of their
// blocks; a missing part, a part that does not fit the others, a part rebuilt from
// its recovery blocks; readers that know only the data blocks see ordinary files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "format/record.h"
#include "support/decode_wrap.h"
#include "support/encode_check.h"
#include "support/test_util.h"
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qv27::test_support {
namespace {

using Names = std::vector<std::string>;

constexpr char kLongName[] = "backup 2026.tgz";  // carried as BACKUP~1.TGZ

std::string Three(int n) {
  std::string digits = std::to_string(n);
  return std::string(3 - digits.size(), '0') + digits;
}

std::string Right(int n, size_t width) {
  std::string digits = std::to_string(n);
  return std::string(width - std::min(width, digits.size()), ' ') + digits;
}

// The XX files of a file of size bytes in parts of part_size, as the encode names them.
Names BlockFileNames(const std::string& stem, int count) {
  Names names;
  for (int n = 1; n <= count; ++n) names.push_back(stem.substr(0, 5) + Three(n) + ".XX");
  return names;
}

// The encode's console for parts of part_size bytes of a file of size bytes.
std::string EncodeConsole(const std::string& dos_name, const std::string& stem, size_t size,
                          size_t part_size) {
  const int count = static_cast<int>((size + part_size - 1) / part_size);
  std::string out = "\r\n ENCODING " + dos_name + " IN " + std::to_string(count) + " PARTS :\r\n";
  for (int n = 1; n <= count; ++n) {
    const size_t bytes = n < count ? part_size : size - (count - 1) * part_size;
    out += "  PART " + Right(n, 3) + " OF " + Right(count, 3) + " ---> " + stem.substr(0, 5) +
           Three(n) + ".XX  (" + stem + "." + Three(n) + ", " + std::to_string(bytes) +
           (bytes == 1 ? " BYTE)\r\n" : " BYTES)\r\n");
  }
  return out + "\r\n";
}

// The decode's console for a text that holds every part whole: the scan, then each
// part's own check and blocks, then the check of the whole.
std::string JoinConsole(const std::string& title, const std::string& stem,
                        const std::vector<int>& blocks) {
  const int count = static_cast<int>(blocks.size());
  std::string out =
      "\r\n SCANNING FOR BLOCK IDENTIFIER   OK\r\n SCANNING FOR BLOCK HEADERS      OK"
      "\r\n\r\n JOINING " +
      std::to_string(count) + " PARTS ---> " + title;
  for (int n = 1; n <= count; ++n) {
    out += "\r\n\r\n PART " + Right(n, 3) + " OF " + Right(count, 3) + " ---> " + stem + "." +
           Three(n) + "\r\n CHECKING FOR BLOCK ERRORS       OK\r\n\r\n DECODING BLOCK :\r\n";
    for (int b = 1; b <= blocks[n - 1]; ++b) out += Right(b, 4);
  }
  return out + "\r\n\r\n CHECKING THE JOINED FILE        OK\r\n";
}

// Every block of the texts (data, recovery and record blocks), each from its header
// to the next header or the end.
Names BlocksOf(const Names& texts) {
  Names blocks;
  for (const std::string& xx : texts) {
    std::vector<size_t> starts;
    for (size_t at = xx.find("*QV27"); at != std::string::npos; at = xx.find("*QV27", at + 1)) {
      starts.push_back(at);
    }
    for (size_t k = 0; k < starts.size(); ++k) {
      const size_t end = k + 1 < starts.size() ? starts[k + 1] : xx.size();
      blocks.push_back(xx.substr(starts[k], end - starts[k]));
    }
  }
  return blocks;
}

// The blocks as an mbox, one message each, in a shuffled order.
std::string ShuffledMbox(Names blocks, uint32_t seed) {
  std::mt19937 random(seed);
  std::shuffle(blocks.begin(), blocks.end(), random);
  std::string box;
  for (size_t k = 0; k < blocks.size(); ++k) {
    box += "From sender@example.org Thu Dec 24 08:00:00 2026\nSubject: block " + std::to_string(k) +
           "\n\n" + blocks[k] + "\n";
  }
  return box;
}

struct Sent {
  std::string data;
  Names names;  // the XX files
  Names texts;  // their contents
  RunResult run;
};

Sent EncodeInParts(const std::string& name, size_t size, const Names& options, uint32_t seed) {
  ScratchDir dir;
  Sent s;
  s.data = RandomBytes(size, seed);
  WriteFile(dir / name, s.data);
  SetLocalMtime(dir / name, 2026, 7, 14, 15, 30, 12);
#ifndef _WIN32
  chmod((dir / name).c_str(), 0750);
#endif
  Names args = {"E", name};
  args.insert(args.end(), options.begin(), options.end());
  s.run = RunQv27(dir.path(), args);
  for (const std::string& entry : ListDir(dir.path())) {
    if (entry != name) {
      s.names.push_back(entry);
      s.texts.push_back(ReadFile(dir / entry));
    }
  }
  return s;
}

TEST(Parts, A5MbFileShuffledThroughAnMboxIsRebuiltWholeUnderItsOwnName) {
  const Sent s = EncodeInParts(kLongName, 5000000, {}, 31);
  ASSERT_EQ(s.run.exit_code, 0);
  EXPECT_EQ(s.run.out, EncodeConsole("BACKUP~1.TGZ", "BACKUP~1", 5000000, 999999));
  EXPECT_EQ(s.run.err, "qv27: backup 2026.tgz is carried as BACKUP~1.TGZ\n");
  EXPECT_EQ(s.names, BlockFileNames("BACKUP~1", 6));
  for (const uint32_t seed : {1U, 2U}) {
    SCOPED_TRACE(seed);
    ScratchDir receiver;
    WriteFile(receiver / "inbox", ShuffledMbox(BlocksOf(s.texts), seed));
    const RunResult r = RunQv27(receiver.path(), {"D", "inbox"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, JoinConsole(kLongName, "BACKUP~1", {99, 99, 99, 99, 99, 1}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ListDir(receiver.path()), (Names{kLongName, "inbox"}));
    EXPECT_TRUE(ReadFile(receiver / kLongName) == s.data);
    EXPECT_EQ(Mtime(receiver / kLongName), LocalTime(2026, 7, 14, 15, 30, 12));
#ifndef _WIN32
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(Mode(receiver / kLongName), 0750u & ~static_cast<unsigned>(mask));
#endif
  }
}

// Parts of 999,999 bytes at the largest layout and without one, and of what 99 blocks
// of a given layout carry; the console names each part.
TEST(Parts, AFileAboveTheSizeFieldsLimitEncodesInParts) {
  struct Case {
    size_t size;
    Names layout;
    size_t part_size;
    std::string fields;  // the first part's size, date and layout fields
  };
  const Case cases[] = {
      {1000000, {"100", "200"}, 999999, "-999999-140726-100-200-"},
      {1000000, {}, 999999, "-999999-140726--68-200-"},
      {1000000, {"100"}, 999999, "-999999-140726-100-136-"},
      {1000000, {"60", "10"}, 40095, "-040095-140726--60--10-"},
      {2999997, {"68", "85"}, 424116, "-424116-140726--68--85-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " " << c.layout.size());
    const Sent s = EncodeInParts("R.BIN", c.size, c.layout, 9);
    ASSERT_EQ(s.run.exit_code, 0);
    EXPECT_EQ(s.run.out, EncodeConsole("R.BIN", "R", c.size, c.part_size));
    EXPECT_EQ(s.run.err, "");
    const int count = static_cast<int>((c.size + c.part_size - 1) / c.part_size);
    ASSERT_EQ(s.names, BlockFileNames("R", count));
    // A reader that knows only the data blocks gets each part, and the parts in
    // order are the file.
    std::string joined;
    for (const std::string& xx : s.texts) joined += ReadDataBlocksOnly(xx);
    EXPECT_TRUE(joined == s.data);
    // The record block comes before the first data block, and both carry the part's
    // fields and name.
    const size_t record = s.texts[0].find("*QV27F1" + c.fields);
    const size_t data = s.texts[0].find("*QV2701" + c.fields);
    EXPECT_LT(record, data);
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(s.texts[0].substr(data + 39, 15), "-------R.001--1");
  }
}

TEST(Parts, AMissingPartIsNamedAndNothingOfTheFileIsWritten) {
  const Sent s = EncodeInParts(kLongName, 5000000, {}, 32);
  ASSERT_EQ(s.run.exit_code, 0);
  struct Case {
    std::vector<int> left_out;
    std::string list;
  };
  const Case cases[] = {{{4}, "4"}, {{1, 2, 3, 6}, "1-3, 6"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    Names kept;
    for (size_t k = 0; k < s.texts.size(); ++k) {
      if (std::find(c.left_out.begin(), c.left_out.end(), static_cast<int>(k + 1)) ==
          c.left_out.end()) {
        kept.push_back(s.texts[k]);
      }
    }
    ScratchDir receiver;
    WriteFile(receiver / "inbox", ShuffledMbox(BlocksOf(kept), 3));
    const RunResult r = RunQv27(receiver.path(), {"D", "inbox"});
    EXPECT_EQ(r.exit_code, 23);
    const std::string line = "MISSING PARTS " + c.list + " OF 6 ---> " + kLongName;
    EXPECT_EQ(r.out,
              "\r\n SCANNING FOR BLOCK IDENTIFIER   OK\r\n SCANNING FOR BLOCK HEADERS      OK"
              "\r\n\r\n JOINING 6 PARTS ---> " +
                  std::string(kLongName) + "\r\n\r\n   " + line + "\r\n\r\n\r\n");
    EXPECT_EQ(r.err, "qv27: " + line + "\nqv27: error 23: parts of a file are missing\n");
    EXPECT_EQ(ListDir(receiver.path()), Names{"inbox"});
  }
}

// From a script, standard input answers each question in turn (`yes | qv27 E`); its
// end counts as N, before anything is written.
TEST(Parts, AScriptAnswersEveryQuestionFromStandardInput) {
  const std::string data = RandomBytes(2100000, 38);
  for (const char* answers : {"y\ny\n", "y\n"}) {
    SCOPED_TRACE(answers);
    ScratchDir dir;
    WriteFile(dir / "BIG.BIN", data);
    WriteFile(dir / "BIG001.XX", "old one");
    WriteFile(dir / "BIG003.XX", "old three");
    const RunResult r = RunQv27(dir.path(), {"E", "BIG.BIN"}, answers);
    EXPECT_EQ(r.exit_code, 0);
    const bool all = std::string(answers) == "y\ny\n";
    EXPECT_EQ(ListDir(dir.path()), all ? (Names{"BIG.BIN", "BIG001.XX", "BIG002.XX", "BIG003.XX"})
                                       : (Names{"BIG.BIN", "BIG001.XX", "BIG003.XX"}));
    EXPECT_EQ(ReadFile(dir / "BIG001.XX") == "old one", !all);
    EXPECT_EQ(ReadDataBlocksOnly(ReadFile(dir / "BIG003.XX")) == data.substr(1999998), all);
  }
}

// Beside other files the joined file is one file of the text, named once, in the
// order of its first block; a part missing ends that file only.
TEST(Parts, AJoinedFileAmongOthersIsOneFileOfTheText) {
  ScratchDir sender;
  const std::string big = RandomBytes(1200000, 36);
  WriteFile(sender / "BIG.BIN", big);
  WriteFile(sender / "HI.TXT", "hello");
  ASSERT_EQ(RunQv27(sender.path(), {"E", "BIG.BIN"}).exit_code, 0);
  ASSERT_EQ(RunQv27(sender.path(), {"E", "HI.TXT"}).exit_code, 0);
  const std::string one = ReadFile(sender / "BIG001.XX"), two = ReadFile(sender / "BIG002.XX");
  const std::string hi = ReadFile(sender / "HI.XX");
  const std::string scan =
      "\r\n SCANNING FOR BLOCK IDENTIFIER   OK\r\n SCANNING FOR BLOCK HEADERS      OK";
  const std::string hi_report =
      "\r\n FILE 2 OF 2 ---> HI.TXT\r\n CHECKING FOR BLOCK ERRORS       OK\r\n"
      "\r\n DECODING BLOCK :\r\n   1\r\n";
  std::string joined = JoinConsole("BIG.BIN", "BIG", {99, 20});
  joined = joined.substr(scan.size() + 4);  // from " JOINING" on
  {
    ScratchDir receiver;
    WriteFile(receiver / "in.txt", one + hi + two);
    const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, scan + "\r\n\r\n FILE 1 OF 2 ---> BIG.BIN\r\n" + joined + hi_report +
                         "\r\n FILES REBUILT = 2 OF 2\r\n");
    EXPECT_EQ(ListDir(receiver.path()), (Names{"BIG.BIN", "HI.TXT", "in.txt"}));
    EXPECT_TRUE(ReadFile(receiver / "BIG.BIN") == big);
  }
  {
    ScratchDir receiver;
    WriteFile(receiver / "in.txt", two + hi);
    const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"});
    EXPECT_EQ(r.exit_code, 23);
    EXPECT_EQ(r.out, scan + "\r\n\r\n FILE 1 OF 2 ---> BIG.BIN\r\n JOINING 2 PARTS ---> BIG.BIN" +
                         "\r\n\r\n   MISSING PARTS 1 OF 2 ---> BIG.BIN\r\n\r\n\r\n" + hi_report +
                         "\r\n FILES REBUILT = 1 OF 2\r\n");
    EXPECT_EQ(ListDir(receiver.path()), (Names{"HI.TXT", "in.txt"}));
  }
}

// Two encodes of one file that agree on its name, size, CRC-32 and the number of
// parts but not on the parts' size: a part of the other one does not fit, and is not
// used in place of a part of the file's own plan.
TEST(Parts, APartThatDoesNotFitThePlanIsNotUsed) {
  const Sent wide = EncodeInParts("BOTH.BIN", 2000000, {}, 33);        // 999,999 + 999,999 + 2
  const Sent narrow = EncodeInParts("BOTH.BIN", 2000000, {"60"}, 33);  // 886,545 x 2 + 226,910
  ASSERT_EQ(wide.texts.size(), 3u);
  ASSERT_EQ(narrow.texts.size(), 3u);
  const std::string not_used = "\r\n  PART BOTH.002 NOT USED: ITS RECORD DOES NOT FIT THE OTHERS";
  const std::string head =
      "\r\n SCANNING FOR BLOCK IDENTIFIER   OK\r\n SCANNING FOR BLOCK HEADERS      OK";
  {
    ScratchDir receiver;
    WriteFile(receiver / "in.txt", wide.texts[0] + wide.texts[1] + narrow.texts[1] + wide.texts[2]);
    const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"});
    EXPECT_EQ(r.exit_code, 0);
    std::string want = JoinConsole("BOTH.BIN", "BOTH", {99, 99, 1});
    want.insert(want.find("\r\n\r\n PART "), not_used);
    EXPECT_EQ(r.out, want);
    EXPECT_TRUE(ReadFile(receiver / "BOTH.BIN") == wide.data);
  }
  {
    ScratchDir receiver;
    WriteFile(receiver / "in.txt", wide.texts[0] + narrow.texts[1] + wide.texts[2]);
    const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"});
    EXPECT_EQ(r.exit_code, 23);
    EXPECT_EQ(r.out, head + "\r\n\r\n JOINING 3 PARTS ---> BOTH.BIN" + not_used +
                         "\r\n\r\n   MISSING PARTS 2 OF 3 ---> BOTH.BIN\r\n\r\n\r\n");
    EXPECT_EQ(ListDir(receiver.path()), Names{"in.txt"});
  }
}

// Parts whose blocks all pass but whose records are forged: another CRC-32 of the
// whole drops the joined file; a whole size that no plan of parts makes (near 2^64,
// where offset and size would wrap) leaves every part unused.
TEST(Parts, ForgedRecordsOfPartsAreCaught) {
  ScratchDir sender;
  const std::string big = RandomBytes(1200000, 37);
  WriteFile(sender / "BIG.BIN", big);
  SetLocalMtime(sender / "BIG.BIN", 2026, 7, 14);
  ASSERT_EQ(RunQv27(sender.path(), {"E", "BIG.BIN"}).exit_code, 0);
  const std::string one = ReadFile(sender / "BIG001.XX"), two = ReadFile(sender / "BIG002.XX");
  const uint32_t crc = Crc32Update(0, reinterpret_cast<const uint8_t*>(big.data()), big.size());
  const std::string not_used = " NOT USED: ITS RECORD DOES NOT FIT THE OTHERS";
  struct Case {
    const char* what;
    uint32_t whole_crc;
    uint64_t whole_size;
    int exit_code;
    std::string tail;  // the end of the console
    std::string err;
  };
  const Case cases[] = {
      {"another CRC-32", crc ^ 0x80000000U, big.size(), 21,
       "PART   2 OF   2 ---> BIG.002\r\n CHECKING FOR BLOCK ERRORS       OK\r\n"
       "\r\n DECODING BLOCK :\r\n"
       "   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15  16  17  18  19  20"
       "\r\n\r\n  CRC-32 FAILURE ---> BIG.BIN\r\n  FILE ERASED ---> BIG.BIN\r\n",
       "qv27: CRC-32 FAILURE ---> BIG.BIN\nqv27: FILE ERASED ---> BIG.BIN\n"},
      {"a whole size that wraps", crc, ~uint64_t{0}, 23,
       "\r\n  PART BIG.001" + not_used + "\r\n  PART BIG.002" + not_used +
           "\r\n\r\n   MISSING PARTS 1-2 OF 2 ---> BIG.BIN\r\n\r\n\r\n",
       "qv27: MISSING PARTS 1-2 OF 2 ---> BIG.BIN\n"
       "qv27: error 23: parts of a file are missing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (int n = 1; n <= 2; ++n) {
      std::string xx = n == 1 ? one : two;
      FileRecord record;
      record.name = "BIG.BIN";
      record.mode = 0644;
      record.part = true;
      record.whole_size = c.whole_size;
      record.offset = n == 1 ? 0 : c.whole_size - (big.size() - 999999);
      record.number = static_cast<uint16_t>(n);
      record.count = 2;
      record.whole_crc = c.whole_crc;
      const std::vector<uint8_t> payload = EncodeRecord(record);
      const ExpectedBlockFile want{n == 1 ? big.substr(0, 999999) : big.substr(999999),
                                   "BIG.00" + std::to_string(n), "140726", 68, 200};
      const std::string forged = RecordBlockText(want, std::string(payload.begin(), payload.end()));
      for (size_t at = xx.find("*QV27F1"); at != std::string::npos;
           at = xx.find("*QV27F1", at + 1)) {
        const size_t end = std::min(xx.find("*QV27", at + 1), xx.size());
        xx.replace(at, end - at, forged);
      }
      text += xx;
    }
    ScratchDir receiver;
    WriteFile(receiver / "in.txt", text);
    const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    ASSERT_GE(r.out.size(), c.tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ListDir(receiver.path()), Names{"in.txt"});
  }
}

// A part with a header the scan cannot take (a number or total past 99, a size that
// is no number, a number above the total) is still a part: its decoding ends the
// joined file with that header's error, and nothing of the file is written.
TEST(Parts, APartWithAFaultyHeaderEndsTheJoinedFileWithItsError) {
  ScratchDir sender;
  WriteFile(sender / "BIG.BIN", RandomBytes(1200000, 39));
  ASSERT_EQ(RunQv27(sender.path(), {"E", "BIG.BIN"}).exit_code, 0);
  const std::string one = ReadFile(sender / "BIG001.XX"), two = ReadFile(sender / "BIG002.XX");
  const size_t third = two.find("--3-OF-20");
  ASSERT_NE(third, std::string::npos);
  const size_t header = two.rfind("*QV2701", third);
  struct Case {
    size_t at;  // from the third header's start
    std::string field;
    int exit_code;
    std::string line;
  };
  const std::string bad_header = "INVALID QV27 HEADER FORMAT ---> BLOCK 3";
  const Case cases[] = {
      {51, "189", 10, " " + bad_header},
      {57, "189", 10, " " + bad_header},
      {9, "X", 10, " " + bad_header},
      {51, "-21", 19, "  BLOCK NUMBER GREATER THAN BLOCK TOTAL ---> PHYSICAL POSITION 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    std::string faulty = two;
    faulty.replace(header + c.at, c.field.size(), c.field);
    ScratchDir receiver;
    WriteFile(receiver / "in.txt", one + faulty);
    const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    const std::string tail = "\r\n PART   2 OF   2 ---> BIG.002\r\n\r\n" + c.line + "\r\n\r\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.err, "qv27: " + c.line.substr(c.line.find_first_not_of(' ')) + "\n");
    EXPECT_EQ(ListDir(receiver.path()), Names{"in.txt"});
  }
}

// A part whose blocks fail their checks ends the joined file as it would end a file
// of its own (a checksum, missing blocks), and nothing of the joined file is left.
TEST(Parts, APartWhoseBlocksFailEndsTheJoinedFile) {
  ScratchDir sender;
  const std::string big = RandomBytes(1200000, 44);
  WriteFile(sender / "BIG.BIN", big);
  ASSERT_EQ(RunQv27(sender.path(), {"E", "BIG.BIN"}).exit_code, 0);
  const std::string one = ReadFile(sender / "BIG001.XX"), two = ReadFile(sender / "BIG002.XX");
  std::string damaged = two;
  const size_t data = damaged.find('\n', damaged.find("--3-OF-20")) + 10;
  damaged[data] = damaged[data] == 'A' ? 'B' : 'A';
  std::string short_one = two;
  const size_t fifth = short_one.rfind("*QV2701", short_one.find("--5-OF-20"));
  short_one.erase(fifth, short_one.find("*QV2701", fifth + 1) - fifth);
  // Block 3 of part 2 with wrong bytes that pass its checksum: the part's own CRC-32
  // in its record catches them.
  std::string passing = two;
  const size_t third = passing.rfind("*QV2701", passing.find("--3-OF-20"));
  const size_t fourth = passing.find("*QV2701", third + 1);
  constexpr size_t kPayload = 199 * 68 / 4 * 3;
  passing.replace(third, fourth - third,
                  PassingButWrong(passing.substr(third, fourth - third),
                                  big.substr(999999 + 2 * kPayload, kPayload), 100, 68));
  std::string numbers;
  for (int n = 1; n <= 20; ++n) numbers += (n < 10 ? "   " : "  ") + std::to_string(n);
  struct Case {
    const char* what;
    std::string part;
    int exit_code;
    std::string tail;
    std::string err;
  };
  const Case cases[] = {
      {"a block that passes its checksum with wrong bytes", passing, 21,
       numbers + "\r\n\r\n  CRC FAILURE ---> BLOCK 20\r\n  FILE ERASED ---> BIG.BIN\r\n",
       "qv27: CRC FAILURE ---> BLOCK 20\nqv27: the whole-file check failed: the decoded bytes do "
       "not have the CRC-32 that the file's record gives\nqv27: FILE ERASED ---> BIG.BIN\n"},
      {"a block that fails its checksum", damaged, 21,
       "\r\n DECODING BLOCK :\r\n   1   2   3\r\n\r\n  CRC FAILURE ---> BLOCK 3\r\n"
       "  FILE ERASED ---> BIG.BIN\r\n",
       "qv27: CRC FAILURE ---> BLOCK 3\nqv27: FILE ERASED ---> BIG.BIN\n"},
      {"a block missing", short_one, 22, "  MISSING BLOCKS 5\r\n\r\n\r\n\r\n",
       "qv27: MISSING BLOCKS 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir receiver;
    WriteFile(receiver / "in.txt", one + c.part);
    const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    ASSERT_GE(r.out.size(), c.tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail);
    EXPECT_NE(r.out.find("\r\n PART   2 OF   2 ---> BIG.002\r\n"), std::string::npos);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ListDir(receiver.path()), Names{"in.txt"});
  }
}

// The text's copies of the record blocks of a two-part BIG.BIN (dated 14 July 2026,
// at 68 columns and 200 rows) replaced by blocks carrying record.
std::string WithRecord(std::string xx, int n, const std::string& big, FileRecord record) {
  record.number = static_cast<uint16_t>(n);
  record.offset = n == 1 ? 0 : 999999;
  const std::vector<uint8_t> payload = EncodeRecord(record);
  const ExpectedBlockFile want{n == 1 ? big.substr(0, 999999) : big.substr(999999),
                               "BIG.00" + std::to_string(n), "140726", 68, 200};
  const std::string forged = RecordBlockText(want, std::string(payload.begin(), payload.end()));
  for (size_t at = xx.find("*QV27F1"); at != std::string::npos; at = xx.find("*QV27F1", at + 1)) {
    const size_t end = std::min(xx.find("*QV27", at + 1), xx.size());
    xx.replace(at, end - at, forged);
  }
  return xx;
}

// A record name that could do harm is not taken for the joined file either: it is
// written under the parts' name without the number, and standard error says so.
TEST(Parts, AJoinedFileWhoseOwnNameIsUnsafeTakesThePartsName) {
  ScratchDir sender;
  const std::string big = RandomBytes(1200000, 40);
  WriteFile(sender / "BIG.BIN", big);
  SetLocalMtime(sender / "BIG.BIN", 2026, 7, 14);
  ASSERT_EQ(RunQv27(sender.path(), {"E", "BIG.BIN"}).exit_code, 0);
  const std::string one = ReadFile(sender / "BIG001.XX"), two = ReadFile(sender / "BIG002.XX");
  for (const char* name : {"../x", ".bashrc", "a\nb", "x\xE2\x80\xAEgpj.exe"}) {
    SCOPED_TRACE(name);
    FileRecord record;
    record.name = name;
    record.mode = 0644;
    record.part = true;
    record.whole_size = big.size();
    record.count = 2;
    record.whole_crc = Crc32Update(0, reinterpret_cast<const uint8_t*>(big.data()), big.size());
    ScratchDir receiver;
    WriteFile(receiver / "in.txt",
              WithRecord(one, 1, big, record) + WithRecord(two, 2, big, record));
    const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, JoinConsole("BIG", "BIG", {99, 20}));
    EXPECT_EQ(r.err, "qv27: the name in the record cannot be used here; written as BIG\n");
    EXPECT_EQ(ListDir(receiver.path()), (Names{"BIG", "in.txt"}));
    EXPECT_TRUE(ReadFile(receiver / "BIG") == big);
  }
}

// The text with every header's name field of part n (data and record blocks alike)
// made field, which the block checksums do not cover.
std::string WithNameField(std::string xx, int n, const std::string& field) {
  const std::string old = "-----BIG.00" + std::to_string(n);
  for (size_t at = xx.find(old); at != std::string::npos; at = xx.find(old, at + field.size())) {
    xx.replace(at, old.size(), field);
  }
  return xx;
}

// True when text holds no byte a terminal acts on (C0 but CR and LF, DEL, C1 bytes).
bool HoldsNoControlByte(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\r' && b != '\n') || (b >= 0x7F && b <= 0x9F);
  });
}

// The parts' name field, which a joined file falls back to when its record's name is
// refused, is held to the rule of a header's name: a hidden, escaping or blank-led
// name ends the file with error 7 and writes nothing (an existing .bashrc is neither
// asked about nor replaced), and every line shows the name escaped.
TEST(Parts, AJoinedFileFallsBackOnlyToASafePartsName) {
  ScratchDir sender;
  const std::string big = RandomBytes(1200000, 46);
  WriteFile(sender / "BIG.BIN", big);
  SetLocalMtime(sender / "BIG.BIN", 2026, 7, 14);
  ASSERT_EQ(RunQv27(sender.path(), {"E", "BIG.BIN"}).exit_code, 0);
  const std::string one = ReadFile(sender / "BIG001.XX"), two = ReadFile(sender / "BIG002.XX");
  const struct {
    std::string field;  // of part 1; part 2's ends in 2
    std::string title;  // the joined file as the console shows it
    std::string left;   // a file of that name in the directory before the run
    std::string fault;  // what standard error says of the name
  } cases[] = {
      {"-.bashrc.001", ".bashrc", "", "starts with a dot (a hidden file)"},
      {"-.bashrc.001", ".bashrc", ".bashrc", "starts with a dot (a hidden file)"},
      {"----\x1b[2J.001", "\\x1b[2J", "", "holds a control character"},
      {"------ X.001", "\\x20X", "", "starts or ends with a blank"},
      {"--------.001", ".001", "", "starts with a dot (a hidden file)"},
  };
  const std::string scan =
      "\r\n SCANNING FOR BLOCK IDENTIFIER   OK\r\n SCANNING FOR BLOCK HEADERS      OK";
  for (const char* own : {"../x", "notes.txt"}) {
    FileRecord record;
    record.name = own;
    record.mode = 0644;
    record.part = true;
    record.whole_size = big.size();
    record.count = 2;
    record.whole_crc = Crc32Update(0, reinterpret_cast<const uint8_t*>(big.data()), big.size());
    for (const auto& c : cases) {
      SCOPED_TRACE(own + (" " + c.field) + " " + c.left);
      std::string second = c.field;
      second.back() = '2';
      ScratchDir receiver;
      WriteFile(receiver / "in.txt", WithNameField(WithRecord(one, 1, big, record), 1, c.field) +
                                         WithNameField(WithRecord(two, 2, big, record), 2, second));
      Names expected = {"in.txt"};
      if (!c.left.empty()) {
        WriteFile(receiver / c.left, "mine");
        expected.insert(expected.begin(), c.left);
      }
      // A question would be answered Y.
      const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"}, "y\n");
      EXPECT_TRUE(HoldsNoControlByte(r.out)) << r.out;
      EXPECT_TRUE(HoldsNoControlByte(r.err)) << r.err;
      if (record.name == "notes.txt") {
        // A safe name of its own: the parts' name is never used.
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        expected.push_back("notes.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListDir(receiver.path()), expected);
        EXPECT_TRUE(ReadFile(receiver / "notes.txt") == big);
        continue;
      }
      EXPECT_EQ(r.exit_code, 7);
      EXPECT_EQ(r.out, scan + "\r\n\r\n JOINING 2 PARTS ---> " + c.title +
                           "\r\n\r\n  FILE CREATION ERROR\r\n\r\n");
      EXPECT_EQ(r.err, "qv27: FILE CREATION ERROR\nqv27: the name " + c.title +
                           " from the parts' name field " + c.fault + "\n");
      EXPECT_EQ(ListDir(receiver.path()), expected);
      if (!c.left.empty()) {
        EXPECT_EQ(ReadFile(receiver / c.left), "mine");
      }
    }
  }
}

// Two parts of one number (the same file encoded beside another entry, so under
// another alias): the first in the text is used, the other is named as not used.
TEST(Parts, ASecondPartOfOneNumberIsNotUsed) {
  const std::string big = RandomBytes(1200000, 41);
  Names first, second;
  for (const bool crowded : {false, true}) {
    ScratchDir sender;
    WriteFile(sender / "big file.bin", big);
    if (crowded) WriteFile(sender / "BIGFIL~1.BIN", "taken");
    ASSERT_EQ(RunQv27(sender.path(), {"E", "big file.bin"}).exit_code, 0);
    Names& texts = crowded ? second : first;
    for (const char* name : {"BIGFI001.XX", "BIGFI002.XX"})
      texts.push_back(ReadFile(sender / name));
  }
  ASSERT_NE(first[1], second[1]);  // their name fields differ: BIGFIL~1.002, BIGFIL~2.002
  ScratchDir receiver;
  WriteFile(receiver / "in.txt", first[0] + second[1] + first[1]);
  const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"});
  EXPECT_EQ(r.exit_code, 0);
  std::string want = JoinConsole("big file.bin", "BIGFIL~1", {99, 20});
  want.insert(want.find("\r\n\r\n PART "),
              "\r\n  PART BIGFIL~1.002 NOT USED: ITS RECORD DOES NOT FIT THE OTHERS");
  const size_t second_part = want.find("BIGFIL~1.002\r\n CHECKING");
  ASSERT_NE(second_part, std::string::npos);
  want.replace(second_part, 12, "BIGFIL~2.002");
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(ListDir(receiver.path()), (Names{"big file.bin", "in.txt"}));
  EXPECT_TRUE(ReadFile(receiver / "big file.bin") == big);
}

// The joined file that would be the text itself is refused before anything is asked
// or written; an answer of N to the joined file's question among other files keeps
// the existing file and every other file is still rebuilt.
TEST(Parts, ARefusedOrDeclinedJoinedFileLosesNothing) {
  ScratchDir sender;
  const std::string big = RandomBytes(1200000, 42);
  WriteFile(sender / "in.txt", big);
  WriteFile(sender / "HI.TXT", "hello");
  ASSERT_EQ(RunQv27(sender.path(), {"E", "in.txt"}).exit_code, 0);
  ASSERT_EQ(RunQv27(sender.path(), {"E", "HI.TXT"}).exit_code, 0);
  const std::string one = ReadFile(sender / "IN001.XX"), two = ReadFile(sender / "IN002.XX");
  const std::string hi = ReadFile(sender / "HI.XX");
  const std::string scan =
      "\r\n SCANNING FOR BLOCK IDENTIFIER   OK\r\n SCANNING FOR BLOCK HEADERS      OK";
  {
    ScratchDir receiver;
    WriteFile(receiver / "in.txt", one + two);
    const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"}, "y\n");
    EXPECT_EQ(r.exit_code, 16);
    EXPECT_EQ(r.out, scan + "\r\n\r\n JOINING 2 PARTS ---> in.txt" +
                         "\r\n\r\n   CANNOT OVERWRITE FILE TO DECODE\r\n\r\n");
    EXPECT_EQ(ListDir(receiver.path()), Names{"in.txt"});
    EXPECT_TRUE(ReadFile(receiver / "in.txt") == one + two);
  }
  {
    ScratchDir receiver;
    WriteFile(receiver / "box", one + hi + two);
    WriteFile(receiver / "in.txt", "mine");
    const RunResult r = RunQv27(receiver.path(), {"D", "box"}, "n\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              scan + "\r\n\r\n FILE 1 OF 2 ---> in.txt\r\n JOINING 2 PARTS ---> in.txt" +
                  "\r\n Overwrite in.txt file ??? (Y/N) \r\n\r\n Decoding Aborted\r\n\r\n\r\n\r\n" +
                  "\r\n FILE 2 OF 2 ---> HI.TXT\r\n CHECKING FOR BLOCK ERRORS       OK\r\n"
                  "\r\n DECODING BLOCK :\r\n   1\r\n\r\n FILES REBUILT = 1 OF 2\r\n");
    EXPECT_EQ(ListDir(receiver.path()), (Names{"HI.TXT", "box", "in.txt"}));
    EXPECT_EQ(ReadFile(receiver / "in.txt"), "mine");
  }
}

// Another file of the text under the joined file's name comes after it and is asked
// about; the end of standard input answers N, and the joined file stays whole.
TEST(Parts, AFileUnderTheJoinedFilesNameDoesNotReplaceIt) {
  ScratchDir sender, other;
  const std::string big = RandomBytes(1200000, 45);
  WriteFile(sender / "BIG.BIN", big);
  WriteFile(other / "BIG.BIN", "other");
  ASSERT_EQ(RunQv27(sender.path(), {"E", "BIG.BIN"}).exit_code, 0);
  ASSERT_EQ(RunQv27(other.path(), {"E", "BIG.BIN"}).exit_code, 0);
  ScratchDir receiver;
  WriteFile(receiver / "in.txt", ReadFile(sender / "BIG001.XX") + ReadFile(sender / "BIG002.XX") +
                                     ReadFile(other / "BIG.XX"));
  const RunResult r = RunQv27(receiver.path(), {"D", "in.txt"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string tail =
      "\r\n CHECKING THE JOINED FILE        OK\r\n\r\n FILE 2 OF 2 ---> BIG.BIN\r\n"
      " CHECKING FOR BLOCK ERRORS       OK\r\n\r\n Overwrite BIG.BIN file ??? (Y/N) \r\n"
      "\r\n Decoding Aborted\r\n\r\n\r\n\r\n\r\n FILES REBUILT = 1 OF 2\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(ListDir(receiver.path()), (Names{"BIG.BIN", "in.txt"}));
  EXPECT_TRUE(ReadFile(receiver / "BIG.BIN") == big);
}

#ifndef _WIN32
// A decode ended by a signal while it joins leaves no temporary file and nothing under
// the joined file's name: each run is ended as soon as its temporary file holds bytes
// of the first part (a run that ended before the signal came must have the whole file).
TEST(Parts, AJoinEndedBySignalLeavesNothing) {
  const Sent s = EncodeInParts("BIG.BIN", 6000000, {}, 43);
  ASSERT_EQ(s.run.exit_code, 0);
  std::string text;
  for (const std::string& xx : s.texts) text += xx;
  struct Case {
    const char* name;
    int number;
  };
  bool any_ended = false;
  for (const Case c : {Case{"INT", 2}, Case{"TERM", 15}, Case{"HUP", 1}}) {
    SCOPED_TRACE(c.name);
    ScratchDir receiver;
    WriteFile(receiver / "in.txt", text);
    // Job control, so that the program in the background does not start with SIGINT
    // ignored.
    const std::string command =
        "set -m; cd " + ShellQuote(receiver.path()) + " || exit; " +
        ShellQuote(ProgramCommand().back()) +
        " D in.txt >/dev/null 2>&1 </dev/null & p=$!; shopt -s nullglob dotglob;"
        " until t=(.qv27-*); [ -s \"${t[0]:-none}\" ] || ! kill -0 $p 2>/dev/null; do :; done;"
        " kill -" +
        std::string(c.name) + " $p; wait $p; echo \"code $?\"";
    const ShellResult r = RunShell("bash -c " + ShellQuote(command) + " 2>/dev/null");
    const size_t at = r.output.rfind("code ");
    ASSERT_NE(at, std::string::npos) << r.output;
    const int code = std::atoi(r.output.c_str() + at + 5);
    if (code == 0) {
      EXPECT_TRUE(ReadFile(receiver / "BIG.BIN") == s.data);
      continue;
    }
    any_ended = true;
    EXPECT_EQ(code, 128 + c.number) << r.output;
    EXPECT_EQ(ListDir(receiver.path()), Names{"in.txt"});
  }
  EXPECT_TRUE(any_ended);
}
#endif

// Recovery blocks travel with each part: a damaged block of one part and a lost block
// of another are rebuilt, and the parts still join.
TEST(Parts, APartRebuiltFromItsRecoveryBlocksStillJoins) {
  const Sent s = EncodeInParts("REC.BIN", 2500000, {"68", "R2"}, 34);
  ASSERT_EQ(s.run.exit_code, 0);
  ASSERT_EQ(s.texts.size(), 3u);
  Names texts = s.texts;
  // Part 1: a data character of block 7 changed; part 3: block 2 taken out.
  const size_t seventh = texts[0].find("--7-OF-99");
  ASSERT_NE(seventh, std::string::npos);
  const size_t at = texts[0].find('\n', seventh) + 10;
  texts[0][at] = texts[0][at] == 'A' ? 'B' : 'A';
  const size_t second = texts[2].rfind("*QV2701", texts[2].find("--2-OF-"));
  const size_t third = texts[2].find("*QV2701", second + 1);
  texts[2].erase(second, third - second);
  ScratchDir receiver;
  WriteFile(receiver / "inbox", ShuffledMbox(BlocksOf(texts), 5));
  const RunResult r = RunQv27(receiver.path(), {"D", "inbox"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("  BLOCK 7 REBUILT FROM RECOVERY BLOCKS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  BLOCK 2 REBUILT FROM RECOVERY BLOCKS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" CHECKING THE JOINED FILE        OK"), std::string::npos);
  EXPECT_EQ(ListDir(receiver.path()), (Names{"REC.BIN", "inbox"}));
  EXPECT_TRUE(ReadFile(receiver / "REC.BIN") == s.data);
}

// A damaged block of a part after the first is rebuilt while the part is written: the
// blocks that pass go to their places in the joined file as the rebuild reads them, and
// the rebuilt ones after them, at the part's own place.
TEST(Parts, DamagedBlocksOfALaterPartAreRebuiltInTheirPlaces) {
  const Sent s = EncodeInParts("LATE.BIN", 2500000, {"68", "R3"}, 36);
  ASSERT_EQ(s.run.exit_code, 0);
  ASSERT_EQ(s.texts.size(), 3u);
  Names texts = s.texts;
  for (const char* block : {"-30-OF-", "-60-OF-"}) {
    const size_t header = texts[1].find(block);
    ASSERT_NE(header, std::string::npos);
    const size_t at = texts[1].find('\n', header) + 10;
    texts[1][at] = texts[1][at] == 'A' ? 'B' : 'A';
  }
  ScratchDir receiver;
  std::string all;
  for (const std::string& t : texts) all += t;
  WriteFile(receiver / "ALL.TXT", all);
  const RunResult r = RunQv27(receiver.path(), {"D", "ALL.TXT"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("  BLOCKS 30, 60 REBUILT FROM RECOVERY BLOCKS"), std::string::npos)
      << "[" << r.out << "]";
  EXPECT_EQ(ListDir(receiver.path()), (Names{"ALL.TXT", "LATE.BIN"}));
  EXPECT_TRUE(ReadFile(receiver / "LATE.BIN") == s.data);
}

// The program as it was before record blocks (QV27_BEFORE_RECORDS_BINARY names it;
// tools/build_previous.sh builds it) and the reader of the data blocks alone rebuild
// each part as an ordinary file, and the parts in order are the file.
TEST(Parts, AReaderOfTheDataBlocksAloneGetsThePartsAsOrdinaryFiles) {
  const Sent s = EncodeInParts(kLongName, 2500000, {"R1"}, 35);
  ASSERT_EQ(s.run.exit_code, 0);
  std::string joined;
  for (const std::string& xx : s.texts) joined += ReadDataBlocksOnly(xx);
  EXPECT_TRUE(joined == s.data);
  const char* previous = std::getenv("QV27_BEFORE_RECORDS_BINARY");
  if (previous == nullptr || *previous == '\0') {
    GTEST_SKIP() << "QV27_BEFORE_RECORDS_BINARY is not set (tools/build_previous.sh 6b089f5)";
  }
#ifndef _WIN32
  ScratchDir receiver;
  for (size_t k = 0; k < s.names.size(); ++k) WriteFile(receiver / s.names[k], s.texts[k]);
  std::string commands = "cd " + ShellQuote(receiver.path());
  for (const std::string& name : s.names) commands += " && " + ShellQuote(previous) + " D " + name;
  const ShellResult r = RunShell(commands + " >/dev/null");
  EXPECT_EQ(r.status, 0) << r.output;
  Names want = s.names;
  for (int n = 1; n <= 3; ++n) want.push_back("BACKUP~1." + Three(n));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ListDir(receiver.path()), want);
  const ShellResult cat =
      RunShell("cat " + ShellQuote(receiver / "BACKUP~1.001") + " " +
               ShellQuote(receiver / "BACKUP~1.002") + " " + ShellQuote(receiver / "BACKUP~1.003"));
  EXPECT_TRUE(cat.output == s.data);
#endif
}

}  // namespace
}  // namespace qv27::test_support
