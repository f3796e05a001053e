// The real binary decodes mail folders and many files at once: a Maildir, an MH folder
// and a folder of .eml files, and the words after the text word, each read as a text
// of its own after the ones before, rebuild what the same messages rebuild from an mbox.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/decode_binary.h"
#include "support/decode_wrap.h"
#include "support/test_util.h"
#include "support/text_files.h"

namespace qv27::test_support {
namespace {

// The flags after a Maildir message's name: Windows names cannot hold ':'.
#ifdef _WIN32
constexpr const char* kInfo = "!2,S";
#else
constexpr const char* kInfo = ":2,S";
#endif

constexpr const char* kFromLine = "From sender@example.org Mon Jan  4 09:15:00 2027\n";

// Three files of four blocks each, sent in twelve messages that take turns among the
// files, each block base64, quoted-printable or quoted in a reply.
struct Mail {
  std::vector<Encoded> files;
  std::vector<std::string> names = {"ONE.BIN", "TWO.DAT", "THREE.TXT"};
  std::vector<std::string> messages;
};

std::string Quoted(const std::string& block) {
  std::string out = "On Monday, sender wrote:\n";
  size_t at = 0;
  while (at < block.size()) {
    const size_t end = block.find('\n', at);
    const std::string line = block.substr(at, end == std::string::npos ? end : end - at + 1);
    out += "> " + line;
    at = end == std::string::npos ? block.size() : end + 1;
  }
  return out + "\n";
}

const Mail& Messages() {
  static const Mail mail = [] {
    Mail m;
    for (size_t f = 0; f < m.names.size(); ++f) {
      m.files.push_back(EncodeWithBinary(m.names[f], 1300 + 50 * f, {"60", "10"}, 2026, 11,
                                         static_cast<int>(3 + f), static_cast<uint32_t>(f + 1)));
    }
    std::vector<BlockText> blocks;
    for (const Encoded& e : m.files) blocks.push_back(SplitBlocks(e.xx));
    for (size_t k = 0; k < 12; ++k) {
      const size_t f = k % 3;
      const std::string& block = blocks[f].blocks.at(k / 3);
      std::string message = "From: sender@example.org\nTo: list@example.org\n";
      message += "Subject: " + m.names[f] + " part " + std::to_string(k / 3 + 1) + "\n";
      switch ((k + k / 3) % 3) {
        case 0:
          message += "Content-Transfer-Encoding: base64\n\n" + Base64(block, 76);
          break;
        case 1:
          message += "Content-Transfer-Encoding: quoted-printable\n\n" + QuotedPrintable(block, 76);
          break;
        default:
          message += '\n';
          message += Quoted(block);
          break;
      }
      m.messages.push_back(message);
    }
    return m;
  }();
  return mail;
}

// The run on the same messages in an mbox: its console and standard error.
const RunResult& MboxRun() {
  static const RunResult run = [] {
    ScratchDir dir;
    std::string box;
    for (const std::string& message : Messages().messages) box += kFromLine + message;
    WriteFile(dir / "INBOX", box);
    return RunQv27(dir.path(), {"D", "INBOX"});
  }();
  return run;
}

// The run rebuilt the three files, exactly, with the mbox's console; standard error
// holds err before the mbox's lines.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the directory, then the lines
void ExpectAllRebuilt(const RunResult& r, const std::string& dir, const std::string& err = "") {
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, MboxRun().out);
  EXPECT_EQ(r.err, err + MboxRun().err);
  for (size_t f = 0; f < 3; ++f) {
    EXPECT_TRUE(FileExists(dir + "/" + Messages().names[f])) << Messages().names[f];
    EXPECT_TRUE(ReadFile(dir + "/" + Messages().names[f]) == Messages().files[f].data)
        << Messages().names[f] << ": the rebuilt bytes differ";
  }
}

void MakeFolder(const std::string& path) { std::filesystem::create_directories(PathOf(path)); }

TEST(Folders, TheMboxOfTheMessagesRebuildsTheThreeFiles) {
  ASSERT_EQ(MboxRun().exit_code, 0) << MboxRun().out;
  EXPECT_NE(MboxRun().out.find("FILES REBUILT = 3 OF 3"), std::string::npos) << MboxRun().out;
}

// A Maildir gives cur/ then new/, each by name; its own files, tmp/, dot-names and
// subfolders are passed over.
TEST(Folders, AMaildirIsReadCurThenNew) {
  ScratchDir dir;
  const std::string md = dir / "Mail";
  for (const char* sub : {"cur", "new", "tmp", "cur/deeper"}) MakeFolder(md + "/" + sub);
  const std::vector<std::string>& messages = Messages().messages;
  for (size_t k = 0; k < messages.size(); ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "%zu.M%zuP42.host", 1735400000 + k, k);
    // The first seven in cur/, by name; new/ holds the rest, whose names sort first.
    WriteFile(md + (k < 7 ? "/cur/" + std::string("a") + std::to_string(k) + kInfo
                          : "/new/" + std::string(name)),
              messages[k]);
  }
  const std::string junk = kFromLine + Messages().messages[0];
  WriteFile(md + "/dovecot-uidlist", junk);
  WriteFile(md + "/tmp/1735400000.M1P1.host", junk);
  WriteFile(md + "/cur/.hidden", junk);
  WriteFile(md + "/cur/deeper/x", junk);
  const RunResult r = RunQv27(dir.path(), {"D", "Mail"});
  ExpectAllRebuilt(r, dir.path());
}

// An MH folder's messages come in number order, not name order.
TEST(Folders, AnMhFolderIsReadInNumberOrder) {
  ScratchDir dir;
  MakeFolder(dir / "inbox");
  const std::vector<std::string>& messages = Messages().messages;
  for (size_t k = 0; k < messages.size(); ++k) {
    WriteFile(dir / "inbox/" + std::to_string(k + 8), messages[k]);
  }
  WriteFile(dir / "inbox/.mh_sequences", "unseen: 8-19\n");
  const RunResult r = RunQv27(dir.path(), {"D", "inbox"});
  ExpectAllRebuilt(r, dir.path());
}

// Any other folder: its files by name; a link to a file is followed, and the words
// after the folder are read after it.
TEST(Folders, AFolderOfEmlFilesIsReadByNameAndWordsAfterIt) {
  ScratchDir dir;
  MakeFolder(dir / "saved");
  const std::vector<std::string>& messages = Messages().messages;
  for (size_t k = 0; k < 9; ++k) {
    WriteFile(dir / "saved/msg" + std::to_string(k + 10) + ".eml", messages[k]);
  }
#ifndef _WIN32
  WriteFile(dir / "elsewhere.eml", messages[9]);
  std::filesystem::create_symlink(PathOf("../elsewhere.eml"), PathOf(dir / "saved/msg19.eml"));
#else
  WriteFile(dir / "saved/msg19.eml", messages[9]);
#endif
  MakeFolder(dir / "last");
  WriteFile(dir / "last/10.eml", messages[10]);
  WriteFile(dir / "11.eml", messages[11]);
  const RunResult r = RunQv27(dir.path(), {"D", "saved", "last", "nothing here", "11.eml"});
  ExpectAllRebuilt(r, dir.path(), "qv27: nothing here names no file; not read\n");
}

// qv27 D a.eml b.eml c.eml: each file's text read after the one before.
TEST(Folders, WordsAfterTheTextAreReadInTheirOrder) {
  ScratchDir dir;
  std::string texts[3];
  for (size_t k = 0; k < 12; ++k) texts[k / 4] += kFromLine + Messages().messages[k];
  WriteFile(dir / "a.eml", texts[0]);
  WriteFile(dir / "b.eml", texts[1]);
  WriteFile(dir / "c.eml", texts[2]);
  const RunResult r = RunQv27(dir.path(), {"D", "a.eml", "b.eml", "c.eml"});
  ExpectAllRebuilt(r, dir.path());
  // Standard input may be one of them.
  ScratchDir piped;
  WriteFile(piped / "a.eml", texts[0]);
  WriteFile(piped / "c.eml", texts[2]);
  const RunResult p = RunQv27(piped.path(), {"D", "a.eml", "-", "c.eml"}, texts[1]);
  ExpectAllRebuilt(p, piped.path());
  EXPECT_EQ(ListDir(piped.path()), (Names{"ONE.BIN", "THREE.TXT", "TWO.DAT", "a.eml", "c.eml"}));
}

// Forty files, each holding one block, as a shell gives *.eml (on Windows the program
// expands the word itself).
TEST(Folders, FortyFilesAsAShellExpandsThem) {
  const Encoded e = EncodeWithBinary("MANY.BIN", 16000, {"60", "10"}, 2026, 10, 1, 40);
  const BlockText blocks = SplitBlocks(e.xx);
  ASSERT_EQ(blocks.blocks.size(), 40U);
  ScratchDir dir;
  Names words = {"D"};
  for (size_t k = 0; k < 40; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02zu.eml", 40 - k);
    WriteFile(dir / name, "Subject: MANY.BIN\n\n" + blocks.blocks[k]);
  }
  WriteFile(dir / "notes.txt", "not a message\n");
#ifdef _WIN32
  words.push_back("*.eml");
#else
  for (size_t k = 1; k <= 40; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02zu.eml", k);
    words.push_back(name);
  }
#endif
  const RunResult r = RunQv27(dir.path(), words);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, DecodeConsole(40));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadFile(dir / "MANY.BIN") == e.data);
}

// A folder with no message is an empty text; an output that would replace one of the
// inputs is refused before anything is asked.
TEST(Folders, NoMessageIsErrorTwoAndAnInputIsNeverOverwritten) {
  ScratchDir dir;
  MakeFolder(dir / "empty/sub");
  WriteFile(dir / "empty/.dot", "x");
  const RunResult empty = RunQv27(dir.path(), {"D", "empty"});
  EXPECT_EQ(empty.exit_code, 2);
  EXPECT_EQ(empty.out, "\r\n\r\n  ZERO BYTE FILE (CONTAINS NO DATA)\r\n\r\n");

  // ONE.BIN holds the blocks of ONE.BIN, read after another text.
  WriteFile(dir / "first.eml", "Subject: nothing\n\nno blocks here\n");
  WriteFile(dir / "ONE.BIN", Messages().files[0].xx);
  const RunResult r = RunQv27(dir.path(), {"D", "first.eml", "ONE.BIN"}, "y");
  EXPECT_EQ(r.exit_code, 16) << r.out;
  EXPECT_NE(r.out.find("CANNOT OVERWRITE FILE TO DECODE"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "ONE.BIN"), Messages().files[0].xx);
  EXPECT_EQ(ListDir(dir.path()), (Names{"ONE.BIN", "empty", "first.eml"}));
}

#ifndef _WIN32
// A message that cannot be read is named and passed over; the others are read.
TEST(Folders, AnUnreadableMessageIsNamedAndPassedOver) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchDir dir;
  MakeFolder(dir / "inbox");
  const std::vector<std::string>& messages = Messages().messages;
  for (size_t k = 0; k < messages.size(); ++k) {
    WriteFile(dir / "inbox/" + std::to_string(k + 1), messages[k]);
  }
  WriteFile(dir / "inbox/13", messages[0]);
  std::filesystem::permissions(PathOf(dir / "inbox/13"), std::filesystem::perms::none);
  const RunResult r = RunQv27(dir.path(), {"D", "inbox"});
  ExpectAllRebuilt(r, dir.path(), "qv27: inbox/13: Permission denied; passed over\n");
}
#endif

}  // namespace
}  // namespace qv27::test_support
