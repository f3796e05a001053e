// The header scan reads the text window by window and starts wherever the identifier
// search left off; whatever the windows, it must find exactly the headers that a
// byte-at-a-time search of the whole text finds.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/state.h"
#include "decoder/block_sets.h"
#include "decoder/scan.h"
#include "format/tables.h"
#include "platform/fake_platform.h"
#include "support/in_process.h"
#include "text/text_reader.h"
#include "text/text_state.h"

namespace qv27 {
namespace {

// The blocks of DATA.BIN (30 of them, 60 columns, 10 rows) written with delimiter word
// ad ("" for '*'), each from its header to the next header or the end.
std::vector<std::string> EncodedBlocks(const std::string& ad) {
  std::string data(30 * 405, '\0');
  std::mt19937 rng(5);
  for (char& c : data) c = static_cast<char>(rng());
  std::vector<std::string> options = {"60", "10"};
  if (!ad.empty()) options.push_back(ad);
  const EncodeRun run = EncodeInProcess("DATA.BIN", data, 0, options);
  EXPECT_EQ(run.code, 0);
  const std::string xx = run.Output();
  std::string id = xx.substr(4, 7);
  std::vector<std::string> blocks;
  for (size_t p = xx.find(id); p != std::string::npos;) {
    size_t next = xx.find(id, p + 1);
    blocks.push_back(xx.substr(p, next == std::string::npos ? std::string::npos : next - p));
    p = next;
  }
  EXPECT_EQ(blocks.size(), 30u);
  return blocks;
}

struct ScanResult {
  int exit_code = -1;      // -1: the scan ran to its end
  std::string delimiters;  // of each header found
  std::vector<int64_t> offsets;
};

// The fixed characters of a header, by offset.
constexpr int kFixedAt[] = {7, 14, 21, 25, 29, 35, 36, 37, 38, 54, 55, 56};
constexpr char kFixed[] = "----------OF";

// An identifier at s that starts a header's whole frame within the text.
bool FrameAt(const std::string& text, size_t s) {
  if (s + 60 > text.size()) return false;
  for (int i = 0; i < 12; ++i) {
    if (text[s + kFixedAt[i]] != kFixed[i]) return false;
  }
  return true;
}

// What the scan must find, searched one byte position at a time over the whole text:
// the headers of every delimiter.
ScanResult ReferenceScan(const std::string& text) {
  ScanResult r;
  const std::string tail(kIdentifierTail);
  for (size_t from = 0;;) {
    size_t p = from;
    while (p + 60 <= text.size() && (kDelimiters.find(text[p]) == std::string_view::npos ||
                                     text.compare(p + 1, 6, tail) != 0 || !FrameAt(text, p))) {
      ++p;
    }
    if (p + 60 > text.size()) break;
    r.offsets.push_back(static_cast<int64_t>(p));
    r.delimiters += text[p];
    from = p + 62;
  }
  if (r.offsets.empty()) return ScanResult{9, "", {}};
  return r;
}

ScanResult ProgramScan(const std::string& text) {
  FakePlatform fake;
  fake.AddFile("MAIL.TXT", text);
  UsePlatform(&fake);
  ResetState();
  State.SourceName = "MAIL.TXT";
  ScanResult r;
  // The decoder's state is too large for the stack (its scan piece alone is 128 KiB).
  const auto decoder = std::make_unique<DecoderState>();
  const auto text_state = std::make_unique<TextState>();
  HandText(*decoder, *text_state);
  try {
    OpenInputFile();
    OpenText(*text_state);
    FindBlockIdentifier(decoder->scan);
    ScanBlockHeaders(decoder->scan, decoder->found);
    for (size_t i = 0; i < HeaderCount(decoder->found); ++i) {
      r.offsets.push_back(RecordedOffset(decoder->found, i));
      r.delimiters += RecordedDelimiter(decoder->found, i);
    }
  } catch (const ExitCalled& e) {
    r.exit_code = e.code;
  }
  return r;
}

// Lower-case text with line ends and near misses of the identifier in it.
std::string Foreign(std::mt19937& rng, size_t length) {
  static const char* const kNearMisses[] = {"*QV270", "QV2701", "*QV27O1", ":QV2700", "**QV"};
  std::string s;
  while (s.size() < length) {
    uint32_t pick = rng() % 64;
    if (pick == 0) {
      s += kNearMisses[rng() % 5];
    } else if (pick < 6) {
      s += "\r\n";
    } else {
      s += static_cast<char>('a' + rng() % 26);
    }
  }
  s.resize(length);
  return s;
}

// Foreign text with the given blocks starting at the given offsets (each at least the
// previous block's length behind it), then tail.
std::string Place(std::mt19937& rng, const std::vector<std::pair<size_t, const std::string*>>& at,
                  const std::string& tail) {
  std::string text;
  for (const auto& [offset, block] : at) {
    if (offset > text.size()) text += Foreign(rng, offset - text.size());
    text += *block;
  }
  return text + tail;
}

void ExpectSameAsReference(const std::string& text, const std::string& what) {
  SCOPED_TRACE(what + ", " + std::to_string(text.size()) + " bytes");
  ScanResult want = ReferenceScan(text);
  ScanResult got = ProgramScan(text);
  EXPECT_EQ(got.exit_code, want.exit_code);
  EXPECT_EQ(got.delimiters, want.delimiters);
  EXPECT_EQ(got.offsets, want.offsets);
}

TEST(ScanWindows, FindsWhatAByteAtATimeSearchFinds) {
  const std::vector<std::string> star = EncodedBlocks("");
  const std::vector<std::string> colon = EncodedBlocks("AD1");
  std::mt19937 rng(27);
  // Gaps up to 45,000 bytes: several windows of text with no header, before the first
  // block and between blocks, so that headers fall across window boundaries.
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<std::pair<size_t, const std::string*>> at;
    size_t offset = 0;
    const int count = 1 + static_cast<int>(rng() % 8);
    for (int b = 0; b < count; ++b) {
      offset += rng() % 4 == 0 ? rng() % 45000 : rng() % 700;
      const auto& set = rng() % 3 == 0 ? colon : star;
      at.emplace_back(offset, &set[static_cast<size_t>(b * 3 + trial) % set.size()]);
      offset += at.back().second->size();
    }
    // Sometimes text behind the last block, sometimes a cut-off header.
    std::string tail;
    switch (rng() % 3) {
      case 0:
        tail = Foreign(rng, rng() % 30000);
        break;
      case 1:
        tail = star[29].substr(0, 40 + rng() % 40);
        break;
      default:
        break;
    }
    ExpectSameAsReference(Place(rng, at, tail), "trial " + std::to_string(trial));
  }
}

TEST(ScanWindows, HeadersAcrossTheWindowEdgesAreFoundOnce) {
  const std::vector<std::string> star = EncodedBlocks("");
  const std::string end_text(20000, 'x');
  std::mt19937 rng(99);
  // The identifier search's first window holds header starts up to 20,338; the
  // header scan's first window, after a header at 0, those up to 20,331.
  for (size_t p = 20330; p <= 20400; ++p) {
    ExpectSameAsReference(Place(rng, {{p, &star[0]}, {p + 30000, &star[1]}}, end_text),
                          "first header at " + std::to_string(p));
  }
  for (size_t p = 20320; p <= 20345; ++p) {
    for (size_t q : {p + 20270, p + 20332, p + 20340}) {
      ExpectSameAsReference(Place(rng, {{0, &star[0]}, {p, &star[1]}, {q, &star[2]}}, end_text),
                            "headers at 0, " + std::to_string(p) + ", " + std::to_string(q));
    }
  }
  // Near the end: a header needs its 60 characters before the end of the text.
  for (size_t cut = 55; cut <= 75; ++cut) {
    ExpectSameAsReference(Place(rng, {{0, &star[0]}, {25000, &star[1]}}, "") +
                              std::string(end_text, 0, 600) + star[2].substr(0, cut),
                          "last header cut to " + std::to_string(cut));
  }
}

// The text is read in pieces of kScanPieceLimit bytes; the first piece ends there. A
// header starting in its last 68 bytes lies partly or wholly in the next piece, or, at
// the very end, just behind it: each is found once, by the header scan after a block
// at 0 and by the identifier search when no block comes before it.
TEST(ScanWindows, HeadersAtThePieceEdgesAreFoundOnce) {
  const std::vector<std::string> star = EncodedBlocks("");
  const std::string end_text(2000, 'x');
  std::mt19937 rng(41);
  const size_t edge = kScanPieceLimit;
  for (size_t p = edge - 75; p <= edge + 5; ++p) {
    ExpectSameAsReference(Place(rng, {{0, &star[0]}, {p, &star[1]}, {p + 700, &star[2]}}, end_text),
                          "headers at 0, " + std::to_string(p));
    ExpectSameAsReference(Place(rng, {{p, &star[3]}, {p + 20500, &star[4]}}, end_text),
                          "first header at " + std::to_string(p));
  }
  // The second piece begins where the window that crossed the first one's end began,
  // so its end moves with the headers before it: headers near it, placed at random.
  for (int trial = 0; trial < 12; ++trial) {
    const size_t p = 2 * edge - 80 + rng() % 100;
    ExpectSameAsReference(
        Place(rng, {{rng() % 200, &star[5]}, {edge - rng() % 900, &star[6]}, {p, &star[7]}},
              end_text),
        "trial " + std::to_string(trial));
  }
}

TEST(ScanWindows, PastTheFirstWindowTheHeadersOfEveryDelimiterAreFound) {
  const std::vector<std::string> star = EncodedBlocks("");
  const std::vector<std::string> colon = EncodedBlocks("AD1");
  std::mt19937 rng(3);
  // A ':' block comes first, '*' blocks further on: the scan starts at the first.
  std::string text = Place(rng, {{30000, &colon[0]}, {70000, &star[0]}, {90000, &star[1]}}, "");
  ScanResult got = ProgramScan(text);
  EXPECT_EQ(got.delimiters, ":**");
  EXPECT_EQ(got.offsets, (std::vector<int64_t>{30000, 70000, 90000}));
  ExpectSameAsReference(text, "':' before '*'");
}

// A mention of the identifier in the text, or a header with one of its fixed
// characters damaged, is text: before, between and after the blocks it is passed
// over, and it makes no file.
TEST(ScanWindows, IdentifiersWithoutAHeaderFrameAreText) {
  const std::vector<std::string> star = EncodedBlocks("");
  const std::vector<std::string> colon = EncodedBlocks("AD1");
  std::vector<std::string> strays = {"the header starts with *QV2701 and so on\r\n", "*QV2701",
                                     ":QV2701-000005-"};
  for (int at : kFixedAt) {
    std::string broken = star[4].substr(0, 70);
    broken[at] = broken[at] == '-' ? '=' : '-';
    strays.push_back(broken);
  }
  std::mt19937 rng(11);
  for (const std::string& stray : strays) {
    for (const auto* set : {&star, &colon}) {
      SCOPED_TRACE(stray.substr(0, 20) + (set == &colon ? " with ':' blocks" : ""));
      std::string mention = stray;
      mention[mention.find("QV2701") - 1] = '*';
      const std::string text = Foreign(rng, 300) + mention + (*set)[0] + Foreign(rng, 200) +
                               mention + (*set)[1] + Foreign(rng, 100) + mention +
                               Foreign(rng, 2000) + mention + Foreign(rng, 2000);
      ScanResult got = ProgramScan(text);
      EXPECT_EQ(got.exit_code, -1);
      EXPECT_EQ(got.delimiters, set == &colon ? "::" : "**");
      const size_t first = text.find((*set)[0]), second = text.find((*set)[1]);
      EXPECT_EQ(got.offsets,
                (std::vector<int64_t>{static_cast<int64_t>(first), static_cast<int64_t>(second)}));
      ExpectSameAsReference(text, "strays");
    }
  }
}

// A header that lost its delimiter (Markdown took it for emphasis) where it started a
// line takes the delimiter of its file's other headers, or '*' when none kept one;
// the offset kept for it is where its delimiter stood. So also at the text's start,
// across the first windows' edges, and in a file whose every header lost it.
TEST(ScanWindows, AHeaderThatLostItsDelimiterTakesItsFilesOthers) {
  const std::vector<std::string> equals = EncodedBlocks("AD4");
  const std::vector<std::string> colon = EncodedBlocks("AD1");
  std::mt19937 rng(13);
  const auto lost = [](const std::string& block) { return block.substr(1); };
  // The blocks of one file, the second and fourth without their '='.
  std::string text = "Hello,\r\n" + equals[0] + lost(equals[1]) + equals[2] + lost(equals[3]);
  ScanResult got = ProgramScan(text);
  EXPECT_EQ(got.delimiters, "====");
  std::vector<int64_t> where;
  for (size_t k = 0; k < 4; ++k) {
    const auto at = static_cast<int64_t>(text.find(lost(equals[k])));
    where.push_back(at - 1);
  }
  EXPECT_EQ(got.offsets, where);
  // Every header without it, the first one at the text's start: '*'.
  text = lost(colon[0]) + lost(colon[1]);
  got = ProgramScan(text);
  EXPECT_EQ(got.delimiters, "**");
  // The first is read from the text's start, as its 60 characters' line end allows.
  EXPECT_EQ(got.offsets, (std::vector<int64_t>{0, static_cast<int64_t>(colon[0].size()) - 2}));
  // Behind blanks at a line's start, around the first windows' edges.
  for (size_t p = 20320; p <= 20345; p += 5) {
    text = Foreign(rng, p) + "\r\n  " + lost(colon[2]) + Foreign(rng, 1000) + "\n" + colon[3];
    got = ProgramScan(text);
    EXPECT_EQ(got.delimiters, "::") << p;
    EXPECT_EQ(got.offsets.front(), static_cast<int64_t>(p + 3)) << p;
  }
  // Not at a line's start, or behind a quoting prefix: text.
  for (const std::string& before : {std::string("see "), std::string("\n> ")}) {
    got = ProgramScan(Foreign(rng, 300) + before + lost(colon[4]) + colon[5]);
    EXPECT_EQ(got.delimiters, ":") << before;
  }
}

}  // namespace
}  // namespace qv27
