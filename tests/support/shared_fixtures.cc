/*
 * Makes test inputs by running the real encoder on files with fixed contents and dates, then
 * cutting up and repacking the block files it writes. The three Make functions describe a file as
 * an EncodeCase, whose Prepare stores it in a directory of its own where the encoder runs. The
 * block file read back is split by Blocks, in places damaged, and joined again bare or inside
 * mails. The results are strings and hold nothing open under the caller's ScratchDir.
 */
#include "support/shared_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qv27::test_support {
namespace {

// The body of a mail sent quoted-printable: lines of at most 76 characters, '='
// written as =3D.
std::string QuotedPrintable(const std::string& text) {
  std::string out, line;
  for (char c : text) {
    if (c == '\n') {
      out += line + "\n";
      line.clear();
      continue;
    }
    // A CR is dropped, so CR LF in the text becomes a bare LF in the mail.
    const std::string piece = c == '=' ? "=3D" : c == '\r' ? "" : std::string(1, c);
    // 75 leaves room for the '=' of a soft break. A piece is added whole, so =3D is never split:
    // at 72 characters it still fits (75), at 73 it would make 76 and goes to the next line.
    if (line.size() + piece.size() > 75) {
      out += line + "=\n";
      line.clear();
    }
    line += piece;
  }
  return out + line;
}

// A mail of an mbox, or saved alone (.eml: no "From " line before its header).
std::string Mail(const std::string& subject, const std::string& body, bool quoted = false,
                 bool in_mbox = true) {
  return std::string(in_mbox ? "From sender@example.org Thu Dec 24 08:00:00 2026\n" : "") +
         "From: sender@example.org\nSubject: " + subject +
         "\nMIME-Version: 1.0\nContent-Type: text/plain\n" +
         (quoted ? "Content-Transfer-Encoding: quoted-printable\n\n" + QuotedPrintable(body)
                 : "\n" + body) +
         "\n";
}

// An encode by this system's program, in a directory of its own; the block file made.
std::string NativeEncode(const ScratchDir& dir, const EncodeCase& c, const std::string& made) {
  const std::string sub = c.Prepare(dir);
  const RunResult r = RunQv27(sub, c.Words());
  // A failed run is only recorded here; if it left no block file, ReadFile below throws.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return ReadFile(sub + "/" + made);
}

// A block with one data character changed, which its checksum catches.
std::string Damaged(std::string block) {
  // The inner find gives the first line end and the outer one the second, so + 5 is the fifth
  // character of the third line. The block must have that many lines and characters.
  const size_t at = block.find('\n', block.find('\n') + 1) + 5;
  block[at] = block[at] == 'A' ? 'B' : 'A';
  return block;
}

}  // namespace

std::map<std::string, std::string> FilesIn(const std::string& dir,
                                           const std::vector<std::string>& but) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(dir)) {
    if (std::find(but.begin(), but.end(), name) == but.end()) {
      files[name] = ReadFile(std::string(dir).append("/").append(name));
    }
  }
  return files;
}

// Empty words are left out, not passed as empty arguments, so a later word moves forward. The
// second of ThreeEncodeCases gives E annual-report-2026.pdf 60 20 AD3 R2, the first only E
// HELLO.TXT.
std::vector<std::string> EncodeCase::Words() const {
  std::vector<std::string> words = {"E", name};
  for (const std::string& word : {columns, rows, delimiter, recovery}) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

std::string EncodeCase::Prepare(const ScratchDir& dir) const {
  std::string sub = dir / ("encode-" + name);
  RunShell("mkdir -p " + ShellQuote(sub));
  WriteFile(sub + "/" + name, data);
  // The date is set after the write, which would otherwise replace it with the present time.
  SetLocalMtime(sub + "/" + name, 2026, 12, 24, 8, 30, 12);
  return sub;
}

std::vector<EncodeCase> ThreeEncodeCases() {
  return {
      {"HELLO.TXT", "hello from the page\r\n", "", "", "", ""},
      {"annual-report-2026.pdf", RandomBytes(30'000, 9), "60", "20", "AD3", "R2"},
      {"PARTS.BIN", RandomBytes(50'000, 10), "60", "10", "", ""},
  };
}

MboxOfThree MakeMboxOfThree(const ScratchDir& dir) {
  std::string notes;
  for (int i = 0; notes.size() < 20'000; ++i) notes += "line " + std::to_string(i) + " a=b\r\n";
  MboxOfThree m;
  const std::string long_name = "quarterly-report-2026.pdf";
  m.files = {{"NOTES.TXT", notes},
             {"DATA.BIN", RandomBytes(12'000, 7)},
             {long_name, RandomBytes(5'000, 8)}};
  const std::string notes_xx =
      NativeEncode(dir, {"NOTES.TXT", notes, "100", "40", "", ""}, "NOTES.XX");
  const std::string data_xx =
      NativeEncode(dir, {"DATA.BIN", m.files["DATA.BIN"], "60", "20", "", ""}, "DATA.XX");
  const std::string report_xx =
      NativeEncode(dir, {long_name, m.files[long_name], "", "", "", ""}, "QUARTE~1.XX");
  std::vector<std::string> blocks = Blocks(data_xx);
  EXPECT_GE(blocks.size(), 3u);
  // The intact copy must be taken before the next line damages the block; it goes out again in the
  // last mail.
  const std::string resent = blocks.at(1);
  blocks[1] = Damaged(blocks[1]);
  std::string first;
  for (const std::string& b : blocks) first += b;
  m.box = Mail("notes", notes_xx, true) + Mail("data", first) + Mail("the long one", report_xx) +
          Mail("block 2 again", resent);
  return m;
}

DamagedTexts MakeDamagedTexts(const ScratchDir& dir) {
  std::vector<std::string> blocks = Blocks(
      NativeEncode(dir, {"DATA.BIN", RandomBytes(9'000, 11), "60", "20", "", ""}, "DATA.XX"));
  blocks.at(1) = Damaged(blocks.at(1));
  DamagedTexts d;
  for (const std::string& b : blocks) d.alone += b;
  d.hello = "hello from the page\r\n";
  d.both = NativeEncode(dir, {"HELLO.TXT", d.hello, "", "", "", ""}, "HELLO.XX") + d.alone;
  return d;
}

ThreeMails MakeThreeMails(const ScratchDir& dir) {
  ThreeMails m{{}, "SPLIT.BIN", RandomBytes(20'000, 12)};
  const std::vector<std::string> blocks =
      Blocks(NativeEncode(dir, {m.name, m.data, "60", "20", "", ""}, "SPLIT.XX"));
  EXPECT_GE(blocks.size(), 6u);
  std::string pieces[3];
  // Whole blocks stay in order and the index stays below 3. With 7 blocks, i = 0 to 2 go to the
  // first piece, 3 and 4 to the second, 5 and 6 to the third.
  for (size_t i = 0; i < blocks.size(); ++i) pieces[i * 3 / blocks.size()] += blocks[i];
  m.mails["A.EML"] = Mail("split 1 of 3", pieces[0], false, false);
  m.mails["B.EML"] = Mail("split 2 of 3", pieces[1], true, false);
  m.mails["C.EML"] = Mail("split 3 of 3", pieces[2], false, false);
  return m;
}

// Text before the first ident is dropped, and text after a block stays with it up to the next
// ident. Without ident the result is empty. The match may lie anywhere in a line, so data holding
// ident would be cut there as well.
std::vector<std::string> Blocks(const std::string& xx, const std::string& ident) {
  std::vector<std::string> blocks;
  for (size_t at = xx.find(ident); at != std::string::npos;) {
    const size_t next = xx.find(ident, at + 1);
    blocks.push_back(xx.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return blocks;
}

}  // namespace qv27::test_support
