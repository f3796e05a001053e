// Recovery blocks at the receiver, with the real binary: lost and damaged data blocks
// rebuilt, through mail too; too few recovery blocks give today's report with one line
// more; a complete file decodes as it always has, also by a reader that knows only the
// data blocks and by the program as it was before recovery blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/decode_binary.h"
#include "support/encode_check.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

// A block file cut into its data blocks and its recovery blocks, by number, and the
// copies of its record (before the data blocks and after the recovery blocks).
struct Parts {
  std::string lead;
  std::vector<std::string> data, recovery, records;
};

Parts Cut(const std::string& xx) {
  Parts p;
  std::vector<size_t> starts;
  for (size_t at = xx.find("*QV27"); at != std::string::npos; at = xx.find("*QV27", at + 1)) {
    starts.push_back(at);
  }
  p.lead = xx.substr(0, starts[0]);
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : xx.size();
    const std::string block = xx.substr(starts[k], end - starts[k]);
    const std::string tail = block.substr(5, 2);
    (tail == "R1" ? p.recovery : tail == "F1" ? p.records : p.data).push_back(block);
  }
  return p;
}

// One data character in the block's second data line changed into another.
std::string Damaged(std::string block) {
  const size_t at = block.find('\n') + 5;
  block[at] = block[at] == 'A' ? 'B' : 'A';
  return block;
}

struct Edit {
  std::set<int> deleted, damaged;                    // data blocks
  std::set<int> recovery_deleted, recovery_damaged;  // recovery blocks
};

// The text with the edit's blocks deleted or damaged, the records where they stood.
std::string Edited(const Parts& p, const Edit& e) {
  std::string out = p.lead + (p.records.empty() ? "" : p.records.front());
  for (size_t k = 0; k < p.data.size(); ++k) {
    const int n = static_cast<int>(k + 1);
    if (e.deleted.count(n) == 0) out += e.damaged.count(n) != 0 ? Damaged(p.data[k]) : p.data[k];
  }
  for (size_t k = 0; k < p.recovery.size(); ++k) {
    const int j = static_cast<int>(k + 1);
    if (e.recovery_deleted.count(j) != 0) continue;
    out += e.recovery_damaged.count(j) != 0 ? Damaged(p.recovery[k]) : p.recovery[k];
  }
  return out + (p.records.empty() ? "" : p.records.back());
}

std::string Numbers(int blocks, const std::set<int>& left_out, int up_to) {
  std::string out = "\r\n DECODING BLOCK :\r\n";
  for (int n = 1; n <= std::min(blocks, up_to); ++n) {
    if (left_out.count(n) == 0) out += (n < 10 ? "   " : "  ") + std::to_string(n);
  }
  return out;
}

std::string RebuiltLine(const std::set<int>& blocks) {
  std::string line = blocks.size() == 1 ? "\r\n  BLOCK " : "\r\n  BLOCKS ";
  bool first = true;
  for (int n : blocks) {
    line += (first ? "" : ", ") + std::to_string(n);
    first = false;
  }
  return line + " REBUILT FROM RECOVERY BLOCKS";
}

// 3,000 bytes at 60 columns and 10 rows: 8 blocks of 405 bytes, the last short.
constexpr size_t kSize = 3000;
const Names kLayout = {"60", "10"};
constexpr int kBlocks = 8;

TEST(RecoveryDecode, LostAndDamagedBlocksAreRebuilt) {
  const struct {
    std::string word;
    Edit edit;
  } cases[] = {
      {"R2", {{3, 8}, {}, {}, {}}},      // two deleted, the short last one among them
      {"R2", {{}, {2, 5}, {}, {}}},      // two damaged
      {"R2", {{1}, {8}, {}, {}}},        // one of each
      {"R4", {{4, 6}, {1, 7}, {}, {}}},  // two deleted, two others damaged
      {"R3", {{2}, {}, {1}, {3}}},       // recovery blocks lost and damaged too
      {"R9", {{1, 3, 5, 7}, {2, 4, 6, 8}, {}, {}}},
  };
  for (const auto& c : cases) {
    Names layout = kLayout;
    layout.push_back(c.word);
    const Encoded e = EncodeWithBinary("REC.BIN", kSize, layout, 2026, 12, 24, 11);
    SCOPED_TRACE(c.word + " " + ::testing::PrintToString(c.edit.deleted) + " " +
                 ::testing::PrintToString(c.edit.damaged));
    const Parts parts = Cut(e.xx);
    ASSERT_EQ(parts.data.size(), static_cast<size_t>(kBlocks));
    ASSERT_EQ(parts.recovery.size(), static_cast<size_t>(c.word[1] - '0'));
    ScratchDir dir;
    WriteFile(dir / "IN.XX", Edited(parts, c.edit));
    const RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::set<int> rebuilt = c.edit.deleted;
    rebuilt.insert(c.edit.damaged.begin(), c.edit.damaged.end());
    EXPECT_EQ(r.out,
              kChecked + Numbers(kBlocks, c.edit.deleted, kBlocks) + RebuiltLine(rebuilt) + "\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(dir / "REC.BIN") == e.data);
    // The recovery words add the record, whose time the file takes.
    EXPECT_EQ(Mtime(dir / "REC.BIN"), LocalTime(2026, 12, 24, 17, 45, 12));
    EXPECT_EQ(ListDir(dir.path()), (Names{"IN.XX", "REC.BIN"}));
  }
}

// With too few recovery blocks the run ends, byte for byte, as the same text without
// them does (the missing blocks' report, exit 22; else the first block that fails, 21),
// with one line more after its message line.
TEST(RecoveryDecode, TooFewRecoveryBlocksGiveTodaysReportAndOneLineMore) {
  Names layout = kLayout;
  layout.push_back("R2");
  const Encoded e = EncodeWithBinary("REC.BIN", kSize, layout, 2026, 12, 24, 12);
  const Parts parts = Cut(e.xx);
  const struct {
    Edit edit;
    int code;
    std::string line;
  } cases[] = {
      {{{2, 3, 7}, {}, {}, {}}, 22, "  2 RECOVERY BLOCKS FOUND, 1 MORE NEEDED"},
      // A block missing and two failing: the missing one is reported, not a failure.
      {{{1}, {3, 6}, {}, {}}, 22, "  2 RECOVERY BLOCKS FOUND, 1 MORE NEEDED"},
      {{{5}, {2}, {2}, {}}, 22, "  1 RECOVERY BLOCK FOUND, 1 MORE NEEDED"},
      {{{}, {4}, {}, {1, 2}}, 21, "  0 RECOVERY BLOCKS FOUND, 1 MORE NEEDED"},
      {{{}, {2, 3}, {2}, {}}, 21, "  1 RECOVERY BLOCK FOUND, 1 MORE NEEDED"},
      {{{}, {1, 4, 6}, {}, {1}}, 21, "  1 RECOVERY BLOCK FOUND, 2 MORE NEEDED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + " " + ::testing::PrintToString(c.edit.deleted));
    ScratchDir dir;
    Parts plain = parts;
    plain.recovery.clear();
    WriteFile(dir / "PLAIN.XX", Edited(plain, c.edit));
    WriteFile(dir / "IN.XX", Edited(parts, c.edit));
    const RunResult today = RunQv27(dir.path(), {"D", "PLAIN.XX"});
    const RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
    EXPECT_EQ(today.exit_code, c.code);
    EXPECT_EQ(r.exit_code, c.code);
    std::string want = today.out;
    const size_t message = want.find(c.code == 22 ? "  MISSING BLOCKS " : "  CRC FAILURE ---> ");
    ASSERT_NE(message, std::string::npos) << want;
    want.insert(want.find("\r\n", message) + 2, c.line + "\r\n");
    EXPECT_EQ(r.out, want);
    // Standard error gives the same reason, and the recovery line after it.
    std::string want_err = today.err;
    want_err.insert(want_err.find('\n') + 1, "qv27: " + c.line.substr(2) + "\n");
    EXPECT_EQ(r.err, want_err);
    EXPECT_EQ(ListDir(dir.path()), (Names{"IN.XX", "PLAIN.XX"}));
  }
}

// The stderr lines of a decode whose bytes fail the record's CRC-32, and of a rebuild
// that nothing can check.
const std::string kWholeFileFailed =
    "qv27: the whole-file check failed: the decoded bytes do not have the CRC-32 that the "
    "file's record gives\n";
std::string UncheckedLine(const std::string& blocks) {
  return "qv27: the rebuild of " + blocks +
         " could not be checked: no record gives the file's CRC-32, and no spare recovery block "
         "confirms it\n";
}

// The recovery block of another version of the file (an edited copy sent again: same
// name, size, date and layout), or one of zeros whose checksum passes.
std::string ZeroedBlock(const std::string& block) {
  std::string out = block;
  const size_t data = out.find('\n') + 1;
  const size_t marker = out.find(" END OF XX-BLOCK ") - 5;
  for (size_t at = data; at < marker; ++at) {
    if (out[at] != '\r' && out[at] != '\n') out[at] = '+';  // the character of six zero bits
  }
  return out.replace(30, 5, "00000");  // the checksum of zero bytes
}

const Encoded& GenuineR9() {
  static const Encoded e = [] {
    Names layout = kLayout;
    layout.push_back("R9");
    return EncodeWithBinary("REC.BIN", kSize, layout, 2026, 12, 24, 40);
  }();
  return e;
}

// Another version of the file: other bytes under the same name, size and date.
const Parts& ForeignR9() {
  static const Parts p = [] {
    Names layout = kLayout;
    layout.push_back("R9");
    return Cut(EncodeWithBinary("REC.BIN", kSize, layout, 2026, 12, 24, 41).xx);
  }();
  return p;
}

// The text of the genuine file with its data blocks edited and the recovery blocks
// named, in the order named; a number below 0 takes the other version's, 0 the zeroed.
std::string WithRecovery(const Parts& genuine, const std::set<int>& deleted,
                         const std::vector<int>& recovery, bool record,
                         const std::set<int>& damaged = {}) {
  std::string out = genuine.lead + (record ? genuine.records.front() : "");
  for (size_t k = 0; k < genuine.data.size(); ++k) {
    const int n = static_cast<int>(k + 1);
    if (deleted.count(n) != 0) continue;
    out += damaged.count(n) != 0 ? Damaged(genuine.data[k]) : genuine.data[k];
  }
  for (const int j : recovery) {
    out += j > 0   ? genuine.recovery[j - 1]
           : j < 0 ? ForeignR9().recovery[-j - 1]
                   : ZeroedBlock(genuine.recovery[0]);
  }
  return out + (record ? genuine.records.back() : "");
}

// A recovery block of another version, or of zeros, is never mixed in: with the
// record, no choice passes its CRC-32 (exit 21, nothing left, an existing file
// unchanged); without it, the rebuild cannot be checked (exit 22, as without recovery
// blocks, and the line that says so).
TEST(RecoveryDecode, AForeignOrZeroedRecoveryBlockIsNeverMixedIn) {
  const Parts genuine = Cut(GenuineR9().xx);
  ASSERT_EQ(genuine.records.size(), 2U);
  const struct {
    const char* what;
    std::vector<int> recovery;
  } cases[] = {{"another version's R1", {-1}}, {"R1 of zeros", {0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      ScratchDir dir;
      WriteFile(dir / "IN.XX", WithRecovery(genuine, {3}, c.recovery, true));
      const RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
      EXPECT_EQ(r.exit_code, 21);
      EXPECT_EQ(r.out, kChecked + Numbers(kBlocks, {3}, kBlocks) +
                           "\r\n\r\n  CRC FAILURE ---> BLOCK 3\r\n  FILE ERASED ---> REC.BIN\r\n");
      EXPECT_EQ(r.err, "qv27: CRC FAILURE ---> BLOCK 3\n" + kWholeFileFailed +
                           "qv27: FILE ERASED ---> REC.BIN\n");
      EXPECT_EQ(ListDir(dir.path()), (Names{"IN.XX"}));
      // An existing file of that name, answered Y, is left as it was.
      WriteFile(dir / "REC.BIN", "mine");
      const RunResult over = RunQv27(dir.path(), {"D", "IN.XX"}, "y");
      EXPECT_EQ(over.exit_code, 21);
      EXPECT_EQ(ReadFile(dir / "REC.BIN"), "mine");
      EXPECT_EQ(ListDir(dir.path()), (Names{"IN.XX", "REC.BIN"}));
    }
    ScratchDir dir;
    WriteFile(dir / "PLAIN.XX", WithRecovery(genuine, {3}, {}, false));
    WriteFile(dir / "IN.XX", WithRecovery(genuine, {3}, c.recovery, false));
    const RunResult today = RunQv27(dir.path(), {"D", "PLAIN.XX"});
    const RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
    EXPECT_EQ(today.exit_code, 22);
    EXPECT_EQ(r.exit_code, 22);
    EXPECT_EQ(r.out, today.out);
    EXPECT_NE(r.out.find("  MISSING BLOCKS 3\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, today.err + UncheckedLine("block 3"));
    EXPECT_EQ(ListDir(dir.path()), (Names{"IN.XX", "PLAIN.XX"}));
  }
  // Without the record, a spare that agrees confirms nothing while another disagrees:
  // a mix of another version's recovery blocks and this one's can agree with one spare
  // by chance. Genuine R2 and R3 beside another version's R1 are not trusted.
  ScratchDir dir;
  WriteFile(dir / "PLAIN.XX", WithRecovery(genuine, {3}, {}, false));
  WriteFile(dir / "IN.XX", WithRecovery(genuine, {3}, {-1, 2, 3}, false));
  const RunResult today = RunQv27(dir.path(), {"D", "PLAIN.XX"});
  const RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
  EXPECT_EQ(r.exit_code, 22);
  EXPECT_EQ(r.out, today.out);
  EXPECT_EQ(r.err, today.err + UncheckedLine("block 3"));
  EXPECT_EQ(ListDir(dir.path()), (Names{"IN.XX", "PLAIN.XX"}));
}

// Each choice of as many recovery blocks as are lost is tried until one is checked:
// genuine ones beside foreign or zeroed ones rebuild the file, in any order in the
// text; without the record every spare agreeing, or the headers of damaged blocks,
// confirm the rebuild.
TEST(RecoveryDecode, GenuineRecoveryBlocksBesideForeignOnesStillRebuild) {
  const Parts genuine = Cut(GenuineR9().xx);
  const struct {
    std::set<int> deleted;
    std::vector<int> recovery;
    bool record;
    std::set<int> damaged = {};
  } cases[] = {
      {{3}, {-1, 2}, true},
      {{3}, {2, -1}, true},
      {{8}, {0, 2}, true},
      {{2, 6}, {-1, 2, 0, 4}, true},                    // the fourth choice of two out of four
      {{1, 4, 7}, {-1, -2, 3, -4, 5, 6, -7, 8}, true},  // R9 in parts, four foreign
      {{3}, {2, 3}, false},                             // without the record: R3 confirms R2
      {{3, 5}, {1, 0, 2, 3}, false},
      {{}, {-1, 2, 3}, false, {2, 5}},  // each rebuilt block matches its own header
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.recovery) + (c.record ? " record" : ""));
    ScratchDir dir;
    WriteFile(dir / "IN.XX", WithRecovery(genuine, c.deleted, c.recovery, c.record, c.damaged));
    const RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::set<int> rebuilt = c.deleted;
    rebuilt.insert(c.damaged.begin(), c.damaged.end());
    EXPECT_EQ(r.out,
              kChecked + Numbers(kBlocks, c.deleted, kBlocks) + RebuiltLine(rebuilt) + "\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(dir / "REC.BIN") == GenuineR9().data);
    EXPECT_EQ(Mtime(dir / "REC.BIN"),
              c.record ? LocalTime(2026, 12, 24, 17, 45, 12) : LocalMidnight(2026, 12, 24));
    EXPECT_EQ(ListDir(dir.path()), (Names{"IN.XX", "REC.BIN"}));
  }
}

// A block that passes its 16-bit checksum with wrong bytes is caught by the record's
// CRC-32: decoded as it stands, and when it goes into a rebuild.
TEST(RecoveryDecode, ABlockThatPassesItsChecksumWithWrongBytesIsCaught) {
  Parts genuine = Cut(GenuineR9().xx);
  const std::string second = GenuineR9().data.substr(405, 405);
  genuine.data[1] = PassingButWrong(genuine.data[1], second, 20, 60);
  {
    // Without the record nothing can tell: the reader of the data blocks alone takes it.
    const std::string text = WithRecovery(genuine, {}, {}, false);
    const std::string taken = ReadDataBlocksOnly(text);
    ASSERT_EQ(taken.size(), kSize);
    EXPECT_FALSE(taken == GenuineR9().data);
  }
  const struct {
    std::set<int> deleted;
    std::vector<int> recovery;
    int failing;
  } cases[] = {{{}, {}, kBlocks}, {{}, {1, 2}, kBlocks}, {{5}, {1, 2}, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    ScratchDir dir;
    WriteFile(dir / "IN.XX", WithRecovery(genuine, c.deleted, c.recovery, true));
    const RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
    EXPECT_EQ(r.exit_code, 21);
    const std::string n = std::to_string(c.failing);
    EXPECT_EQ(r.out, kChecked + Numbers(kBlocks, c.deleted, kBlocks) +
                         "\r\n\r\n  CRC FAILURE ---> BLOCK " + n +
                         "\r\n  FILE ERASED ---> REC.BIN\r\n");
    EXPECT_EQ(r.err, "qv27: CRC FAILURE ---> BLOCK " + n + "\n" + kWholeFileFailed +
                         "qv27: FILE ERASED ---> REC.BIN\n");
    EXPECT_EQ(ListDir(dir.path()), (Names{"IN.XX"}));
  }
}

TEST(RecoveryDecode, RecoveryBlocksAloneAreNoFile) {
  Names layout = kLayout;
  layout.push_back("R9");
  const Encoded e = EncodeWithBinary("REC.BIN", kSize, layout, 2026, 12, 24, 13);
  Parts parts = Cut(e.xx);
  parts.data.clear();
  ScratchDir dir;
  WriteFile(dir / "IN.XX", Edited(parts, {}));
  const RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
  EXPECT_EQ(r.exit_code, 9);
  EXPECT_EQ(ListDir(dir.path()), (Names{"IN.XX"}));
}

// Recovery headers are found as data headers are: quoted, with LF line ends, re-cut.
TEST(RecoveryDecode, RecoveryBlocksSurviveWhatDataBlocksSurvive) {
  Names layout = kLayout;
  layout.push_back("R2");
  const Encoded e = EncodeWithBinary("REC.BIN", kSize, layout, 2026, 12, 24, 17);
  const Edit edit{{4}, {6}, {}, {}};
  const std::string text = Edited(Cut(e.xx), edit);
  Parts recut = Cut(e.xx);
  for (std::string& block : recut.data) block = Recut(block, 37);
  for (std::string& block : recut.recovery) block = Recut(block, 37);
  const std::string forms[] = {Quoted(text), ToLf(text), Quoted(ToLf(text), "| "),
                               MailHeaders() + text + Signature(), Edited(recut, edit)};
  for (const std::string& form : forms) {
    ScratchDir dir;
    WriteFile(dir / "IN.XX", form);
    const RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, kChecked + Numbers(kBlocks, {4}, kBlocks) + RebuiltLine({4, 6}) + "\r\n");
    EXPECT_TRUE(ReadFile(dir / "REC.BIN") == e.data);
  }
}

// The blocks and recovery blocks shuffled, one message each, through an mbox sent
// quoted-printable by Python's mail library, two data blocks lost on the way.
TEST(RecoveryDecode, ThroughAQuotedPrintableMailbox) {
  if (std::system("python3 -c 'import email, mailbox' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with its email package is not installed";
  }
  Names layout = {"100", "30", "R2"};
  const Encoded e = EncodeWithBinary("MAIL.BIN", 20000, layout, 2026, 12, 24, 14);
  Parts parts = Cut(e.xx);
  const int blocks = static_cast<int>(parts.data.size());
  ScratchDir dir;
  WriteFile(dir / "IN.XX", Edited(parts, {{2, 5}, {}, {}, {}}));
  WriteFile(dir / "BOX.PY", R"PY(
import email.message, mailbox, random
xx = open('IN.XX').read()
starts = [i for i in range(len(xx)) if xx.startswith('*QV27', i)]
blocks = [xx[a:b] for a, b in zip(starts, starts[1:] + [len(xx)])]
random.Random(26).shuffle(blocks)
box = mailbox.mbox('INBOX', create=True)
for b in blocks:
    m = email.message.EmailMessage()
    m['From'] = 'sender@example.org'
    m['Subject'] = 'a part'
    m.set_content('Here:\n' + b, cte='quoted-printable')
    box.add(m)
box.close()
)PY");
  ASSERT_EQ(std::system(("cd '" + dir.path() + "' && python3 BOX.PY").c_str()), 0);
  const RunResult r = RunQv27(dir.path(), {"D", "INBOX"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, kChecked + Numbers(blocks, {2, 5}, blocks) + RebuiltLine({2, 5}) + "\r\n");
  EXPECT_TRUE(ReadFile(dir / "MAIL.BIN") == e.data);
}

// With every data block there, the recovery blocks are not read: damaged ones change
// nothing, and the file decodes as it always has, by the program and by a reader that
// knows only the data blocks' identifier.
TEST(RecoveryDecode, ACompleteFileDecodesAsWithoutRecoveryBlocks) {
  Names layout = kLayout;
  layout.push_back("R3");
  const Encoded e = EncodeWithBinary("REC.BIN", kSize, layout, 2026, 12, 24, 15);
  const Parts parts = Cut(e.xx);
  for (const std::string& text : {e.xx, Edited(parts, {{}, {}, {1}, {2, 3}})}) {
    ExpectBinaryDecodes(text, "REC.BIN", Encoded{e.data, e.xx, kBlocks},
                        LocalTime(2026, 12, 24, 17, 45, 12));
    EXPECT_TRUE(ReadDataBlocksOnly(text) == e.data);
  }
}

// The program as it was before recovery blocks (QV27_PREVIOUS_BINARY names it; .ci/run
// builds it with tools/build_previous.sh) decodes a block file that carries them.
TEST(RecoveryDecode, ThePreviousReleaseDecodesAFileWithRecoveryBlocks) {
  const char* previous = std::getenv("QV27_PREVIOUS_BINARY");
  if (previous == nullptr || *previous == '\0') {
    GTEST_SKIP() << "QV27_PREVIOUS_BINARY is not set (tools/build_previous.sh builds it)";
  }
  for (const char* word : {"R1", "R9"}) {
    Names layout = {"100", "200", word};
    const Encoded e = EncodeWithBinary("BIG.BIN", 999999, layout, 2026, 12, 24, 16);
    ScratchDir dir;
    WriteFile(dir / "IN.XX", e.xx);
    const ShellResult r =
        RunShell("cd " + ShellQuote(dir.path()) + " && " + ShellQuote(previous) + " D IN.XX");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ReadFile(dir / "BIG.BIN") == e.data);
    EXPECT_TRUE(ReadDataBlocksOnly(e.xx) == e.data);
  }
}

}  // namespace
}  // namespace qv27::test_support
