/*
 * Runs the inputs against a fake platform and compares the joined text, the error lines, the file
 * count and the offsets where files start. TextOf opens and reads a whole text through one shared
 * Inputs, which the tests then ask about the same text. The limit on files is tested through a
 * whole run instead, and the pattern matcher by direct calls.
 */
#include "text/inputs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/state.h"
#include "platform/fake_platform.h"
#include "support/in_process.h"
#include "text/text_state.h"

namespace qv27 {
namespace {

// The inputs the tests open, as the driver owns them.
Inputs& TestInputs() {
  // Static because OpenInputs passes its address on to SetOtherInputTest. OpenInputs empties it
  // first, so no case sees the files of the one before.
  static Inputs inputs;
  return inputs;
}

// The text the inputs of words make on fake, and what standard error got.
std::string TextOf(FakePlatform& fake, const std::vector<std::string>& words) {
  UsePlatform(&fake);
  ResetState();
  fake.words = words;
  // OpenInputs takes the first path from State, not from words, so both have to name it.
  State.SourceWord = words[1];
  State.SourceName = words[1];
  OpenInputs(TestInputs());
  // A byte that ReadInputs left out would show as '?'.
  std::string text(static_cast<size_t>(State.XxFileSize), '?');
  ReadInputs(TestInputs(), 0, reinterpret_cast<uint8_t*>(text.data()), text.size());
  return text;
}

TEST(Inputs, FoldersAreListedInTheirOrderAndTheOtherEntriesPassedOver) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> words;
    std::string text;
    std::string errors;
  };
  // In the MH case "10" and "010" are equal without their leading zeros, so the full names decide
  // and "010" comes first. In the words case dir/z is read twice, since duplicates are kept. In
  // the last case the sizes 0, 3 and 0 give the starts 0, 0 and 4 and a text of 5 bytes; of the
  // two files that start at 0, the second holds the LF there.
  const Case cases[] = {
      {"MH: number order, the same number by name",
       {{"box/9", "nine"}, {"box/10", "ten"}, {"box/010", "ten again"}, {"box/.mh_sequences", "x"}},
       {"D", "box"},
       "nine\nten again\nten",
       ""},
      {"any other folder: byte order; subfolders and dot-names passed over",
       {{"box/b.eml", "B"},
        {"box/a.eml", "A"},
        {"box/C.eml", "C"},
        {"box/sub/x", "no"},
        {"box/.qv27-tmp1", "no"},
        {"box/7", "7"}},
       {"D", "box"},
       "7\nC\nA\nB",  // byte order; not all are numbers
       ""},
      {"Maildir: cur/ then new/, its own files and tmp/ passed over",
       {{"md/cur/2:2,S", "c2"},
        {"md/cur/1:2,S", "c1"},
        {"md/new/0", "n0"},
        {"md/tmp/x", "no"},
        {"md/dovecot-uidlist", "no"}},
       {"D", "md"},
       "c1\nc2\nn0",
       ""},
      {"words after the text: files and folders in their order, others named",
       {{"a", "A"}, {"dir/z", "Z"}, {"b", "B"}, {"dir/y", "Y"}},
       {"D", "a", "nothing", "dir", "b", "dir/z"},
       "A\nY\nZ\nB\nZ",
       "qv27: nothing names no file; not read\n"},
      {"empty files still start a line of their own",
       {{"box/1", ""}, {"box/2", "two"}, {"box/3", ""}},
       {"D", "box"},
       "\ntwo\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    for (const auto& [name, data] : c.files) fake.AddFile(name, data);
    try {
      EXPECT_EQ(TextOf(fake, c.words), c.text);
    } catch (const ExitCalled& e) {
      // Recorded as a failure here, so that the cases after it still run.
      ADD_FAILURE() << "exit " << e.code << ": " << fake.console << fake.errors;
    }
    EXPECT_EQ(fake.errors, c.errors);
    // No file's data holds an LF, so each LF in the text is a separator: 4 of them mean 5 files.
    EXPECT_EQ(InputCount(TestInputs()),
              static_cast<size_t>(std::count(c.text.begin(), c.text.end(), '\n') + 1));
  }
}

TEST(Inputs, EachFileStartsAtItsLine) {
  FakePlatform fake;
  fake.AddFile("box/1", "one");
  fake.AddFile("box/2", "two!");
  TextOf(fake, {"D", "box"});
  // "one" fills offsets 0 to 2, the LF at 3 already belongs to box/2, and "two!" fills 4 to 7.
  EXPECT_EQ(NextInputStart(TestInputs(), 0), 3);  // the LF after "one"
  EXPECT_EQ(NextInputStart(TestInputs(), 2), 3);
  EXPECT_GT(NextInputStart(TestInputs(), 3), State.XxFileSize);
  EXPECT_EQ(InputNameAt(TestInputs(), 4), "box/2");
}

// A folder of more files than the table holds ends the run with error 10, naming the
// limit.
class ManyFiles final : public FakePlatform {
 public:
  bool ListFolder(const std::string& path, FolderVisitor& visitor) override {
    if (path != "big") return FakePlatform::ListFolder(path, visitor);
    // One entry more than fits: the table is full when the last one arrives.
    for (size_t k = 0; k <= kMaxInputs; ++k) visitor.Entry(std::to_string(k), EntryKind::kFile, 1);
    return true;
  }
};

TEST(Inputs, MoreFilesThanTheTableHoldsIsErrorTen) {
  ManyFiles fake;
  fake.words = {"D", "big"};
  fake.files["big"].directory = true;
  EXPECT_EQ(RunInProcess(fake), 10);
  EXPECT_NE(fake.console.find("INVALID QV27 HEADER FORMAT"), std::string::npos) << fake.console;
  EXPECT_EQ(fake.errors, "qv27: more than " + std::to_string(kMaxInputs) + " input files\n");
}

TEST(Inputs, PatternsAsWindowsMatchesThem) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // In "aXbYbZc" the second '*' is met at the 'Y' and grows over "YbZ" until 'c' matches; without
  // that 'c' the name ends with pattern left over. ".eml" matches here because the matcher has no
  // rule for dots: PatternList drops such names before it asks.
  const Case cases[] = {
      {"*.eml", "a.eml", true},
      {"*.eml", "A.EML", true},
      {"*.eml", "a.eml.txt", false},
      {"*.eml", ".eml", true},
      {"p??.eml", "p01.eml", true},
      {"p??.eml", "p1.eml", false},
      {"*", "", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*1*", "file10", true},
      {"x", "X", true},
      {"?", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

}  // namespace
}  // namespace qv27
