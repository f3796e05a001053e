#include "support/decode_cases.h"

#include "platform/dos_date.h"
#include "platform/fake_platform.h"
#include "support/in_process.h"
#include "support/test_util.h"

namespace qv27::test_support {

// Each string stops before its phase's OK, because an error in that phase breaks off there. The
// next string supplies that OK, so the definitions must stay in this order: globals in one file
// are initialized from top to bottom. The blanks before OK differ because the phase texts do: 30 +
// 3, 27 + 6 and 26 + 7 characters all put OK in the same column.
const std::string kIdentifying = "\r\n SCANNING FOR BLOCK IDENTIFIER";
const std::string kScanning = kIdentifying + "   OK\r\n SCANNING FOR BLOCK HEADERS";
const std::string kChecking = kScanning + "      OK\r\n CHECKING FOR BLOCK ERRORS";
const std::string kChecked = kChecking + "       OK\r\n";

// Each number is padded to a field of four characters, which holds for the one- and two-digit
// numbers: 9 and 10 give "   9  10". Zero blocks gives the heading alone. The line end is left to
// the caller, since an error can follow the last number directly.
std::string DecodeProgress(int blocks) {
  std::string out = "\r\n DECODING BLOCK :\r\n";
  for (int n = 1; n <= blocks; ++n) out += (n < 10 ? "   " : "  ") + std::to_string(n);
  return out;
}

// Unlike kChecking, this ends right after the OK, because with several files the line naming the
// first one comes before the checking phase.
const std::string kScanned = kScanning + "      OK";

// The first file needs two line ends, one to finish the scan's OK line and one for the blank line.
// A later file follows a report that has already ended its line, so one is enough.
std::string FileLine(int i, int count, const std::string& name) {
  return std::string(i == 1 ? "\r\n\r\n" : "\r\n") + " FILE " + std::to_string(i) + " OF " +
         std::to_string(count) + " ---> " + name;
}

std::string RebuiltLine(int rebuilt, int count) {
  return "\r\n FILES REBUILT = " + std::to_string(rebuilt) + " OF " + std::to_string(count) +
         "\r\n";
}

// Opens with the line end that finishes the file line before it. The checking text is spelled out
// because kChecked also carries the scan's lines, which appear once for the whole text; its
// wording must stay in step with kChecking and kChecked.
std::string RebuiltReport(int blocks) {
  return "\r\n CHECKING FOR BLOCK ERRORS       OK\r\n" + DecodeProgress(blocks) + "\r\n";
}

// The first line end finishes the line before stopped in, the second leaves a blank line. With a
// message, its own line end and a last one follow; without one, just the last one remains, three
// in a row.
std::string Failed(const std::string& before, const std::string& message) {
  return before + "\r\n\r\n" + (message.empty() ? "" : message + "\r\n") + "\r\n";
}

// The fixed seed matters: the encoder's input and the data member of ThreeBlocks come from
// separate calls, and they must be the same bytes.
std::string ThreeBlockData() { return RandomBytes(1000, 12); }

// The data is generated again, not decoded from xx, so xx has to be an encoding of ThreeBlockData
// for the two members to belong together.
ThreeBlocks::ThreeBlocks(const std::string& xx) : data(ThreeBlockData()), b(SplitBlocks(xx)) {}

// Joins the blocks exactly as given, with no renumbering or checking, so a missing, repeated or
// misplaced block stays that way in the text.
std::string ThreeBlocks::Of(const std::vector<std::string>& blocks) const {
  std::string out = b.lead;
  for (const std::string& block : blocks) out += block;
  return out;
}

// Rewrites the two header fields and leaves the block's text and checksum as they were.
// Numbered(1, 2, 3) is thus block 1's bytes presented as block 2 of 3.
std::string ThreeBlocks::Numbered(int n, int number, int total) const {
  return WithField(WithField(Block(n), kNumberAt, CountField(number)), kTotalAt, CountField(total));
}

// Edits a copy of each block, so the fixture stays intact for the next case. The edits apply in
// turn, a later one winning where two overlap. order also decides which block comes first in the
// file.
std::string ThreeBlocks::AllWith(const std::vector<std::pair<size_t, std::string>>& edits,
                                 const std::vector<int>& order) const {
  std::vector<std::string> blocks;
  for (int n : order) {
    std::string block = Block(n);
    for (const auto& [offset, text] : edits) block = WithField(block, offset, text);
    blocks.push_back(block);
  }
  return Of(blocks);
}

// At 60 x 10 the header takes one row, leaving 9 x 60 = 540 characters, or 405 bytes, per block.
// So 1,000 bytes split into 405, 405 and 190.
ThreeBlocks EncodeThreeBlocks() {
  const EncodeRun run =
      EncodeInProcess("R.BIN", ThreeBlockData(), PackStamp({2004, 3, 5, 10, 20, 30}), {"60", "10"});
  return ThreeBlocks(run.Output());
}

std::vector<RefusalCase> DecoderRefusals(const ThreeBlocks& f) {
  const std::string& b1 = f.Block(1);
  const std::string& b2 = f.Block(2);
  const std::string& b3 = f.Block(3);
  auto damaged = [](std::string block, size_t at) {
    block[at] = block[at] == 'A' ? 'B' : 'A';
    return block;
  };
  auto all = [&f](size_t offset, const std::string& text, const std::vector<int>& order) {
    return f.AllWith({{offset, text}}, order);
  };
  const std::string not_found = "  QV27 HEADER NOT FOUND";
  const std::string bad_header = " INVALID QV27 HEADER FORMAT ---> BLOCK ";
  const std::string above_total = "  BLOCK NUMBER GREATER THAN BLOCK TOTAL ---> PHYSICAL POSITION ";
  const std::string totals =
      "\r\n\r\n\r\n ERROR WITH XX-BLOCK TOTALS:\r\n\r\n"
      "               BLOCKS FOUND = ";
  const std::string total = " BLOCK TOTAL FROM XX-HEADER = ";
  const std::string duplicate = "\r\n\r\n   DUPLICATE COPIES OF BLOCK ";
  const std::string missing = "\r\n               MISSING BLOCK ";
  const std::string missing_line = "  MISSING BLOCKS ";
  const std::string mismatch = "  XX HEADER ";
  const std::string crc = "  CRC FAILURE ---> BLOCK ";
  const std::string erased = "  FILE ERASED ---> R.BIN\r\n";
  const std::string no_date = Failed(kChecked, "  ERROR CONVERTING DATE-STRING ---> DATE-RECORD");
  auto crc_failed = [&](int n) {
    return kChecked + DecodeProgress(n) + "\r\n\r\n" + crc + std::to_string(n) + "\r\n" + erased;
  };
  return {
      // The scan.
      {"no identifier", ForeignText(50000, 1), 9, Failed(kIdentifying, not_found)},
      {"only header cut short of its 60 characters", "text " + b1.substr(0, 59), 9,
       Failed(kIdentifying, not_found)},
      // An identifier that starts no whole header frame is a mention in the text.
      {"only a mention of the identifier", "text *QV2701-000005-211293--68", 9,
       Failed(kIdentifying, not_found)},
      {"letter in the first header's size", f.Of({WithField(b1, 10, "O"), b2, b3}), 10,
       Failed(kScanning, bad_header + "1")},
      {"letter in block 1's size after block 3", f.Of({b3, WithField(b1, 13, "x"), b2}), 10,
       Failed(kScanning, bad_header + "4")},
      {"number and total above 99", f.Of({b2, f.Numbered(1, 100, 100)}), 10,
       Failed(kScanning, bad_header + "3")},
      {"number above 99 of 99", f.Of({b1, f.Numbered(2, 120, 99)}), 10,
       Failed(kScanning, bad_header + "2")},
      {"total above 99", f.Of({f.Numbered(1, 1, 150)}), 10, Failed(kScanning, bad_header + "1")},
      {"number above total", f.Of({b1, f.Numbered(2, 5, 3), b3}), 19,
       Failed(kScanning, above_total + "2")},
      {"total reads 0", f.Of({b1, b2, WithField(b3, kTotalAt, "xyz")}), 19,
       Failed(kScanning, above_total + "3")},
      // The totals and copies reports.
      {"1, 2 of 3", f.Of({b1, b2}), 22,
       Failed(kChecking + totals + "2\r\n" + total + " 3\r\n" + missing_line + "3\r\n", "")},
      {"2 of 3", f.Of({b2}), 22,
       Failed(kChecking + totals + "1\r\n" + total + " 3\r\n" + missing_line + "1, 3\r\n", "")},
      {"3 of 3", f.Of({b3}), 22,
       Failed(kChecking + totals + "1\r\n" + total + " 3\r\n" + missing_line + "1-2\r\n", "")},
      // Identical copies are one block: block 2 is still missing.
      {"1, 1, 3 of 3", f.Of({b1, b1, b3}), 22,
       Failed(kChecking + totals + "2\r\n" + total + " 3\r\n" + missing_line + "2\r\n", "")},
      // Two copies of block 2 that pass their checksums and differ (block 1's bytes
      // under the number 2): the set is ambiguous.
      {"1, 2, 3 of 3 and another block 2", f.Of({b1, b2, b3, f.Numbered(1, 2, 3)}), 23,
       Failed(kChecking + duplicate + " 2\r\n", "")},
      {"1, 2 of 2 and 3 of 3", f.Of({f.Numbered(1, 1, 2), f.Numbered(2, 2, 2), b3}), 22,
       Failed(kChecking + totals + "3\r\n" + total + " 2\r\n" + total + " 3\r\n", "")},
      {"block number 0 in a full count", f.Of({b1, WithField(b2, kNumberAt, "abc"), b3}), 23,
       Failed(kChecking + missing + " 2", "")},
      // Headers that disagree: the first differing block in the file is named.
      {"sizes", f.Of({b1, WithField(b3, kSizeAt, "000999"), WithField(b2, kDateAt, "050305")}), 11,
       Failed(kChecking, mismatch + "FILE SIZES DO NOT MATCH ---> BLOCK 3")},
      {"dates", f.Of({b3, WithField(b1, kDateAt, "050305"), WithField(b2, kColumnsAt, "-64")}), 12,
       Failed(kChecking, mismatch + "FILE DATES DO NOT MATCH ---> BLOCK 1")},
      {"layouts", f.Of({b2, WithField(b3, kRowsAt, "-11"), b1}), 13,
       Failed(kChecking, mismatch + "COLUMN/ROW SIZES DO NOT MATCH ---> BLOCK 3")},
      // Another name is another file: each misses the other's blocks.
      {"names", f.Of({b1, b2, WithField(b3, kNameAt, NameField("R"))}), 22,
       kScanned + FileLine(1, 2, "R.BIN") + "\r\n CHECKING FOR BLOCK ERRORS" + totals + "2\r\n" +
           total + " 3\r\n" + missing_line + "3\r\n\r\n\r\n\r\n" + FileLine(2, 2, "R") +
           "\r\n CHECKING FOR BLOCK ERRORS" + totals + "1\r\n" + total + " 3\r\n" + missing_line +
           "1-2\r\n\r\n\r\n\r\n" + RebuiltLine(0, 2),
       "qv27: MISSING BLOCKS 3\nqv27: MISSING BLOCKS 1-2\n"},
      // Headers that agree with each other but describe a set the format cannot carry.
      {"size 0", all(kSizeAt, "000000", {2, 1, 3}), 10, Failed(kChecking, bad_header + "2")},
      {"size above 999,999", all(kSizeAt, "$FFFFF", {1, 2, 3}), 10,
       Failed(kChecking, bad_header + "1")},
      {"size needs a fourth block", all(kSizeAt, "001216", {3, 2, 1}), 10,
       Failed(kChecking, bad_header + "3")},
      {"size fits in two blocks", all(kSizeAt, "000810", {1, 2, 3}), 10,
       Failed(kChecking, bad_header + "1")},
      {"characters per block not a multiple of 4", all(kColumnsAt, "-61", {1, 3, 2}), 10,
       Failed(kChecking, bad_header + "1")},
      // Text behind the blocks keeps the scan going past headers that claim huge blocks.
      {"rows read 0", all(kRowsAt, "-?-", {1, 2, 3}) + ForeignText(70000, 1), 10,
       Failed(kChecking, bad_header + "1")},
      {"more than 19,900 characters per block",
       f.AllWith({{kColumnsAt, "104"}, {kRowsAt, "200"}}, {2, 3, 1}) + ForeignText(25000, 2), 10,
       Failed(kChecking, bad_header + "2")},
      // Block text that fails its checksum: the rebuilt file is erased.
      {"damaged character in block 2", f.Of({b1, damaged(b2, 64 + 62 * 4 + 7), b3}), 21,
       crc_failed(2)},
      {"damaged checksum field of block 3", f.Of({b1, b2, WithField(b3, kCrcAt, "0000x")}), 21,
       crc_failed(3)},
      {"last block cut inside a line", f.Of({b1, b2, b3.substr(0, 62 + 2 + 62 * 2 + 10)}), 21,
       crc_failed(3)},
      {"last block cut inside a group", f.Of({b1, b2, b3.substr(0, 62 + 2 + 62 * 3 + 1)}), 21,
       crc_failed(3)},
      {"block 1 lost its last lines", f.Of({b1.substr(0, 62 + 2 + 62 * 6), b2, b3}), 21,
       crc_failed(1)},
      // Dates that are not numbers, or that no calendar has.
      {"letter in the year", f.AllWith(kDateAt, "05030x"), 17, no_date},
      {"letter in the month", f.AllWith(kDateAt, "05O304"), 17, no_date},
      {"letter in the day", f.AllWith(kDateAt, "O50304"), 17, no_date},
      {"date 999999", f.AllWith(kDateAt, "999999"), 17, no_date},
      {"date 31 February", f.AllWith(kDateAt, "310299"), 17, no_date},
      {"date 29 February 2001", f.AllWith(kDateAt, "290201"), 17, no_date},
      {"date 31 April", f.AllWith(kDateAt, "310404"), 17, no_date},
      {"day 0", f.AllWith(kDateAt, "000304"), 17, no_date},
      {"month 0", f.AllWith(kDateAt, "050004"), 17, no_date},
      {"month 13", f.AllWith(kDateAt, "051304"), 17, no_date},
      {"negative year", f.AllWith(kDateAt, "0503-1"), 17, no_date},
  };
}

const std::vector<NameCase> kHeaderNameCases = {
    // Only the leaf counts: the parent directory and subdirectories are never reached.
    {"-../EVIL.TXT", "EVIL.TXT"},
    {"-..\\..\\X.BIN", "X.BIN"},
    {"..\\..\\UP.BIN", "UP.BIN"},
    {"C:AUTOEXEC.B", "AUTOEXEC.B"},
    {"C:\\AUTOEX.BA", "AUTOEX.BA"},
    {"/etc/passwd-", "passwd-"},
    {"/tmp/ABS.BIN", "ABS.BIN"},
    {"--sub/IN.BIN", "IN.BIN"},
    {"--sub/..\\A.B", "A.B"},
    {"---A:B\\C/D.E", "D.E"},
    // A name is UTF-8; a dot inside is a dot.
    {"----R\xc3\xa9X.BIN", "R\xc3\xa9X.BIN"},
    {"--R.B.N.....", "R.B.N....."},
    // Bytes that are no UTF-8 (a DOS code page's letters), and characters that hide,
    // look like a separator or space a name's end: error 7, as for a record's name.
    {"-----R\xa0X.BIN", ""},
    {"-----R.BIN\xc2\xa0", ""},     // no-break space at the end
    {"----\xef\xbb\xbfR.BIN", ""},  // byte order mark
    {"---R\xe2\xa7\xb5X.BIN", ""},  // reverse solidus operator
    {"----R\xc2\xadX.BIN", ""},     // soft hyphen
    // No name, the current or parent directory, a control character: error 7.
    {"------------", ""},
    {"-----------/", ""},
    {"---------../", ""},
    {"---------/..", ""},
    {"----------/.", ""},
    {"------\\../..", ""},
    {"---------C:.", ""},
    {"-----A\x01"
     "B.TXT",
     ""},
    {"------A\x7f.TXT", ""},
    {"-------A\tB.C", ""},
    {"-----R\x1b"
     "[2J.B",
     ""},
    // A blank at either end would make a name that looks like another, or like none;
    // a blank inside stays.
    {"            ", ""},
    {"---------   ", ""},
    {"------ A.TXT", ""},
    {"-----A.TXT  ", ""},
    {"--sub/ A.TXT", ""},
    {"-----A B.TXT", "A B.TXT"},
    // A mailed text may not create a hidden file, nor show a terminal a C1 byte.
    {"-----.BASHRC", ""},
    {".qv27-ABCDEF", ""},
    {"-sub/.bashrc", ""},
    {"----R\x9b\x32J.BIN", ""},
    {"------R\x80.BIN", ""},
    {"------R\x9f.BIN", ""},
};

}  // namespace qv27::test_support
