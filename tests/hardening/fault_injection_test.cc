// Fault injection on the in-memory platform: every platform call of a complete run
// is made to fail in turn, each occurrence of each kind that a clean run makes. Every
// such run must end with a documented exit code and its message, leave no temporary
// file and no open handle, and leave every file that was there before with its
// contents, read-only flag and date, unless the run got as far as putting a complete
// output in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/finish.h"
#include "platform/fake_platform.h"
#include "support/in_process.h"
#include "support/test_util.h"

namespace qv27 {
namespace {

// The runs. Each starts from its own files; "Over" runs find an existing read-only
// output and answer Y.
enum Job : unsigned {
  kEncode = 1,
  kEncodeOver = 2,
  kDecode = 4,
  kDecodeOver = 8,
  kDecodeDamaged = 16,  // block 5 fails its checksum after Y: exit 21, nothing replaced
  kDecodeMail = 32,     // the XX file sent quoted-printable: decoded as it is read
  kDecodeFolder = 64,   // a Maildir: a message without blocks in cur/, the XX file in new/
};
// The runs of one input file; the folder's rows are its own.
constexpr unsigned kAnyRun =
    kEncode | kEncodeOver | kDecode | kDecodeOver | kDecodeDamaged | kDecodeMail;
constexpr unsigned kEncodes = kEncode | kEncodeOver;
constexpr unsigned kDecodes = kDecode | kDecodeOver | kDecodeDamaged | kDecodeMail;
constexpr unsigned kOver = kEncodeOver | kDecodeOver | kDecodeDamaged;

const char* RunName(Job run) {
  switch (run) {
    case kEncode:
      return "encode";
    case kEncodeOver:
      return "encode over a read-only output";
    case kDecode:
      return "decode";
    case kDecodeOver:
      return "decode over a read-only output";
    case kDecodeDamaged:
      return "decode of a damaged block over a read-only output";
    case kDecodeMail:
      return "decode of quoted-printable mail";
    case kDecodeFolder:
      return "decode of a Maildir";
  }
  return "?";
}

const char* CallName(FakeCall call) {
  switch (call) {
    case FakeCall::kGetAttr:
      return "GetAttr";
    case FakeCall::kReadStandardInput:
      return "ReadStandardInput";
    case FakeCall::kMayChangeAttr:
      return "MayChangeAttr";
    case FakeCall::kProbe:
      return "Probe";
    case FakeCall::kOpenRead:
      return "OpenRead";
    case FakeCall::kCreateTemp:
      return "CreateTemp";
    case FakeCall::kRead:
      return "Read";
    case FakeCall::kWrite:
      return "Write";
    case FakeCall::kSeek:
      return "Seek";
    case FakeCall::kSize:
      return "Size";
    case FakeCall::kClose:
      return "Close";
    case FakeCall::kGetStamp:
      return "GetStamp";
    case FakeCall::kSetStamp:
      return "SetStamp";
    case FakeCall::kDelete:
      return "Delete";
    case FakeCall::kReplace:
      return "Replace";
    case FakeCall::kNameLeadsTo:
      return "NameLeadsTo";
    case FakeCall::kFreeSpace:
      return "FreeSpace";
    case FakeCall::kConsole:
      return "Console";
    case FakeCall::kListNames:
      return "ListNames";
    case FakeCall::kFlush:
      return "Flush";
    case FakeCall::kGetTime:
      return "GetTime";
    case FakeCall::kSetTime:
      return "SetTime";
    case FakeCall::kGetMode:
      return "GetMode";
    case FakeCall::kSetMode:
      return "SetMode";
    case FakeCall::kListFolder:
      return "ListFolder";
  }
  return "?";
}

constexpr FakeCall kAllCalls[] = {
    FakeCall::kGetAttr,    FakeCall::kMayChangeAttr, FakeCall::kProbe,       FakeCall::kOpenRead,
    FakeCall::kCreateTemp, FakeCall::kRead,          FakeCall::kWrite,       FakeCall::kSeek,
    FakeCall::kSize,       FakeCall::kClose,         FakeCall::kGetStamp,    FakeCall::kSetStamp,
    FakeCall::kDelete,     FakeCall::kReplace,       FakeCall::kNameLeadsTo, FakeCall::kFreeSpace,
    FakeCall::kConsole,    FakeCall::kListNames,     FakeCall::kListFolder,
};

// What a run leaves in the directory.
enum class Files {
  kKept,         // exactly the files of before, each as it was
  kDone,         // what the clean run leaves
  kKeptAndTemp,  // the files of before, and the temporary output that could not go
};

// One row: the failing call's occurrences from..to (to 0: through the last one) in
// the runs of the mask end with code, the text on standard output (numbered exits)
// or the one line on standard error (100 to 102, and a text starting "qv27: "), and
// the files as stated.
struct Outcome {
  unsigned runs;
  FakeCall call;
  int from, to;
  int code;
  const char* text;
  Files files;
  // The line that follows a console message on standard error, if any.
  const char* hint = nullptr;
};

constexpr int kLast = 0;

constexpr const char* kConsoleLost =
    "qv27: standard output: injected failure; going on without progress";

// Occurrences in the clean runs (the test prints them): encode DATA.BIN of 40,000
// bytes in the default layout (10 blocks, 3 chunks), decode its XX file.
const Outcome kTable[] = {
    // Quoted-printable mail is decoded as it is read, with no file of its own: its
    // runs make the calls of a plain decode (the rows for kDecodes below), their reads
    // and seeks those of DATA.XX, whether for the scan or for the decoding again
    // behind a saved point that a load starts from.
    // A block that fails its checksum (over an existing file, which stays as it was,
    // so the last line says FILE UNCHANGED): the clean-up drops the temporary output,
    // ignoring a failure of the close (exit 21 stands). A temporary output that cannot
    // be removed is no longer reported as erased: the removal is an input/output step
    // that failed.
    {kDecodeDamaged, FakeCall::kGetAttr, 2, 2, 21, "  FILE UNCHANGED ---> DATA.BIN", Files::kKept},
    {kDecodeDamaged, FakeCall::kClose, 2, 2, 21, "  FILE UNCHANGED ---> DATA.BIN", Files::kKept},
    {kDecodeDamaged, FakeCall::kDelete, 1, 1, 102,
     "qv27: error removing .qv27-tmp1: injected failure", Files::kKeptAndTemp},
    // Attributes. The input's attribute word is the existence test (error 1); the
    // output's is only a hint, since the existence test is the probe: when it cannot
    // be read the output is handled as writable and the replace keeps its mode.
    {kAnyRun, FakeCall::kGetAttr, 1, 1, 1, "  FILE NOT FOUND ---> DATA.", Files::kKept},
    {kAnyRun, FakeCall::kGetAttr, 2, 2, 0, "", Files::kDone},
    // The existing output's read-only flag is never changed; when it could not have
    // been, error 3 comes before anything else.
    {kOver, FakeCall::kMayChangeAttr, 1, 1, 3, "  ERROR SETTING FILE-ATTRIBUTE", Files::kKept},
    // The existence test: an entry that cannot be told is one no file may replace.
    // Standard error names the file and the reason.
    {kEncodes, FakeCall::kProbe, 1, 1, 7, "  FILE CREATION ERROR", Files::kKept,
     "qv27: DATA.XX: injected failure"},
    {kDecodes, FakeCall::kProbe, 1, 1, 7, "  FILE CREATION ERROR", Files::kKept,
     "qv27: DATA.BIN: injected failure"},
    {kEncodes, FakeCall::kOpenRead, 1, 1, 4, "  ERROR READING FILE", Files::kKept,
     "qv27: DATA.BIN: injected failure"},
    {kDecodes, FakeCall::kOpenRead, 1, 1, 4, "  ERROR READING FILE", Files::kKept,
     "qv27: DATA.XX: injected failure"},
    {kEncodes, FakeCall::kCreateTemp, 1, 1, 7, "  FILE CREATION ERROR", Files::kKept,
     "qv27: DATA.XX: injected failure"},
    {kDecodes, FakeCall::kCreateTemp, 1, 1, 7, "  FILE CREATION ERROR", Files::kKept,
     "qv27: DATA.BIN: injected failure"},
    {kEncodes, FakeCall::kRead, 1, kLast, 100, "qv27: error reading DATA.BIN: injected failure",
     Files::kKept},
    {kDecodes, FakeCall::kRead, 1, kLast, 100, "qv27: error reading DATA.XX: injected failure",
     Files::kKept},
    {kEncodes, FakeCall::kWrite, 1, kLast, 101, "qv27: error writing DATA.XX: injected failure",
     Files::kKept},
    {kDecodes, FakeCall::kWrite, 1, kLast, 101, "qv27: error writing DATA.BIN: injected failure",
     Files::kKept},
    {kDecodes, FakeCall::kSeek, 1, kLast, 102,
     "qv27: error positioning in DATA.XX: injected failure", Files::kKept},
    {kEncodes, FakeCall::kSize, 1, 1, 102,
     "qv27: error reading the size of DATA.BIN: injected failure", Files::kKept},
    {kDecodes, FakeCall::kSize, 1, 1, 102,
     "qv27: error reading the size of DATA.XX: injected failure", Files::kKept},
    // Closing the input, then the output: that handle stays open until the output's
    // name is known to lead to it, so its close comes after the rename.
    {kEncodes, FakeCall::kClose, 1, 1, 102, "qv27: error closing DATA.BIN: injected failure",
     Files::kKept},
    {kEncodes, FakeCall::kClose, 2, 2, 102, "qv27: error closing DATA.XX: injected failure",
     Files::kDone},
    {kDecodes, FakeCall::kClose, 1, 1, 102, "qv27: error closing DATA.XX: injected failure",
     Files::kKept},
    {kDecodes, FakeCall::kClose, 2, 2, 102, "qv27: error closing DATA.BIN: injected failure",
     Files::kDone},
    {kEncodes, FakeCall::kGetStamp, 1, 1, 102,
     "qv27: error reading the date of DATA.BIN: injected failure", Files::kKept},
    {kDecodes, FakeCall::kSetStamp, 1, 1, 20, "  ERROR SETTING FILE-DATE/TIME", Files::kKept},
    {kEncodes, FakeCall::kReplace, 1, 1, 102,
     "qv27: error moving the finished output onto DATA.XX: injected failure", Files::kKept},
    {kDecodes, FakeCall::kReplace, 1, 1, 102,
     "qv27: error moving the finished output onto DATA.BIN: injected failure", Files::kKept},
    // The temporary file must still be the file written before the rename, and the
    // output's name must lead to it after.
    // Over an existing output the first asks whether it is the input itself; a check
    // that fails tells no such thing, and the run goes on as over another file.
    {kEncodeOver | kDecodeOver, FakeCall::kNameLeadsTo, 1, 1, 0, "", Files::kDone},
    {kDecodeDamaged, FakeCall::kNameLeadsTo, 1, 1, 21, "  FILE UNCHANGED ---> ", Files::kDone},
    {kAnyRun, FakeCall::kNameLeadsTo, -1, -1, 102,
     "qv27: error checking the finished output under .qv27-tmp1: injected failure", Files::kKept},
    {kEncodes, FakeCall::kNameLeadsTo, kLast, kLast, 102,
     "qv27: error checking the finished output under DATA.XX: injected failure", Files::kDone},
    {kDecodes, FakeCall::kNameLeadsTo, kLast, kLast, 102,
     "qv27: error checking the finished output under DATA.BIN: injected failure", Files::kDone},
    // The input's own name is read from its directory; when that cannot be listed the
    // name typed stands, and it is the header's.
    {kEncodes, FakeCall::kListNames, 1, 1, 0, "", Files::kDone},
    {kEncodes, FakeCall::kFreeSpace, 1, 1, 6,
     "  INSUFFICIENT DISK SPACE TO CREATE NEW XX ENCODED FILE", Files::kKept},
    {kDecodes, FakeCall::kFreeSpace, 1, 1, 15, "  INSUFFICIENT DISK SPACE TO DECODE XX-FILE",
     Files::kKept},
    // Standard output: any failed write is named once on standard error, and the job
    // goes on to its own end without the console.
    {kAnyRun & ~kDecodeDamaged, FakeCall::kConsole, 1, kLast, 0, kConsoleLost, Files::kDone},
    {kDecodeDamaged, FakeCall::kConsole, 1, kLast, 21, kConsoleLost, Files::kKept},
    // A text word that names no folder is opened as a file.
    {kDecode | kDecodeOver | kDecodeMail, FakeCall::kListFolder, 1, 1, 0, "", Files::kDone},
    {kDecodeDamaged, FakeCall::kListFolder, 1, 1, 21, "  FILE UNCHANGED ---> DATA.BIN",
     Files::kKept},

    // The Maildir: mail/cur/1 holds no block, mail/new/2 the XX file. A folder that cannot
    // be listed is the text word as a file (error 4); cur/ or new/ is named and passed
    // over, as is a message that cannot be opened at its first read. Once read, each
    // failure ends the run as any read does, naming the message. The head of the text
    // reads both messages, then the scan again from the first; the XX file stays open
    // from there on.
    {kDecodeFolder, FakeCall::kListFolder, 1, 1, 4, "  ERROR READING FILE", Files::kKept,
     "qv27: mail: is a directory"},
    {kDecodeFolder, FakeCall::kListFolder, 2, 2, 0, "qv27: mail/cur: injected failure; not read",
     Files::kDone},
    {kDecodeFolder, FakeCall::kListFolder, 3, 3, 9, "  QV27 HEADER NOT FOUND", Files::kKept,
     "qv27: mail/new: injected failure; not read"},
    {kDecodeFolder, FakeCall::kOpenRead, 1, 1, 0, "qv27: mail/cur/1: injected failure; passed over",
     Files::kDone},
    {kDecodeFolder, FakeCall::kOpenRead, 2, 2, 9, "  QV27 HEADER NOT FOUND", Files::kKept,
     "qv27: mail/new/2: injected failure; passed over"},
    {kDecodeFolder, FakeCall::kOpenRead, 3, 3, 100,
     "qv27: error reading mail/cur/1: injected failure", Files::kKept},
    {kDecodeFolder, FakeCall::kOpenRead, 4, 4, 100,
     "qv27: error reading mail/new/2: injected failure", Files::kKept},
    {kDecodeFolder, FakeCall::kRead, 1, 1, 100, "qv27: error reading mail/cur/1: injected failure",
     Files::kKept},
    {kDecodeFolder, FakeCall::kRead, 3, 3, 100, "qv27: error reading mail/cur/1: injected failure",
     Files::kKept},
    {kDecodeFolder, FakeCall::kRead, 2, kLast, 100,
     "qv27: error reading mail/new/2: injected failure", Files::kKept},
    {kDecodeFolder, FakeCall::kSeek, 1, 1, 102,
     "qv27: error positioning in mail/cur/1: injected failure", Files::kKept},
    {kDecodeFolder, FakeCall::kSeek, 3, 3, 102,
     "qv27: error positioning in mail/cur/1: injected failure", Files::kKept},
    {kDecodeFolder, FakeCall::kSeek, 2, kLast, 102,
     "qv27: error positioning in mail/new/2: injected failure", Files::kKept},
    {kDecodeFolder, FakeCall::kClose, 1, 1, 102, "qv27: error closing mail/cur/1: injected failure",
     Files::kKept},
    {kDecodeFolder, FakeCall::kClose, 2, 2, 102, "qv27: error closing mail/new/2: injected failure",
     Files::kKept},
    {kDecodeFolder, FakeCall::kClose, 3, 3, 102, "qv27: error closing mail/cur/1: injected failure",
     Files::kKept},
    {kDecodeFolder, FakeCall::kClose, 4, 4, 102, "qv27: error closing mail/new/2: injected failure",
     Files::kKept},
    {kDecodeFolder, FakeCall::kClose, 5, 5, 102, "qv27: error closing DATA.BIN: injected failure",
     Files::kDone},
    {kDecodeFolder, FakeCall::kGetAttr, 1, 1, 0, "", Files::kDone},
    {kDecodeFolder, FakeCall::kProbe, 1, 1, 7, "  FILE CREATION ERROR", Files::kKept,
     "qv27: DATA.BIN: injected failure"},
    {kDecodeFolder, FakeCall::kCreateTemp, 1, 1, 7, "  FILE CREATION ERROR", Files::kKept,
     "qv27: DATA.BIN: injected failure"},
    {kDecodeFolder, FakeCall::kWrite, 1, kLast, 101,
     "qv27: error writing DATA.BIN: injected failure", Files::kKept},
    {kDecodeFolder, FakeCall::kSetStamp, 1, 1, 20, "  ERROR SETTING FILE-DATE/TIME", Files::kKept},
    {kDecodeFolder, FakeCall::kReplace, 1, 1, 102,
     "qv27: error moving the finished output onto DATA.BIN: injected failure", Files::kKept},
    {kDecodeFolder, FakeCall::kNameLeadsTo, 1, 1, 102,
     "qv27: error checking the finished output under .qv27-tmp1: injected failure", Files::kKept},
    {kDecodeFolder, FakeCall::kNameLeadsTo, 2, 2, 102,
     "qv27: error checking the finished output under DATA.BIN: injected failure", Files::kDone},
    {kDecodeFolder, FakeCall::kFreeSpace, 1, 1, 15, "  INSUFFICIENT DISK SPACE TO DECODE XX-FILE",
     Files::kKept},
    {kDecodeFolder, FakeCall::kConsole, 1, kLast, 0, kConsoleLost, Files::kDone},
};

const Outcome* FindOutcome(Job run, FakeCall call, int n, int count) {
  for (const Outcome& row : kTable) {
    if ((row.runs & run) == 0 || row.call != call) continue;
    int from = row.from <= 0 ? count + row.from : row.from;
    int to = row.to <= 0 ? count + row.to : row.to;
    if (from <= n && n <= to) return &row;
  }
  return nullptr;
}

constexpr uint32_t kInputStamp = 0x1E4D6000;      // 13 Feb 1995, 12:00
constexpr uint32_t kOldOutputStamp = 0x2C216800;  // 1 Jan 2002, 13:00
constexpr uint32_t kOtherStamp = 0x1B3C0000;

struct Fixture {
  std::string data = test_support::RandomBytes(40000, 7);
  std::string xx;       // the encoder's output for data, filled once
  std::string damaged;  // xx with one data character of block 5 changed
  std::string mail;     // xx as a quoted-printable mail, lines cut at 40 by soft breaks
};

Fixture& Shared() {
  static Fixture fixture = [] {
    Fixture f;
    FakePlatform fake;
    fake.words = {"E", "DATA.BIN"};
    fake.AddFile("DATA.BIN", f.data, kInputStamp);
    int code = RunInProcess(fake);
    if (code != 0) throw std::runtime_error("the fixture's encode failed");
    f.xx = fake.files.at("DATA.XX").data;
    f.damaged = f.xx;
    size_t block5 = f.damaged.find("--5-OF-");
    if (block5 == std::string::npos) throw std::runtime_error("no block 5");
    char& c = f.damaged[block5 + 100];
    c = c == 'A' ? 'B' : 'A';
    f.mail = "Subject: data\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    size_t column = 0;
    for (char ch : f.xx) {
      if (column == 40 && ch != '\r') {
        f.mail += "=\r\n";
        column = 0;
      }
      f.mail += ch;
      column = ch == '\n' ? 0 : column + 1;
    }
    return f;
  }();
  return fixture;
}

// The platform as the run finds it.
FakePlatform Start(Job run) {
  const Fixture& f = Shared();
  FakePlatform fake;
  // On a terminal the numbered errors are on standard output alone, so that standard
  // error holds only the lines of failed steps.
  fake.output_terminal = true;
  fake.AddFile("OTHER.TXT", "another file", kOtherStamp, true);
  switch (run) {
    case kEncode:
    case kEncodeOver:
      fake.words = {"E", "DATA.BIN"};
      fake.AddFile("DATA.BIN", f.data, kInputStamp, true);
      if (run == kEncodeOver) fake.AddFile("DATA.XX", "old text", kOldOutputStamp, true);
      break;
    case kDecode:
    case kDecodeOver:
    case kDecodeDamaged:
    case kDecodeMail:
      fake.words = {"D", "DATA.XX"};
      fake.AddFile("DATA.XX",
                   run == kDecodeDamaged ? f.damaged
                   : run == kDecodeMail  ? f.mail
                                         : f.xx,
                   kInputStamp, true);
      if (run != kDecode && run != kDecodeMail) {
        fake.AddFile("DATA.BIN", "old bytes", kOldOutputStamp, true);
      }
      break;
    case kDecodeFolder:
      fake.words = {"D", "mail"};
      fake.files["mail"].directory = true;
      fake.AddFile("mail/cur/1", "Subject: hello\n\nno file here\n", kOtherStamp, true);
      fake.AddFile("mail/new/2", f.xx, kInputStamp, true);
      break;
  }
  fake.keys = {'y'};
  return fake;
}

std::string Describe(const FakePlatform& fake) {
  std::string out;
  for (const auto& [name, file] : fake.files) {
    out += name + " (" + std::to_string(file.data.size()) + " bytes" +
           (file.read_only ? ", read-only" : "") + ", stamp " + std::to_string(file.stamp) + ") ";
  }
  return out;
}

// The files compared by name, contents, flag and stamp.
void ExpectSameFiles(const FakePlatform& actual, const FakePlatform& expected,
                     const std::string& where) {
  ASSERT_EQ(Describe(actual), Describe(expected)) << where;
  for (const auto& [name, file] : expected.files) {
    EXPECT_TRUE(actual.files.at(name).data == file.data) << where << ": contents of " << name;
  }
}

TEST(FaultInjection, EveryFailingCallEndsCleanly) {
  const Job runs[] = {kEncode,        kEncodeOver, kDecode,      kDecodeOver,
                      kDecodeDamaged, kDecodeMail, kDecodeFolder};
  int combinations = 0;
  for (Job run : runs) {
    FakePlatform clean = Start(run);
    ASSERT_EQ(RunInProcess(clean), run == kDecodeDamaged ? kExitFileErased : 0)
        << RunName(run) << ": " << clean.console;
    const FakePlatform before = Start(run);
    std::string counts;
    for (FakeCall call : kAllCalls) {
      const int count = clean.CallCount(call);
      if (count != 0) counts += std::string(" ") + CallName(call) + " " + std::to_string(count);
      for (int n = 1; n <= count; ++n) {
        const std::string where = std::string(RunName(run)) + ", " + CallName(call) + " #" +
                                  std::to_string(n) + " of " + std::to_string(count) + " fails";
        const Outcome* expected = FindOutcome(run, call, n, count);
        FakePlatform fake = Start(run);
        fake.FailCall(call, n);
        const int code = RunInProcess(fake);
        ++combinations;
        if (expected == nullptr) {
          const size_t tail = fake.console.size() > 80 ? fake.console.size() - 80 : 0;
          ADD_FAILURE() << where << ": no row in the table; the run ended with " << code
                        << ", stdout ending \"" << fake.console.substr(tail) << "\", stderr \""
                        << fake.errors << "\", files " << Describe(fake);
          continue;
        }
        EXPECT_EQ(code, expected->code) << where;
        if (code >= kExitReadFailed || std::string_view(expected->text).starts_with("qv27: ")) {
          EXPECT_EQ(fake.errors, std::string(expected->text) + "\n") << where;
        } else {
          EXPECT_EQ(fake.errors,
                    expected->hint == nullptr ? "" : std::string(expected->hint) + "\n")
              << where;
          EXPECT_NE(fake.console.find(expected->text), std::string::npos)
              << where << ": " << fake.console;
        }
        EXPECT_EQ(fake.open_handles(), 0) << where;
        switch (expected->files) {
          case Files::kKept:
            ExpectSameFiles(fake, before, where);
            break;
          case Files::kDone:
            ExpectSameFiles(fake, clean, where);
            break;
          case Files::kKeptAndTemp: {
            FakePlatform with_temp = before;
            with_temp.files[".qv27-tmp1"] = fake.files[".qv27-tmp1"];
            ExpectSameFiles(fake, with_temp, where);
            break;
          }
        }
      }
    }
    std::cout << "[ calls    ] " << RunName(run) << ":" << counts << "\n";
  }
  std::cout << "[ covered  ] " << combinations << " failing-call runs\n";
}

// Two failures: a write, then the removal of the temporary output. The run keeps the
// write's exit code and names the file it had to leave.
TEST(FaultInjection, ATemporaryOutputThatCannotBeRemovedIsNamed) {
  for (Job run : {kEncodeOver, kDecodeOver}) {
    const FakePlatform before = Start(run);
    FakePlatform fake = Start(run);
    fake.FailCall(FakeCall::kWrite, 2);
    fake.FailCall(FakeCall::kDelete, 1);
    EXPECT_EQ(RunInProcess(fake), kExitWriteFailed) << RunName(run);
    const std::string output = run == kEncodeOver ? "DATA.XX" : "DATA.BIN";
    EXPECT_EQ(fake.errors, "qv27: error writing " + output +
                               ": injected failure\n"
                               "qv27: error removing .qv27-tmp1: injected failure\n");
    FakePlatform with_temp = before;
    with_temp.files[".qv27-tmp1"] = fake.files[".qv27-tmp1"];
    ExpectSameFiles(fake, with_temp, RunName(run));
  }
}

}  // namespace
}  // namespace qv27

namespace qv27 {
namespace {

// A text of two files, DATA.BIN's blocks and then OTHER.BIN's: whichever call fails,
// the run leaves only the input and files rebuilt whole, no temporary file and no
// open handle. An error of one file (a numbered one) leaves the other rebuilt; a
// failed input/output step (100 to 102) ends the run, and what was rebuilt stays.
TEST(FaultInjection, ATextOfTwoFilesLeavesOnlyWhatWasRebuilt) {
  const std::string other = test_support::RandomBytes(3000, 8);
  FakePlatform encode;
  encode.words = {"E", "OTHER.BIN", "60", "10"};
  encode.AddFile("OTHER.BIN", other, kOtherStamp);
  ASSERT_EQ(RunInProcess(encode), 0);
  const std::string text = Shared().xx + encode.files.at("OTHER.XX").data;
  auto start = [&text] {
    FakePlatform fake;
    fake.words = {"D", "DATA.XX"};
    fake.AddFile("DATA.XX", text, kInputStamp);
    return fake;
  };
  FakePlatform clean = start();
  ASSERT_EQ(RunInProcess(clean), 0) << clean.console;
  ASSERT_NE(clean.console.find(" FILES REBUILT = 2 OF 2"), std::string::npos) << clean.console;
  const std::map<std::string, std::string> rebuilt = {{"DATA.BIN", Shared().data},
                                                      {"OTHER.BIN", other}};
  int combinations = 0;
  for (FakeCall call : kAllCalls) {
    for (int n = 1; n <= clean.CallCount(call); ++n) {
      ++combinations;
      const std::string where = std::string(CallName(call)) + " #" + std::to_string(n) + " fails";
      FakePlatform fake = start();
      fake.FailCall(call, n);
      const int code = RunInProcess(fake);
      EXPECT_EQ(fake.open_handles(), 0) << where;
      int outputs = 0;
      for (const auto& [name, file] : fake.files) {
        if (name == "DATA.XX") {
          EXPECT_TRUE(file.data == text) << where;
          continue;
        }
        ASSERT_EQ(rebuilt.count(name), 1u) << where << ": " << name << " left";
        EXPECT_TRUE(file.data == rebuilt.at(name)) << where << ": " << name << " not whole";
        ++outputs;
      }
      // Errors before any file is decoded, and the console lost (the job goes on).
      const bool before_files = code == 1 || code == 4;
      if (code == 0) {
        EXPECT_EQ(outputs, 2) << where;
      } else if (code < kExitReadFailed && !before_files) {
        EXPECT_EQ(outputs, 1) << where << ", exit " << code << ": " << fake.console;
      }
      EXPECT_TRUE(code == 0 || code == 1 || code == 4 || code == 7 || code == 15 || code == 20 ||
                  code >= kExitReadFailed)
          << where << ": exit " << code;
    }
  }
  std::cout << "[ covered  ] " << combinations << " failing-call runs of two files\n";
}

}  // namespace
}  // namespace qv27
