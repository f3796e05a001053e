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
#include "text/mail_decoder.h"
#include "text/text_mark.h"

namespace qv27 {
namespace {

// The text the decoder should read: the mail decoded, then 0 up to the file's length.
std::string Expected(const std::string& file) {
  MailDecoder decoder;
  StringOutput out;
  decoder.Feed(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &out);
  decoder.Finish(&out);
  return out.text + std::string(file.size() - out.text.size(), '\0');
}

// Opens file as the XX block file on fake, the way OpenInputFile does.
void Open(FakePlatform& fake, const std::string& file) {
  UsePlatform(&fake);
  ResetState();
  fake.AddFile("IN.XX", file);
  State.SourceName = "IN.XX";
  ASSERT_TRUE(fake.OpenRead("IN.XX", &State.SourceFile));
  State.SourceOpen = true;
  State.XxFileSize = static_cast<int64_t>(file.size());
  OpenText();
}

std::string Read(int64_t offset, size_t count) {
  std::string out(count, '?');
  ReadText(offset, reinterpret_cast<uint8_t*>(out.data()), count);
  return out;
}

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

// Mail bodies as senders write them: quoted-printable (UTF-8 text, '=' itself, soft
// breaks in long lines) and base64 in lines of width characters.
std::string QuotedPrintable(const std::string& text, size_t width) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t column = 0;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '\n') {
      out += '\n';
      column = 0;
      continue;
    }
    const bool escaped = byte == '=' || byte >= 128;
    const size_t length = escaped ? 3 : 1;
    if (column + length > width - 1) {
      out += "=\n";
      column = 0;
    }
    if (escaped) {
      out += '=';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
    column += length;
  }
  return out;
}

std::string Base64(const std::string& text, size_t width) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < text.size(); i += 3) {
    uint32_t bits = 0;
    const size_t n = std::min<size_t>(3, text.size() - i);
    for (size_t k = 0; k < 3; ++k) {
      bits = bits << 8 | (k < n ? static_cast<uint8_t>(text[i + k]) : 0u);
    }
    for (size_t k = 0; k < 4; ++k) {
      out += k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 63] : '=';
      if (++column == width) {
        out += '\n';
        column = 0;
      }
    }
  }
  return out + "\n";
}

// Lines of text, about size bytes, some of them of line_length bytes.
std::string BodyText(size_t size, size_t line_length, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* const kWords[] = {"caf\xc3\xa9", "a=b", "From", "--", "the", "of", "Fr"};
  std::string text;
  while (text.size() < size) {
    std::string line;
    const size_t want = rng() % 4 == 0 ? line_length : 10 + rng() % 60;
    while (line.size() < want) line += std::string(kWords[rng() % 7]) + " ";
    text += line + "\n";
  }
  return text;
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
        SaveTextPoint(numbers.back(), next);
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
      SaveTextPoint(next, points[next]);
    }
  }
  ASSERT_EQ(next, kTextPoints);
  // A point saved again in the last piece replaces the first one.
  points[3] = size - 5000;
  SaveTextPoint(3, points[3]);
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
        SaveTextPoint(c.turns == 0 ? next : next / c.turns == 2 ? turn : c.turns + turn, at[next]);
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

// A message split into three fragments (message/partial), in the mbox in the order 3,
// 1, 2 among other messages, one of them quoted-printable, and the first of two
// fragments of another message: the joined message's base64 body, with the line
// "point k" in it every few KiB, is read behind the file.
struct SplitFile {
  std::string file;
  std::string message;  // the joined message's decoded body
  std::string lost;     // the body of the message short of a fragment
};

SplitFile SplitMessages() {
  SplitFile f;
  for (int k = 0; k < 120; ++k) {
    f.message += BodyText(5000, 70, static_cast<uint32_t>(k)) + "point " + std::to_string(k) + "\n";
  }
  const std::string encoded = Base64(f.message, 76);
  const size_t cut1 = encoded.find('\n', encoded.size() / 3) + 1;
  const size_t cut2 = encoded.find('\n', 2 * encoded.size() / 3) + 1;
  const std::string bodies[] = {
      "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + encoded.substr(0, cut1),
      encoded.substr(cut1, cut2 - cut1), encoded.substr(cut2)};
  auto fragment = [](const std::string& id, int number, int total, const std::string& body) {
    return "From sender@example.org Thu Dec 24 08:00:00 2026\nSubject: part\n"
           "Content-Type: message/partial; number=" +
           std::to_string(number) + "; total=" + std::to_string(total) + ";\n\tid=\"" + id +
           "\"\n\n" + body + "\n";
  };
  f.lost = BodyText(3000, 70, 999) + "the lost one\n";
  f.file = "From sender@example.org Thu Dec 24 08:00:00 2026\nSubject: hello\n\nhello\n" +
           fragment("split@example.org", 3, 3, bodies[2]) +
           "From sender@example.org Thu Dec 24 08:00:00 2026\n"
           "Content-Transfer-Encoding: quoted-printable\n\n" +
           QuotedPrintable(BodyText(200000, 70, 5), 76) +
           fragment("lost@example.org", 1, 2,
                    "Content-Transfer-Encoding: base64\n\n" + Base64(f.lost, 76)) +
           fragment("split@example.org", 1, 3, bodies[0]) +
           fragment("split@example.org", 2, 3, bodies[1]) +
           "From sender@example.org Thu Dec 24 08:00:00 2026\n\nthe end\n";
  return f;
}

// The joined message is read as the text's end, the same in any order of reads, and
// from points saved in it the scan's way.
TEST(TextReader, SplitMessagesAreReadJoinedBehindTheFile) {
  const SplitFile f = SplitMessages();
  const auto file_size = static_cast<int64_t>(f.file.size());
  std::string whole;
  int64_t size = 0;
  {
    FakePlatform fake;
    Open(fake, f.file);
    whole = Read(0, f.file.size());
    size = State.XxFileSize;
    ASSERT_GT(size, file_size) << "the joined message goes on behind the file";
    whole += Read(file_size, static_cast<size_t>(size - file_size));
    FinishFiles();
  }
  EXPECT_NE(whole.find(f.message), std::string::npos);
  EXPECT_EQ(whole.find("the lost one"), std::string::npos);
  EXPECT_NE(whole.find("hello\n"), std::string::npos);
  std::mt19937 rng(4);
  for (int order = 0; order < 4; ++order) {
    SCOPED_TRACE(order);
    FakePlatform fake;
    Open(fake, f.file);
    auto read = [&](int64_t offset, size_t count) {
      ASSERT_TRUE(Read(offset, count) == whole.substr(static_cast<size_t>(offset), count))
          << count << " bytes at " << offset;
    };
    if (order == 0) {  // the last bytes first: the file is read through to them
      read(size - 100, 100);
      read(0, static_cast<size_t>(size - 100));
    } else if (order == 1) {  // pieces that go on where the last ended
      for (int64_t at = 0; at < size;) {
        const auto n = static_cast<size_t>(std::min<int64_t>(1 + rng() % 30000, size - at));
        read(at, n);
        at += static_cast<int64_t>(n);
      }
    } else if (order == 2) {  // back into the quoted-printable body, then on from there
      read(file_size / 2, 1000);
      read(300000, 1000);
      read(300000, static_cast<size_t>(size - 300000));
    } else {  // the file once, then random pieces anywhere
      read(0, f.file.size());
      for (int i = 0; i < 300; ++i) {
        const int64_t at = rng() % size;
        read(at, static_cast<size_t>(std::min<int64_t>(1 + rng() % 5000, size - at)));
      }
    }
    FinishFiles();
    EXPECT_EQ(fake.open_handles(), 0);
  }
  // A point at each "point k", saved as the scan reads in pieces, read back in any order.
  FakePlatform fake;
  Open(fake, f.file);
  std::vector<int64_t> points;
  for (size_t from = whole.find("point "); from != std::string::npos;
       from = whole.find("point ", from + 1)) {
    points.push_back(static_cast<int64_t>(from));
  }
  ASSERT_EQ(points.size(), 120u);
  constexpr int64_t kScanPiece = int64_t{128} * 1024;
  size_t next = 0;
  for (int64_t piece = 0; piece < State.XxFileSize; piece += kScanPiece - 68) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kScanPiece, State.XxFileSize - piece));
    ASSERT_TRUE(Read(piece, n) == whole.substr(static_cast<size_t>(piece), n)) << piece;
    for (; next < points.size() && points[next] < piece + static_cast<int64_t>(n); ++next) {
      SaveTextPoint(next, points[next]);
    }
  }
  std::vector<size_t> order(points.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), rng);
  for (const size_t k : order) {
    const int reads = fake.CallCount(FakeCall::kRead);
    ASSERT_TRUE(Read(points[k], 2000) == whole.substr(static_cast<size_t>(points[k]), 2000)) << k;
    EXPECT_LE(fake.CallCount(FakeCall::kRead) - reads, 3) << "decoded far before point " << k;
  }
  FinishFiles();
}

// The line that starts each joined message behind the file.
constexpr std::string_view kJoinStart = "\nFrom qv27 Mon Jan  1 00:00:00 2001\n";

// Which fragments make a message: its two fragments (the first enclosing the header
// "Content-Transfer-Encoding: quoted-printable") in mboxes and parts of many kinds; the
// joined message reads "first=1" then "second=2", while the fragments themselves keep
// their "=3D".
TEST(TextReader, FragmentsOfOneIdAreJoinedOnlyWhenAllAreThere) {
  const std::string first = "Content-Transfer-Encoding: quoted-printable\n\nfirst=3D1\n";
  const std::string second = "second=3D2\n";
  auto fragment = [](const std::string& params, const std::string& body) {
    return "From sender@example.org Thu Dec 24 08:00:00 2026\nSubject: part\n"
           "Content-Type: message/partial; " +
           params + "\n\n" + body;
  };
  const std::string f1 = fragment("id=\"s@b\"; number=1; total=2", first);
  const std::string f2 = fragment("id=\"s@b\"; number=2; total=2", second);
  const struct {
    const char* what;
    std::string file;
    bool joined;
  } kCases[] = {
      {"in order", f1 + f2, true},
      {"reversed, text around them", "before\n" + f2 + f1 + fragment("id=x; number=1", "x\n"),
       true},
      {"the total named by the last one only", fragment("id=\"s@b\"; number=1", first) + f2, true},
      {"id unquoted, folded parameters",
       fragment("number=2;\n\ttotal=2;\n id=s@b", second) + fragment("number=1; id=s@b", first),
       true},
      {"another copy of the first: the first join takes the first copy",
       f1 + fragment("id=\"s@b\"; number=1; total=2", "Content-Type: text/plain\n\nother\n") + f2,
       true},
      {"parts of a multipart",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: message/partial; "
       "id=s@b; number=2; total=2\n\n" +
           second + "--b\nContent-Type: message/partial; id=s@b; number=1; total=2\n\n" + first +
           "--b--\n",
       true},
      {"the second missing", f1 + fragment("id=\"t@b\"; number=2; total=2", second), false},
      {"no total anywhere",
       fragment("id=s@b; number=1", first) + fragment("id=s@b; number=2", second), false},
      {"a number past the total", f1 + fragment("id=\"s@b\"; number=3; total=2", second), false},
      {"the second sent base64",
       f1 + "From sender@example.org Thu Dec 24 08:00:00 2026\nContent-Type: message/partial; "
            "id=\"s@b\"; number=2; total=2\nContent-Transfer-Encoding: base64\n\nc2Vjb25kPTIK\n",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    Open(fake, c.file);
    const auto file_size = static_cast<int64_t>(c.file.size());
    std::string text = Read(0, c.file.size());
    text += Read(file_size, static_cast<size_t>(State.XxFileSize - file_size));
    const size_t one = text.find("first=1\n");
    const size_t two = text.find("second=2\n");
    if (c.joined) {
      EXPECT_NE(one, std::string::npos);
      EXPECT_LT(one, two);
      EXPECT_NE(two, std::string::npos);
      const size_t second_join = text.find(kJoinStart, static_cast<size_t>(file_size) + 1);
      EXPECT_GT(text.find("other\n", static_cast<size_t>(file_size)), two);
      EXPECT_LT(two, second_join);
    } else {
      EXPECT_EQ(State.XxFileSize, file_size);
      EXPECT_EQ(one, std::string::npos);
    }
    std::string decoded = Expected(c.file);  // the file's own text comes first, as ever
    decoded.erase(decoded.find_last_not_of('\0') + 1);
    EXPECT_EQ(text.substr(0, decoded.size()), decoded);
    FinishFiles();
  }
}

// The text behind the file once it is read through (the joined messages), what
// standard error got, and the exit code of a run that ended (-1 for none).
struct Behind {
  std::string text;
  std::string errors;
  int exit_code = -1;
};

Behind ReadBehind(const std::string& file) {
  FakePlatform fake;
  Behind b;
  try {
    Open(fake, file);
    const auto file_size = static_cast<int64_t>(file.size());
    Read(0, file.size());
    b.text = Read(file_size, static_cast<size_t>(State.XxFileSize - file_size));
    FinishFiles();
  } catch (const ExitCalled& e) {
    b.exit_code = e.code;
  }
  b.errors = fake.errors;
  return b;
}

// A fragment of the message id "s@b" in a news spool's layout: its header run (naming
// a transfer encoding), then its body (whole lines), then the empty line that ends it.
std::string NewsFragment(int number, int total, const std::string& body) {
  return "Subject: part\nContent-Type: message/partial; id=s@b; number=" + std::to_string(number) +
         "; total=" + std::to_string(total) + "\nContent-Transfer-Encoding: 7bit\n\n" + body + "\n";
}

// The joined messages, each fragment's body its own in the news layout as with "From "
// lines: copies that read the same count once, and join j takes each number's j-th
// distinct copy or its last (a fragment cut on the way and sent again).
TEST(TextReader, DistinctCopiesOfAFragmentMakeOneJoinEach) {
  const std::string one = "Content-Type: text/plain\n\none\n";
  const std::string two = "two\n";
  const std::string cut = "t\n";
  auto joined = [](std::initializer_list<std::string> bodies) {
    std::string text(kJoinStart);
    for (const std::string& body : bodies) text += body + "\n";
    return text;
  };
  const struct {
    const char* what;
    std::string file;
    std::string behind;
  } kCases[] = {
      {"news layout, in order", NewsFragment(1, 2, one) + NewsFragment(2, 2, two),
       joined({one, two})},
      {"news layout, reversed, after an article",
       "Subject: hello\n\nhello\n\n" + NewsFragment(2, 2, two) + NewsFragment(1, 2, one),
       joined({one, two})},
      {"every fragment twice: one join",
       NewsFragment(1, 2, one) + NewsFragment(2, 2, two) + NewsFragment(2, 2, two) +
           NewsFragment(1, 2, one),
       joined({one, two})},
      {"the second cut, then sent again",
       NewsFragment(1, 2, one) + NewsFragment(2, 2, cut) + NewsFragment(2, 2, two),
       joined({one, cut}) + joined({one, two})},
      {"sent again first, then the cut copy, then the good one again",
       NewsFragment(2, 2, two) + NewsFragment(1, 2, one) + NewsFragment(2, 2, cut) +
           NewsFragment(2, 2, two),
       joined({one, two}) + joined({one, cut})},
      {"three of the first, two of the second: the last copy fills in",
       NewsFragment(1, 2, one) + NewsFragment(2, 2, two) + NewsFragment(1, 2, "a\n") +
           NewsFragment(2, 2, cut) + NewsFragment(1, 2, "b\n"),
       joined({one, two}) + joined({"a\n", cut}) + joined({"b\n", cut})},
      {"copies of one length that differ",
       NewsFragment(1, 2, one) + NewsFragment(2, 2, "owt\n") + NewsFragment(2, 2, two),
       joined({one, "owt\n"}) + joined({one, two})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Behind b = ReadBehind(c.file);
    EXPECT_EQ(b.text, c.behind);
    EXPECT_EQ(b.errors, "");
  }
}

// The fragments' tables: a message with as many distinct copies of one number as a
// message may have is joined that many times, one more leaves it out (and only it),
// said once; a number or total past the fragments a message may have, or an id past
// its longest, leaves the message out too. More messages or fragments than the text
// may hold (copies that read the same count once) end the run with error 10 before
// anything is written.
TEST(TextReader, FragmentTablesHoldTheirLimitOrSaySo) {
  auto copies = [](int count, const std::string& id) {
    std::string file;
    for (int k = 0; k < count; ++k) {
      file += "Subject: part\nContent-Type: message/partial; id=" + id +
              "; number=1; total=1\nContent-Transfer-Encoding: 7bit\n\ncopy " + std::to_string(k) +
              "\n\n";
    }
    return file;
  };
  auto joins = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find(kJoinStart); at != std::string::npos;
         at = text.find(kJoinStart, at + 1)) {
      ++n;
    }
    return n;
  };
  {
    const Behind b = ReadBehind(copies(8, "a@b") + copies(1, "c@d"));
    EXPECT_EQ(joins(b.text), 9u);
    EXPECT_EQ(b.errors, "");
  }
  {
    const Behind b = ReadBehind(copies(9, "a@b") + copies(1, "c@d"));
    EXPECT_EQ(joins(b.text), 1u);
    EXPECT_NE(b.text.find("copy 0"), std::string::npos);
    EXPECT_EQ(b.errors,
              "qv27: the split message a@b is left out: more than 8 distinct copies of "
              "fragment 1\n");
    EXPECT_EQ(b.exit_code, -1);
  }
  const std::string id70(70, 'i');
  const struct {
    const char* what;
    std::string file;
    size_t joins;
    std::string errors;
  } kCases[] = {
      {"a total of 8192", NewsFragment(1, 8192, "x\n"), 0, ""},
      {"a total of 8193", NewsFragment(1, 8193, "x\n") + NewsFragment(2, 2, "y\n"), 0,
       "qv27: the split message s@b is left out: more than 8192 fragments\n"},
      {"number 8193 beside a total of 1", NewsFragment(1, 1, "x\n") + NewsFragment(8193, 0, "y\n"),
       0, "qv27: the split message s@b is left out: more than 8192 fragments\n"},
      {"an id of 70 characters", copies(1, id70), 1, ""},
      {"an id of 71 characters", copies(1, id70 + "j") + copies(1, id70 + "k"), 0,
       "qv27: the split message " + id70 +
           "... is left out: its id is longer than 70 characters\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Behind b = ReadBehind(c.file);
    EXPECT_EQ(joins(b.text), c.joins);
    EXPECT_EQ(b.errors, c.errors);
    EXPECT_EQ(b.exit_code, -1);
  }
  // The whole text's tables: 999 messages and 8192 fragments fit.
  auto messages = [](int count, int fragments_each) {
    std::string file;
    for (int m = 0; m < count; ++m) {
      for (int k = 1; k <= fragments_each; ++k) {
        file += "Subject: part\nContent-Type: message/partial; id=m" + std::to_string(m) +
                "; number=" + std::to_string(k) + "; total=" + std::to_string(fragments_each) +
                "\nContent-Transfer-Encoding: 7bit\n\n" + std::to_string(k) + "\n\n";
      }
    }
    return file;
  };
  const struct {
    const char* what;
    std::string file;
    size_t joins;
    std::string errors;
  } kWhole[] = {
      {"999 messages", messages(999, 1), 999, ""},
      {"1000 messages", messages(1000, 1), 0, "qv27: more than 999 split messages in the text\n"},
      {"8192 fragments", messages(1, 8192), 1, ""},
      {"8192 fragments, each twice: a copy that reads the same takes no room",
       messages(1, 8192) + messages(1, 8192), 1, ""},
      {"8193 fragments",
       messages(1, 8192) + "Subject: part\nContent-Type: message/partial; id=x; number=1\n"
                           "Content-Transfer-Encoding: 7bit\n\nx\n",
       0, "qv27: more than 8192 message fragments in the text\n"},
  };
  for (const auto& c : kWhole) {
    SCOPED_TRACE(c.what);
    const Behind b = ReadBehind(c.file);
    EXPECT_EQ(joins(b.text), c.joins);
    EXPECT_EQ(b.errors, c.errors);
    EXPECT_EQ(b.exit_code, c.joins == 0 ? 10 : -1);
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
