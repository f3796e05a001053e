// The decoder in memory: files the encoder writes come back byte for byte, also when
// wrapped as mail, quoted, re-cut or shuffled, and every refusal has its exact text.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/state.h"
#include "decoder/block_sets.h"
#include "platform/dos_date.h"
#include "platform/fake_platform.h"
#include "support/decode_cases.h"
#include "support/decode_wrap.h"
#include "support/in_process.h"
#include "support/test_util.h"
#include "text/text_reader.h"
#include "text/text_state.h"

namespace qv27 {
namespace {

using test_support::BlockText;
using test_support::CountField;
using test_support::DecodeProgress;
using test_support::Failed;
using test_support::ForeignText;
using test_support::kChecked;
using test_support::kChecking;
using test_support::NameField;
using test_support::RandomBytes;
using test_support::SplitBlocks;
using test_support::WithField;
namespace t = test_support;

constexpr char kDelimiters[] = "*:#@=$?%&!";  // none, then AD1 to AD9

struct Source {
  std::string data;
  std::string name = "R.BIN";
  int columns = 68, rows = 85, ad = 0;
  DateParts date{2004, 3, 5, 10, 20, 30};
};

// The XX block file the encoder writes for source.
std::string Encode(const Source& s) {
  std::vector<std::string> options = {std::to_string(s.columns), std::to_string(s.rows)};
  if (s.ad != 0) options.push_back("AD" + std::to_string(s.ad));
  const EncodeRun run = EncodeInProcess(s.name, s.data, PackStamp(s.date), options);
  EXPECT_EQ(run.code, 0) << run.fake.console;
  return run.Output();
}

struct Decoded {
  int code;
  std::string console;
  std::map<std::string, FakeFile> files;
  std::string errors;
};

// Decodes text as R.XX in a fresh platform; extra files are there before the run.
Decoded Decode(const std::string& text, FakePlatform fake = FakePlatform()) {
  fake.words = {"D", "R.XX"};
  fake.AddFile("R.XX", text);
  int code = RunInProcess(fake);
  EXPECT_EQ(fake.open_handles(), 0);
  EXPECT_EQ(fake.files.at("R.XX").data, text) << "the input must never change";
  return {code, fake.console, fake.files, fake.errors};
}

std::set<std::string> Names(const Decoded& d) {
  std::set<std::string> names;
  for (const auto& [name, file] : d.files) names.insert(name);
  return names;
}

int BlocksOf(const Source& s) {
  int payload = (s.rows - 1) * s.columns / 4 * 3;
  return static_cast<int>((s.data.size() + payload - 1) / payload);
}

// text must decode to exactly s's bytes under s's name, dated local midnight of its day
// (without a record; with one, the record's time is set instead).
void ExpectDecodesTo(const std::string& text, const Source& s, bool with_record = false) {
  Decoded d = Decode(text);
  ASSERT_EQ(d.code, 0) << d.console.substr(0, 2000);
  EXPECT_EQ(d.console, kChecked + DecodeProgress(BlocksOf(s)) + "\r\n");
  EXPECT_EQ(Names(d), (std::set<std::string>{"R.XX", s.name}));
  ASSERT_EQ(d.files.count(s.name), 1u);
  EXPECT_TRUE(d.files[s.name].data == s.data) << "the rebuilt bytes differ";
  if (with_record) return;
  EXPECT_EQ(d.files[s.name].stamp, PackStamp({s.date.year, s.date.month, s.date.day, 0, 0, 0}));
}

Source Sample(size_t size, int columns = 60, int rows = 10, uint32_t seed = 1) {
  Source s;
  s.data = RandomBytes(size, seed);
  s.columns = columns;
  s.rows = rows;
  return s;
}

TEST(DecodeRoundTrip, RandomSizesLayoutsDelimitersNamesAndDates) {
  std::mt19937 random(2701);
  const std::string pool = RandomBytes(999999, 5);
  const char* names[] = {"R.BIN", "A", "MYFILE.ZIP", "12345678.123", "-DASH.TXT", "X_Y.Z"};
  for (int i = 0; i < 80; ++i) {
    Source s;
    s.columns = 60 + 4 * static_cast<int>(random() % 11);
    s.rows = 10 + static_cast<int>(random() % 191);
    s.ad = static_cast<int>(random() % 10);
    const size_t payload = static_cast<size_t>((s.rows - 1) * s.columns / 4 * 3);
    const size_t largest = std::min<size_t>(99 * payload, 999999);
    // Mostly small files, with the edges of a block and the largest now and then.
    size_t size;
    switch (i % 8) {
      case 0:
        size = i % 16 == 0 ? largest : 1 + random() % largest;
        break;
      case 1:
        size = payload * (1 + random() % 5);
        break;
      case 2:
        size = payload * (1 + random() % 5) + 1;
        break;
      case 3:
        size = 1 + random() % 3;
        break;
      default:
        size = 1 + random() % std::min<size_t>(largest, 60000);
        break;
    }
    s.data = pool.substr(random() % (pool.size() - size + 1), size);
    s.name = names[i % 6];
    s.date = {1980 + static_cast<int>(random() % 100),
              1 + static_cast<int>(random() % 12),
              1 + static_cast<int>(random() % 28),
              23,
              59,
              58};
    SCOPED_TRACE(::testing::Message() << size << " bytes at " << s.columns << " x " << s.rows
                                      << " AD" << s.ad << " " << s.name);
    std::string xx = Encode(s);
    // The fill would eat the leading '-': the header carries "_DASH.TXT", and the
    // record the name itself.
    ExpectDecodesTo(xx, s, s.name == "-DASH.TXT");
  }
}

TEST(DecodeRoundTrip, FileAtTheSizeLimitInTheWidestLayout) {
  Source s = Sample(999999, 100, 200, 9);
  ExpectDecodesTo(Encode(s), s);
}

// The wrappings users meet: each must decode to the same file.
TEST(DecodeWrapped, MailQuotingLineEndsRecutShuffledAndPrefixed) {
  const Source sources[] = {Sample(10000, 68, 85, 2), Sample(5000, 60, 10, 3),
                            Sample(60000, 100, 200, 4), Sample(3, 72, 90, 5)};
  for (const Source& s : sources) {
    const std::string xx = Encode(s);
    const BlockText blocks = SplitBlocks(xx);
    std::vector<std::pair<std::string, std::string>> forms;
    forms.emplace_back("mail", t::MailHeaders() + xx + t::Signature());
    {
      BlockText b = blocks;
      for (size_t i = 0; i < b.blocks.size(); ++i) {
        b.blocks[i] += "\r\nPart " + std::to_string(i + 1) + " ends here; more follows.\r\n";
      }
      forms.emplace_back("text between and after", b.Joined());
    }
    {
      BlockText b = blocks;
      t::Shuffle(b.blocks, 7);
      std::reverse(b.blocks.begin(), b.blocks.end());
      forms.emplace_back("shuffled", b.Joined());
    }
    forms.emplace_back("quoted", t::Quoted(t::MailHeaders() + xx));
    forms.emplace_back("LF only", t::ToLf(xx));
    forms.emplace_back("quoted, LF only", t::ToLf(t::Quoted(xx, ">")));
    for (size_t width : {16u, 64u, 76u, 124u}) {
      BlockText b = blocks;
      for (std::string& block : b.blocks) block = t::Recut(block, width);
      forms.emplace_back("recut at " + std::to_string(width), b.Joined());
    }
    {
      BlockText b = blocks;
      for (std::string& block : b.blocks) block = "Cut here and decode: " + block;
      forms.emplace_back("text before the header on its line", b.Joined());
    }
    {
      BlockText b = blocks;
      t::Shuffle(b.blocks, 11);
      for (std::string& block : b.blocks) block = t::Recut(block, 48) + ForeignText(3000, 1);
      forms.emplace_back("all at once", t::Quoted(t::ToLf(t::MailHeaders() + b.Joined())));
    }
    for (const auto& [what, text] : forms) {
      SCOPED_TRACE(::testing::Message() << what << ", " << s.data.size() << " bytes at "
                                        << s.columns << " x " << s.rows);
      ExpectDecodesTo(text, s);
    }
  }
}

// A prefix on every line that holds data characters (a patch's "+", initials): the
// header's line shows it, so each block is read without it first. Where a block's
// short last line lets the shifted reading (each line's "+" taken as data) reach its
// characters, that reading can pass the checksum with other bytes: so it does for
// these 48 bytes, whose last line is "+1DA". A prefix on the header's line alone
// (prose before the header) is no prefix of the data lines, which are read as they
// stand; nor is a "+" that some data lines lack.
TEST(DecodeWrapped, APrefixWithDataCharactersIsDroppedFirst) {
  Source chance;
  chance.data = std::string(
      "\xf6\x39\x19\x24\x88\x2a\x82\xfc\xd7\x7d\xef\x89\x2b\x6d\x46\xe2"
      "\xc0\x7d\x81\x1a\xdd\x48\xcc\xa6\x10\xa5\x7a\x4e\x11\x96\x07\x94"
      "\xec\xd4\x89\xf8\xee\xd0\x6e\x52\x15\xbd\xb4\x77\xd5\x00\x33\xcc",
      48);
  chance.columns = 60;
  chance.rows = 10;
  const std::string xx = Encode(chance);
  ASSERT_NE(xx.find("\r\n+1DA\r\n"), std::string::npos);
  const Source other = Sample(5000, 64, 20, 6);
  const std::string other_xx = Encode(other);
  struct Case {
    const char* what;
    std::string text;
    const Source* source;
  };
  const Case cases[] = {
      {"a patch's '+', the shifted reading passing by chance", t::Quoted(xx, "+"), &chance},
      {"initials", t::Quoted(xx, "AE> "), &chance},
      {"a patch's '+', LF only", t::ToLf(t::Quoted(other_xx, "+")), &other},
      {"a patch of a patch", t::Quoted(t::Quoted(other_xx, "+"), "+"), &other},
      {"prose before the header on its line", "Here: " + xx.substr(4), &chance},
      {"'+' before the header alone", "+" + xx.substr(4), &chance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectDecodesTo(c.text, *c.source);
  }
}

TEST(DecodeWrapped, LongForeignTextBeforeAndBetweenTheBlocks) {
  Source s = Sample(2000, 60, 10, 6);
  for (int ad : {0, 9}) {
    s.ad = ad;
    BlockText b = SplitBlocks(Encode(s), kDelimiters[ad]);
    for (size_t i = 0; i < b.blocks.size(); ++i) b.blocks[i] += ForeignText(25000 + 977 * i, i);
    ExpectDecodesTo(ForeignText(20400, 1) + b.Joined(), s);
    ExpectDecodesTo(ForeignText(100000, 2) + b.Joined(), s);
  }
}

// A header whose identifier starts anywhere around a window's end is found.
TEST(DecodeWrapped, HeadersAroundTheWindowEdges) {
  const Source s = Sample(600, 60, 10, 7);  // two blocks of 653 and 260 bytes
  const BlockText b = SplitBlocks(Encode(s));
  for (size_t before = 20300; before <= 20420; ++before) {
    SCOPED_TRACE(before);
    ExpectDecodesTo(ForeignText(before, 3) + b.Joined(), s);
    // The second header lands near the end of the window that found the first.
    ExpectDecodesTo(b.lead + b.blocks[0] + ForeignText(before - 657, 4) + b.blocks[1], s);
  }
}

TEST(DecodeWrapped, WidestBlocksQuotedStillLoadWhole) {
  const Source s = Sample(999999, 100, 200, 8);
  ExpectDecodesTo(t::Quoted(Encode(s)), s);
}

// text holds the sources, in the order of their first headers: each comes back as
// if the text held it alone, with its own report after a line naming it.
void ExpectDecodesAll(const std::string& text, const std::vector<Source>& sources) {
  Decoded d = Decode(text);
  ASSERT_EQ(d.code, 0) << d.console.substr(0, 2000);
  const int count = static_cast<int>(sources.size());
  std::string console = t::kScanned;
  std::set<std::string> names = {"R.XX"};
  for (int i = 0; i < count; ++i) {
    const Source& s = sources[static_cast<size_t>(i)];
    console += t::FileLine(i + 1, count, s.name) + t::RebuiltReport(BlocksOf(s));
    names.insert(s.name);
    ASSERT_EQ(d.files.count(s.name), 1u) << s.name;
    EXPECT_TRUE(d.files[s.name].data == s.data) << s.name << ": the rebuilt bytes differ";
    EXPECT_EQ(d.files[s.name].stamp, PackStamp({s.date.year, s.date.month, s.date.day, 0, 0, 0}));
  }
  EXPECT_EQ(d.console, console + t::RebuiltLine(count, count));
  EXPECT_EQ(Names(d), names);
}

// Every delimiter is searched in the whole text, and the blocks of each are a file
// of their own, wherever the windows of the search find them.
TEST(DecodeIdentifier, EveryDelimiterIsAFileOfItsOwn) {
  Source colon = Sample(900, 60, 10, 10);
  colon.ad = 1;
  colon.name = "C.BIN";
  Source star = Sample(700, 60, 10, 11);
  star.name = "S.BIN";
  const std::string c = Encode(colon), a = Encode(star);
  ExpectDecodesAll(c + a, {colon, star});
  ExpectDecodesAll(c + ForeignText(30000, 5) + a, {colon, star});
  ExpectDecodesAll(ForeignText(30000, 6) + a + ForeignText(30000, 7) + c, {star, colon});
}

void ExpectErrors(const std::vector<t::RefusalCase>& cases) {
  for (const t::RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = Decode(c.text);
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.console, c.console);
    EXPECT_EQ(Names(d), std::set<std::string>{"R.XX"});
  }
}

// Every refusal of the shared table, on the in-memory platform.
TEST(DecodeErrors, SharedRefusals) { ExpectErrors(t::DecoderRefusals(t::EncodeThreeBlocks())); }

// 99 blocks of 405 bytes: the largest set the narrowest layout can carry, with copies
// and gaps.
TEST(DecodeErrors, MoreThanNinetyNineHeaders) {
  const Source s = Sample(99 * 405, 60, 10, 13);
  const BlockText b = SplitBlocks(Encode(s));
  ASSERT_EQ(b.blocks.size(), 99u);
  const std::string one = SplitBlocks(Encode(Sample(5, 60, 10, 14))).blocks[0];
  std::string hundred_ones = b.lead;
  for (int i = 0; i < 100; ++i) hundred_ones += one;
  // A header followed by fewer bytes than a full block's characters ends the scan.
  hundred_ones += ForeignText(1000, 9);
  std::string stray = b.Joined() + one;
  std::string with_copies = b.Joined() + b.blocks[41] + b.blocks[98];
  std::string with_gaps = b.lead;
  for (int n = 1; n <= 99; ++n) {
    if (n < 25 || (n > 48 && n != 51)) with_gaps += b.blocks[n - 1];
  }
  // Copies that read the same are one block.
  ExpectDecodesTo(hundred_ones, Sample(5, 60, 10, 14));
  ExpectDecodesTo(with_copies, s);
  // The one block of a 5-byte R.BIN is a version of its own: it meets the 99 blocks'
  // R.BIN as an existing output, and the end of the input answers N.
  Decoded d = Decode(stray);
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.console,
            t::kScanned + t::FileLine(1, 2, "R.BIN") + t::RebuiltReport(99) +
                t::FileLine(2, 2, "R.BIN") + "\r\n CHECKING FOR BLOCK ERRORS       OK\r\n" +
                "\r\n Overwrite R.BIN file ??? (Y/N) \r\n\r\n Decoding Aborted\r\n\r\n\r\n" +
                "\r\n" + t::RebuiltLine(1, 2));
  EXPECT_TRUE(d.files["R.BIN"].data == s.data);
  ExpectErrors({
      {"99 of 99 without 25 to 48 and 51", with_gaps, 22,
       Failed(kChecking + "\r\n\r\n\r\n ERROR WITH XX-BLOCK TOTALS:\r\n\r\n"
                          "               BLOCKS FOUND = 74\r\n"
                          " BLOCK TOTAL FROM XX-HEADER = 99\r\n"
                          "  MISSING BLOCKS 25-48, 51\r\n",
              "")},
  });
  ExpectDecodesTo(b.Joined(), s);
}

// A text holds up to 9,999 headers: 9,999 copies of one block are that block. One
// header more ends the run with error 10 and a line naming the limit, nothing written.
TEST(DecodeLimits, NineThousandNineHundredNinetyNineHeadersAndOneMore) {
  const Source s = Sample(5, 60, 10, 14);
  const BlockText b = SplitBlocks(Encode(s));
  ASSERT_EQ(b.blocks.size(), 1u);
  std::string text = b.lead;
  for (int i = 0; i < 9999; ++i) text += b.blocks[0];
  ExpectDecodesTo(text, s);
  // The line stands on standard error whether or not standard output is a terminal,
  // in place of the copy of the console line that a log gets.
  for (const bool terminal : {false, true}) {
    FakePlatform fake;
    fake.output_terminal = terminal;
    const Decoded d = Decode(text + b.blocks[0], fake);
    EXPECT_EQ(d.code, 10);
    EXPECT_EQ(d.console, Failed(t::kScanning, " INVALID QV27 HEADER FORMAT ---> BLOCK 2"));
    EXPECT_EQ(d.errors, "qv27: more than 9999 headers in the text\n");
    EXPECT_EQ(Names(d), std::set<std::string>{"R.XX"});
  }
}

// A header's offset is kept in 48 bits: one at the largest such offset is kept, one
// past it ends the run with error 10 and the limit's line (no text that large can be
// made here, so the header table is fed directly).
TEST(DecodeLimits, AHeaderAtAndPastTheLargestOffset) {
  FakePlatform fake;
  UsePlatform(&fake);
  ResetState();
  const auto text = std::make_unique<TextState>();  // too large for the stack
  OpenText(*text);  // an empty text: nothing is decoded, no point is saved
  const auto found = std::make_unique<FoundBlocks>();
  ClearBlockSets(*found);
  found->text = text.get();
  HeaderFields fields{};
  fields.size = 5;
  fields.date = {'0', '5', '0', '3', '0', '4'};
  fields.columns = 60;
  fields.rows = 10;
  const std::string name = NameField("R.BIN");
  std::copy(name.begin(), name.end(), fields.name.begin());
  fields.number = fields.total = 1;
  constexpr int64_t kLargest = (int64_t{1} << 48) - 1;
  RecordHeader(*found, kLargest, '*', fields);
  ASSERT_EQ(HeaderCount(*found), 1u);
  EXPECT_EQ(RecordedOffset(*found, 0), kLargest);
  int code = -1;
  try {
    RecordHeader(*found, kLargest + 1, '*', fields);
  } catch (const ExitCalled& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 10);
  EXPECT_EQ(fake.console, "\r\n\r\n INVALID QV27 HEADER FORMAT ---> BLOCK 2\r\n\r\n");
  EXPECT_EQ(fake.errors, "qv27: more than 281474976710655 bytes of text before a header\n");
  EXPECT_EQ(HeaderCount(*found), 1u);
}

// Versions of a name are bounded only by the headers: 1,000 one-block versions of
// R.BIN (their dates differ) are each checked in text order; every one after the
// first meets it as an existing output, which the end of the input keeps.
TEST(DecodeLimits, AThousandVersionsOfANameAreAllHandled) {
  const Source s = Sample(300, 60, 10, 16);
  const std::string block = SplitBlocks(Encode(s)).blocks[0];
  std::string text;
  for (int v = 0; v < 1000; ++v) {
    char date[7];
    std::snprintf(date, sizeof date, "%02d%02d%02d", 1 + v % 28, 1 + v / 28 % 12, 80 + v / 336);
    text += WithField(block, t::kDateAt, date);
  }
  const Decoded d = Decode(text);
  EXPECT_EQ(d.code, 0);
  EXPECT_TRUE(d.console.starts_with(t::kScanned + t::FileLine(1, 1000, "R.BIN") +
                                    t::RebuiltReport(1) + t::FileLine(2, 1000, "R.BIN")));
  EXPECT_TRUE(d.console.ends_with(t::FileLine(1000, 1000, "R.BIN") +
                                  "\r\n CHECKING FOR BLOCK ERRORS       OK\r\n\r\n"
                                  " Overwrite R.BIN file ??? (Y/N) \r\n\r\n Decoding Aborted"
                                  "\r\n\r\n\r\n\r\n" +
                                  t::RebuiltLine(1, 1000)));
  EXPECT_EQ(d.errors.find("more than"), std::string::npos);
  EXPECT_EQ(Names(d), (std::set<std::string>{"R.BIN", "R.XX"}));
  EXPECT_TRUE(d.files.at("R.BIN").data == s.data);
  EXPECT_EQ(d.files.at("R.BIN").stamp, PackStamp({1980, 1, 1, 0, 0, 0}));
}

TEST(DecodeErrors, MismatchesFirstInOrder) {
  Source s = Sample(2000, 60, 10, 15);  // five blocks
  const BlockText b = SplitBlocks(Encode(s));
  ASSERT_EQ(b.blocks.size(), 5u);
  auto order = [&](std::vector<std::string> blocks) {
    std::string out = b.lead;
    for (const std::string& block : blocks) out += block;
    return out;
  };
  const auto& k = b.blocks;
  const std::string size = WithField(k[3], t::kSizeAt, "002001");
  const std::string date = WithField(k[2], t::kDateAt, "060304");
  const std::string layout = WithField(k[4], t::kColumnsAt, "-64");
  const std::string line = "  XX HEADER ";
  // The report of a file of two whose headers (found of the five) miss blocks.
  auto missing = [](int i, const std::string& name, int found, const std::string& blocks) {
    return t::FileLine(i, 2, name) +
           "\r\n CHECKING FOR BLOCK ERRORS\r\n\r\n\r\n ERROR WITH XX-BLOCK TOTALS:\r\n\r\n"
           "               BLOCKS FOUND = " +
           std::to_string(found) + "\r\n BLOCK TOTAL FROM XX-HEADER =  5\r\n  MISSING BLOCKS " +
           blocks + "\r\n\r\n\r\n\r\n";
  };
  ExpectErrors({
      {"size of 4, third in the file; date of 2, fifth",
       order({k[0], k[2], size, k[4], WithField(k[1], t::kDateAt, "060304")}), 11,
       Failed(kChecking, line + "FILE SIZES DO NOT MATCH ---> BLOCK 4")},
      {"date of 3 after a layout of 2",
       order({k[0], WithField(k[1], t::kColumnsAt, "-64"), date, k[3], k[4]}), 12,
       Failed(kChecking, line + "FILE DATES DO NOT MATCH ---> BLOCK 3")},
      // The first header found is the reference: block 2 is the first to differ from it.
      {"layout of 5 first", order({layout, k[1], k[0], k[2], k[3]}), 13,
       Failed(kChecking, line + "COLUMN/ROW SIZES DO NOT MATCH ---> BLOCK 2")},
      // Another name, even in case only, is another file.
      {"name of 2",
       order({k[4], k[3], k[2], WithField(k[1], t::kNameAt, NameField("R.BIM")), k[0]}), 22,
       t::kScanned + missing(1, "R.BIN", 4, "2") + missing(2, "R.BIM", 1, "1, 3-5") +
           t::RebuiltLine(0, 2)},
      {"name differs only in case", order({k[0], WithField(k[1], 49, "in"), k[2], k[3], k[4]}), 22,
       t::kScanned + missing(1, "R.BIN", 4, "2") + missing(2, "R.Bin", 1, "1, 3-5") +
           t::RebuiltLine(0, 2)},
  });
  // Only the product of columns and rows - 1 is compared: 60 x 10 is 540, so is 90 x 7.
  std::vector<std::string> same_product(k.begin(), k.end());
  same_product[2] = WithField(WithField(k[2], t::kColumnsAt, "-90"), t::kRowsAt, "--7");
  ExpectDecodesTo(order(same_product), s);
}

// An existing file of the output's name: its contents stay after N, a checksum
// failure or an error before the data; Y replaces it.
TEST(DecodeOutput, ExistingOutput) {
  const t::ThreeBlocks f = t::EncodeThreeBlocks();
  const std::string xx = f.Of(f.b.blocks);
  const uint32_t old_stamp = PackStamp({1999, 9, 9, 9, 9, 10});
  auto with_old = [&](bool read_only, std::deque<int> keys) {
    FakePlatform fake;
    fake.AddFile("R.BIN", "old contents", old_stamp, read_only);
    fake.keys = std::move(keys);
    return fake;
  };
  const std::string prompt = kChecked + "\r\n Overwrite R.BIN file ??? (Y/N) ";

  for (bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "writable");
    Decoded no = Decode(xx, with_old(read_only, {'x', 'n'}));
    EXPECT_EQ(no.code, 0);
    EXPECT_EQ(no.console, Failed(prompt + "\r\n\r\n Decoding Aborted\r\n", ""));
    EXPECT_EQ(no.files["R.BIN"].data, "old contents");
    EXPECT_EQ(no.files["R.BIN"].stamp, old_stamp);
    EXPECT_EQ(no.files["R.BIN"].read_only, read_only);
    EXPECT_EQ(Names(no), (std::set<std::string>{"R.BIN", "R.XX"}));

    std::string bad =
        f.Of({f.b.blocks[0], WithField(f.b.blocks[1], t::kCrcAt, "00000"), f.b.blocks[2]});
    Decoded crc = Decode(bad, with_old(read_only, {'Y'}));
    EXPECT_EQ(crc.code, 21);
    EXPECT_EQ(crc.console,
              prompt + "\r\n" + DecodeProgress(2) +
                  "\r\n\r\n  CRC FAILURE ---> BLOCK 2\r\n  FILE UNCHANGED ---> R.BIN\r\n");
    EXPECT_EQ(crc.files["R.BIN"].data, "old contents");
    EXPECT_EQ(crc.files["R.BIN"].read_only, read_only);
    EXPECT_EQ(Names(crc), (std::set<std::string>{"R.BIN", "R.XX"}));

    Decoded date = Decode(f.AllWith({{t::kDateAt, "0503O4"}}), with_old(read_only, {'y'}));
    EXPECT_EQ(date.code, 17);
    EXPECT_EQ(date.files["R.BIN"].data, "old contents");
    EXPECT_EQ(Names(date), (std::set<std::string>{"R.BIN", "R.XX"}));

    Decoded yes = Decode(xx, with_old(read_only, {'y'}));
    EXPECT_EQ(yes.code, 0);
    EXPECT_EQ(yes.console, prompt + "\r\n" + DecodeProgress(3) + "\r\n");
    EXPECT_TRUE(yes.files["R.BIN"].data == f.data);
    EXPECT_EQ(yes.files["R.BIN"].stamp, PackStamp({2004, 3, 5, 0, 0, 0}));
    EXPECT_EQ(yes.files["R.BIN"].read_only, read_only);
  }
}

TEST(DecodeOutput, OutputNamedLikeTheBlockFile) {
  // The encoder cannot write such a file, so the name goes into the header afterwards;
  // the lower-case one is the same file only by the name lookup.
  const std::string xx = Encode(Sample(100, 60, 10, 16));
  for (auto [name, key] : {std::pair{"R.XX", 'y'}, {"r.xx", 'Y'}, {"R.XX", 'n'}, {"r.xx", 'N'}}) {
    SCOPED_TRACE(::testing::Message() << name << " " << key);
    FakePlatform fake;
    fake.keys = {key};
    Decoded d = Decode(WithField(xx, 4 + t::kNameAt, NameField(name)), fake);
    // The same file is refused before anything is asked, whatever the answer would be.
    EXPECT_EQ(d.code, 16);
    EXPECT_EQ(d.console, Failed(kChecked, "   CANNOT OVERWRITE FILE TO DECODE"));
    EXPECT_EQ(Names(d), std::set<std::string>{"R.XX"});
  }
}

TEST(DecodeOutput, DateField) {
  const t::ThreeBlocks f = t::EncodeThreeBlocks();
  auto dated = [&](const std::string& date) { return f.AllWith(t::kDateAt, date); };
  struct Case {
    const char* field;
    DateParts date;
  } cases[] = {{"211293", {1993, 12, 21}},
               {"010180", {1980, 1, 1}},
               {"311279", {2079, 12, 31}},
               {"290200", {2000, 2, 29}},
               {"150699", {1999, 6, 15}}};
  for (const Case& c : cases) {
    Decoded d = Decode(dated(c.field));
    ASSERT_EQ(d.code, 0) << c.field;
    EXPECT_EQ(d.files["R.BIN"].stamp, PackStamp(c.date)) << c.field;
  }
  // The high half of 21 Dec 1993 is 7,061 and the time 00:00:00.
  EXPECT_EQ(Decode(dated("211293")).files["R.BIN"].stamp, 0x1B950000u);
}

TEST(DecodeOutput, FreeSpaceInWholeKilobytes) {
  struct Case {
    size_t size;
    int64_t free_space;
    bool fits;
  } cases[] = {{1025, 2047, false}, {1025, 2048, true}, {1024, 1023, false},
               {1024, 1024, true},  {1, 0, false},      {1, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, " << c.free_space << " free");
    Source s = Sample(c.size, 60, 10, 17);
    FakePlatform fake;
    fake.free_space = c.free_space;
    Decoded d = Decode(Encode(s), fake);
    if (c.fits) {
      EXPECT_EQ(d.code, 0);
      EXPECT_TRUE(d.files["R.BIN"].data == s.data);
    } else {
      EXPECT_EQ(d.code, 15);
      EXPECT_EQ(d.console, Failed(kChecked, "  INSUFFICIENT DISK SPACE TO DECODE XX-FILE"));
      EXPECT_EQ(Names(d), std::set<std::string>{"R.XX"});
    }
  }
}

// Names from the headers are outside input: only a plain leaf in the current directory.
TEST(DecodeOutput, HeaderNamesStayInTheCurrentDirectory) {
  const t::ThreeBlocks f = t::EncodeThreeBlocks();
  for (const t::NameCase& c : t::kHeaderNameCases) {
    SCOPED_TRACE(c.field);
    ASSERT_EQ(c.field.size(), 12u);
    Decoded d = Decode(f.AllWith(t::kNameAt, c.field));
    if (c.leaf.empty()) {
      EXPECT_EQ(d.code, 7);
      EXPECT_EQ(d.console, Failed(kChecked, "  FILE CREATION ERROR"));
      EXPECT_EQ(Names(d), std::set<std::string>{"R.XX"});
    } else {
      EXPECT_EQ(d.code, 0);
      EXPECT_EQ(Names(d), (std::set<std::string>{"R.XX", c.leaf}));
      EXPECT_TRUE(d.files[c.leaf].data == f.data);
    }
  }
}

}  // namespace
}  // namespace qv27
