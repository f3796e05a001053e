#include "text/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/finish.h"
#include "core/state.h"
#include "platform/fake_platform.h"
#include "support/mail_feed.h"
#include "support/text_files.h"
#include "text/mail_decoder.h"
#include "text/text_mark.h"

namespace qv27 {
namespace {

// Plain text, then a quoted-printable part far into the file, then more text.
std::string MailFile(int lines = 3000) {
  std::string text = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of the preamble\r\n";
  text += "--b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  for (int i = 0; i < lines; ++i) text += "a=3Db=\r\nc " + std::to_string(i) + "\r\n";
  return text + "--b--\r\nthe end\r\n";
}

TEST(TextReader, AnyReadsInAnyOrderGiveTheSameText) {
  const std::string file = MailFile();
  const std::string expected = Expected(file);
  ASSERT_LT(expected.find('\0'), file.size());  // decoding shortened it
  const auto size = static_cast<int64_t>(file.size());
  std::mt19937 rng(12);
  for (int order = 0; order < 5; ++order) {
    SCOPED_TRACE(order);
    FakePlatform fake;
    Open(fake, file);
    auto read = [&](int64_t offset, size_t count) {
      ASSERT_TRUE(Read(offset, count) == expected.substr(static_cast<size_t>(offset), count))
          << count << " bytes at " << offset;
    };
    switch (order) {
      case 0:  // the whole file in one read, as a scan in large pieces would
        read(0, file.size());
        break;
      case 1:  // windows that overlap, as the scan reads
        for (int64_t at = 0; at < size; at += 20000) {
          read(at, static_cast<size_t>(std::min<int64_t>(20400, size - at)));
        }
        break;
      case 2:  // last piece first, so that the first read skips all before it
        read(size - 100, 100);
        read(0, static_cast<size_t>(size - 100));
        break;
      case 3:  // pieces that go on where the last ended, many shorter than a feed
        for (int64_t at = 0; at < size;) {
          const auto n = static_cast<size_t>(std::min<int64_t>(1 + rng() % 30000, size - at));
          read(at, n);
          at += static_cast<int64_t>(n);
        }
        break;
      default:  // random pieces anywhere
        for (int i = 0; i < 300; ++i) {
          const int64_t at = rng() % size;
          read(at, static_cast<size_t>(std::min<int64_t>(1 + rng() % 5000, size - at)));
        }
        break;
    }
    FinishFiles();
    EXPECT_EQ(fake.CallCount(FakeCall::kCreateTemp), 0) << "the decoded text needs no file";
    EXPECT_EQ(fake.files.size(), 1u);
    EXPECT_EQ(fake.open_handles(), 0);
  }
}

TEST(TextReader, PlainTextIsTheFileItselfWithNoTemporaryFile) {
  std::string file;
  for (int i = 0; i < 5000; ++i) file += "From here on, line " + std::to_string(i) + "\n";
  FakePlatform fake;
  Open(fake, file);
  EXPECT_EQ(Read(0, file.size()), file);
  EXPECT_EQ(Read(17, 3000), file.substr(17, 3000));
  EXPECT_EQ(fake.CallCount(FakeCall::kCreateTemp), 0);
}

// A mail text of about size bytes, of messages (or parts) in the given form.
enum class Form { kQuotedPrintable, kBase64, kBase64LongLines, kLongLines, kNested };

std::string MailText(Form form, size_t size) {
  // Seven bodies of different lengths, each in the forms the messages take.
  std::string quoted[7];
  std::string base64[7];
  for (uint32_t j = 0; j < 7; ++j) {
    const std::string body = BodyText(20000 + j * 3000, 3000, j);
    quoted[j] = QuotedPrintable(body, form == Form::kLongLines ? 5000 : 76);
    base64[j] = Base64(body, form == Form::kBase64LongLines ? 1001 : 76);
  }
  std::string text;
  for (uint32_t k = 0; text.size() < size; ++k) {
    const std::string& qp = quoted[k % 7];
    const std::string& b64 = base64[k % 7];
    text += "From someone@example.org Thu Dec 24 08:00:00 2026\nSubject: " + std::to_string(k);
    switch (form) {
      case Form::kQuotedPrintable:
      case Form::kLongLines:
        text += "\nContent-Transfer-Encoding: quoted-printable\n\n";
        text += qp;
        break;
      case Form::kBase64:
      case Form::kBase64LongLines:
        text += "\nContent-Transfer-Encoding: base64\n\n";
        text += b64;
        break;
      case Form::kNested: {
        // Two multiparts, one inside the other, with boundaries of their own.
        const std::string outer = "out=" + std::to_string(k);
        const std::string inner = "in-" + std::to_string(k * 7);
        text += "\nContent-Type: multipart/mixed; boundary=\"" + outer + "\"\n\npreamble\n--" +
                outer + "\nContent-Type: multipart/alternative; boundary=" + inner + "\n\n--" +
                inner + "\nContent-Transfer-Encoding: quoted-printable\n\n";
        text += qp;
        text += "\n--" + inner + "\nContent-Transfer-Encoding: base64\n\n";
        text += b64;
        text += "--" + inner + "--\n--" + outer + "\n\nplain text\n--" + outer + "--";
        break;
      }
    }
    text += "\n";
  }
  return text;
}

// Blocks anywhere in the decoded text, read in any order: the scan's way, the text in
// order in pieces, with a point saved at each block; then each block read from its
// point, as the decoding passes do. Each such read decodes only near its point: the
// points lie farther apart than two of the file's pieces, and no read takes more.
TEST(TextReader, BlocksInAnyOrderAreReadFromTheStateSavedNearEach) {
  constexpr size_t kBlocks = 40;          // more than a few states
  constexpr int64_t kApart = 150 * 1024;  // between two blocks of the decoded text
  constexpr int64_t kScanPiece = 128 * 1024;
  const struct {
    const char* name;
    Form form;
  } kForms[] = {
      {"quoted-printable mbox", Form::kQuotedPrintable},
      {"base64 mbox", Form::kBase64},
      {"base64 in lines of 1001, groups cut by the line ends", Form::kBase64LongLines},
      {"quoted-printable lines of 3000 bytes", Form::kLongLines},
      {"nested multiparts", Form::kNested},
  };
  for (const auto& f : kForms) {
    SCOPED_TRACE(f.name);
    const std::string file = MailText(f.form, static_cast<size_t>(kBlocks + 2) * kApart * 3 / 2);
    const std::string expected = Expected(file);
    const auto size = static_cast<int64_t>(file.size());
    const auto decoded = static_cast<int64_t>(expected.find_last_not_of('\0') + 1);
    ASSERT_GT(decoded, static_cast<int64_t>(kBlocks + 1) * kApart);
    FakePlatform fake;
    Open(fake, file);
    std::vector<size_t> numbers;
    for (int64_t at = 0, next = kApart; at < size; at += kScanPiece - 68) {
      const auto n = static_cast<size_t>(std::min<int64_t>(kScanPiece, size - at));
      ASSERT_TRUE(Read(at, n) == expected.substr(static_cast<size_t>(at), n)) << at;
      for (; next < at + static_cast<int64_t>(n) && numbers.size() < kBlocks; next += kApart) {
        numbers.push_back(numbers.size() + 1);
        SaveTextPoint(TestText(), numbers.back(), next);
      }
    }
    ASSERT_EQ(numbers.size(), kBlocks);
    for (const char* order : {"in order", "reversed", "shuffled"}) {
      SCOPED_TRACE(order);
      if (order[0] == 'r') std::reverse(numbers.begin(), numbers.end());
      if (order[0] == 's') std::shuffle(numbers.begin(), numbers.end(), std::mt19937(5));
      for (const size_t number : numbers) {
        const int64_t at = static_cast<int64_t>(number) * kApart;
        const int reads = fake.CallCount(FakeCall::kRead);
        ASSERT_TRUE(Read(at, 20400) == expected.substr(static_cast<size_t>(at), 20400))
            << "block " << number;
        ASSERT_LE(fake.CallCount(FakeCall::kRead) - reads, 2) << "decoded far before " << number;
      }
    }
    FinishFiles();
  }
}

// Mail with CR alone as its line end is read with LF there, where the text's first
// 4 KiB hold no LF; a CR before LF stays, also where a read ends between the two.
TEST(TextReader, LoneCarriageReturnsEndLinesWhereTheStartHoldsNoLineFeed) {
  std::string cr_mail = "From a Wed Dec 23 08:10:40 2026\rSubject: x\r\r";
  for (int i = 0; i < 400; ++i) cr_mail += "plain line " + std::to_string(i) + "\r";
  cr_mail += "From b Thu Dec 24 08:10:40 2026\rContent-Transfer-Encoding: base64\r\rQUJD\rRA==\r";
  cr_mail +=
      "From c Fri Dec 25 08:10:40 2026\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  for (int i = 0; i < 400; ++i) cr_mail += "a=3Db=\r\nc\r" + std::to_string(i) + "\r\n";
  ASSERT_EQ(cr_mail.find('\n'), cr_mail.find("2026\r\n") + 5);
  ASSERT_GT(cr_mail.find('\n'), 4096u);
  std::string as_lf = cr_mail;
  for (size_t i = 0; i < as_lf.size(); ++i) {
    if (as_lf[i] == '\r' && (i + 1 == as_lf.size() || as_lf[i + 1] != '\n')) as_lf[i] = '\n';
  }
  const std::string decoded = Expected(as_lf);
  ASSERT_NE(decoded.find("\n\nABCDFrom c"), std::string::npos);
  ASSERT_NE(decoded.find("a=bc\n0\r\n"), std::string::npos);
  // A line feed early on: every CR stands.
  const std::string lf_early = "x\n" + cr_mail;
  const std::string lf_decoded = Expected(lf_early);
  ASSERT_NE(lf_decoded.find("\rQUJD\rRA==\rFrom c"), std::string::npos);
  const struct {
    const char* what;
    std::string file, expected;
  } cases[] = {
      {"CR alone", cr_mail, decoded},
      {"CR alone at the very end", "a\rb\r\r", "a\nb\n\n"},
      {"an LF in the first 4 KiB", lf_early, lf_decoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto size = static_cast<int64_t>(c.file.size());
    std::vector<int64_t> ends;  // reads that end between a CR and its LF, and others
    for (size_t i = 0; i + 1 < c.file.size(); ++i) {
      if (c.file[i] == '\r' && (c.file[i + 1] == '\n' || i % 7 == 0)) ends.push_back(i + 1);
    }
    ends.push_back(size);
    FakePlatform whole;
    Open(whole, c.file);
    EXPECT_TRUE(Read(0, c.file.size()) == c.expected);
    FinishFiles();
    FakePlatform fake;
    Open(fake, c.file);
    int64_t at = 0;
    for (const int64_t end : ends) {
      ASSERT_TRUE(Read(at, static_cast<size_t>(end - at)) ==
                  c.expected.substr(static_cast<size_t>(at), static_cast<size_t>(end - at)))
          << "read up to " << end;
      at = end;
    }
    FinishFiles();
  }
}

// The scan's way: the text in order, in pieces that overlap a little, saving points
// inside each piece; then reads at those points in any order, each of which decodes
// only near its point, not the text again from its first encoded body.
TEST(TextReader, ReadsAtSavedPointsDecodeOnlyNearThem) {
  const std::string file = MailFile(60000);
  const std::string expected = Expected(file);
  const auto size = static_cast<int64_t>(file.size());
  ASSERT_GT(size, 1000000);
  FakePlatform fake;
  Open(fake, file);
  std::mt19937 rng(7);
  std::vector<int64_t> points(kTextPoints);
  constexpr int64_t kPiece = 128 * 1024;
  // Every point saved, as many in each piece.
  const size_t per_piece = kTextPoints / static_cast<size_t>(size / (kPiece - 68)) + 1;
  size_t next = 0;
  for (int64_t at = 0; at < size; at += kPiece - 68) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kPiece, size - at));
    ASSERT_TRUE(Read(at, n) == expected.substr(static_cast<size_t>(at), n)) << at;
    for (size_t i = 0; i < per_piece && next < kTextPoints; ++i, ++next) {
      points[next] = at + static_cast<int64_t>(rng() % n);
      SaveTextPoint(TestText(), next, points[next]);
    }
  }
  ASSERT_EQ(next, kTextPoints);
  // A point saved again in the last piece replaces the first one.
  points[3] = size - 5000;
  SaveTextPoint(TestText(), 3, points[3]);
  std::shuffle(points.begin(), points.end(), rng);
  for (const int64_t at : points) {
    const auto n = static_cast<size_t>(std::min<int64_t>(2000, size - at));
    const int reads = fake.CallCount(FakeCall::kRead);
    ASSERT_TRUE(Read(at, n) == expected.substr(static_cast<size_t>(at), n)) << at;
    EXPECT_LE(fake.CallCount(FakeCall::kRead) - reads, 2) << "decoded far before " << at;
  }
  FinishFiles();
  EXPECT_EQ(fake.open_handles(), 0);
}

// An mbox of messages, each a body of its own inside depth multiparts whose boundaries
// (of boundary bytes) no other message has, sent quoted-printable or base64 by turns,
// with the line "point k" near the end of message k's body.
std::string OwnBodies(size_t messages, size_t depth, size_t boundary) {
  std::string text;
  for (size_t k = 0; k < messages; ++k) {
    std::vector<std::string> names;
    for (size_t d = 0; d < depth; ++d) {
      std::string name = "=_" + std::to_string(k) + "." + std::to_string(d) + "_";
      while (name.size() < boundary) name += static_cast<char>('a' + (name.size() + k) % 26);
      names.push_back(name);
    }
    text +=
        "From sender@example.org Thu Dec 24 08:00:00 2026\nSubject: " + std::to_string(k) + "\n";
    for (const std::string& name : names) {
      text.append("Content-Type: multipart/mixed; boundary=\"").append(name);
      text.append("\"\n\n--").append(name).append("\n");
    }
    const std::string body =
        BodyText(6000, 200, static_cast<uint32_t>(k)) + "point " + std::to_string(k) + "\n";
    if (k % 2 == 0) {
      text += "Content-Transfer-Encoding: quoted-printable\n\n" + QuotedPrintable(body, 76);
    } else {
      text += "Content-Transfer-Encoding: base64\n\n" + Base64(body, 76);
    }
    for (size_t d = depth; d-- > 0;) text += "\n--" + names[d] + "--\n";
  }
  return text;
}

// Far more points than blocks, each in a body of its own, saved the scan's way and read
// back in any order, across the end of their body into the next message: each body's
// boundaries kept for its points, and a read at a point decodes only near it. Where
// the bodies do not all fit in what the reader keeps, the reads are right all the same;
// where points are saved again, the bodies no point uses make way for the new ones.
TEST(TextReader, PointsInBodiesOfTheirOwnReadBackInAnyOrder) {
  const struct {
    const char* name;
    size_t messages, depth, boundary;
    // 0: a point for each message; else the points of messages 2 * turns to 3 * turns
    // stay, and those of all others take turns in turns more.
    size_t turns;
    bool near;  // every read decodes only near its point
  } kCases[] = {
      {"a multipart each, boundaries of 40 bytes", 1200, 1, 40, 0, true},
      {"eight multiparts deep, boundaries of 70 bytes", 600, 8, 70, 0, false},
      {"the same, 40 points saved once and 40 again and again", 600, 8, 70, 40, true},
  };
  constexpr int64_t kScanPiece = int64_t{128} * 1024;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = OwnBodies(c.messages, c.depth, c.boundary);
    const std::string expected = Expected(file);
    const auto size = static_cast<int64_t>(file.size());
    std::vector<int64_t> at(c.messages);
    for (size_t k = 0, from = 0; k < c.messages; ++k) {
      from = expected.find("point " + std::to_string(k) + "\n", from);
      ASSERT_NE(from, std::string::npos) << "message " << k << " decoded";
      at[k] = static_cast<int64_t>(from);
    }
    FakePlatform fake;
    Open(fake, file);
    std::vector<size_t> saved;  // the messages whose point stays saved
    size_t next = 0;
    for (int64_t piece = 0; piece < size; piece += kScanPiece - 68) {
      const auto n = static_cast<size_t>(std::min<int64_t>(kScanPiece, size - piece));
      ASSERT_TRUE(Read(piece, n) == expected.substr(static_cast<size_t>(piece), n)) << piece;
      for (; next < c.messages && at[next] < piece + static_cast<int64_t>(n); ++next) {
        const size_t turn = c.turns == 0 ? 0 : next % c.turns;
        SaveTextPoint(TestText(),
                      c.turns == 0          ? next
                      : next / c.turns == 2 ? turn
                                            : c.turns + turn,
                      at[next]);
      }
    }
    ASSERT_EQ(next, c.messages);
    for (size_t k = 0; k < c.messages; ++k) {
      if (c.turns == 0 || k / c.turns == 2 || k + c.turns >= c.messages) saved.push_back(k);
    }
    std::shuffle(saved.begin(), saved.end(), std::mt19937(3));
    for (const size_t k : saved) {
      const int reads = fake.CallCount(FakeCall::kRead);
      const auto n = static_cast<size_t>(std::min<int64_t>(3000, size - at[k]));
      ASSERT_TRUE(Read(at[k], n) == expected.substr(static_cast<size_t>(at[k]), n))
          << "point " << k;
      if (c.near) {
        ASSERT_LE(fake.CallCount(FakeCall::kRead) - reads, 2) << "decoded far before " << k;
      }
    }
    FinishFiles();
  }
}

// Each field of a saved state at the edges of its bits, alone and with every other at
// its largest: a field that overlapped or cut another would show.
TEST(TextMark, EveryFieldComesBackWholeBesideTheOthers) {
  constexpr int64_t kLast = Mark::kOffsetLimit - 1;
  const struct {
    int64_t source, text;
    uint32_t bits, bit_chars, line_start, line_as_is, body;
  } kCases[] = {
      {0, 0, 0, 0, 0, 0, 0},
      {kLast, 0, 0, 0, 0, 0, 0},
      {0, kLast, 0, 0, 0, 0, 0},
      {0, 0, 0xFFFFFF, 0, 0, 0, 0},
      {0, 0, 0, 3, 0, 0, 0},
      {0, 0, 0, 0, 1, 0, 0},
      {0, 0, 0, 0, 0, 1, 0},
      {0, 0, 0, 0, 0, 0, Mark::kBodyLimit - 1},
      {int64_t{5} << 32, (int64_t{4} << 32) + 7, 0xA5A5A5, 2, 1, 0, 2730},  // above 4 GiB
      {kLast, kLast, 0xFFFFFF, 3, 1, 1, Mark::kBodyLimit - 1},
      {kLast - 1, kLast - 2, 0xFFFFFE, 1, 0, 1, Mark::kBodyLimit - 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.source) + " " + std::to_string(c.text) + " " +
                 std::to_string(c.bits) + " " + std::to_string(c.body));
    ASSERT_TRUE(Mark::Fits(c.source, c.text));
    MailDecoder::Spot spot{};
    spot.bits = c.bits;
    spot.bit_chars = c.bit_chars;
    spot.line_start = c.line_start;
    spot.line_as_is = c.line_as_is;
    Mark m = Mark::Of({.source = c.source, .text = c.text}, spot, c.body);
    EXPECT_EQ(m.source, c.source);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.body, c.body);
    const MailDecoder::Spot back = m.spot();
    EXPECT_EQ(back.bits, c.bits);
    EXPECT_EQ(back.bit_chars, c.bit_chars);
    EXPECT_EQ(back.line_start, c.line_start);
    EXPECT_EQ(back.line_as_is, c.line_as_is);
    m.body = 0;  // as the reader renumbers the bodies: the rest stays
    EXPECT_EQ(m.source, c.source);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.spot().bits, c.bits);
  }
  // Offsets that do not fit are never saved.
  EXPECT_FALSE(Mark::Fits(Mark::kOffsetLimit, 0));
  EXPECT_FALSE(Mark::Fits(0, Mark::kOffsetLimit));
  EXPECT_FALSE(Mark::Fits(-1, 0));
  EXPECT_FALSE(Mark::Fits(0, -1));
  EXPECT_FALSE(Mark::Fits(INT64_MAX, INT64_MAX));
}

}  // namespace
}  // namespace qv27
