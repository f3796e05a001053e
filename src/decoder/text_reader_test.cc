#include "decoder/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/finish.h"
#include "core/state.h"
#include "decoder/mail_decoder.h"
#include "platform/fake_platform.h"
#include "support/mail_feed.h"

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
  size_t next = 0;
  for (int64_t at = 0; at < size; at += kPiece - 68) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kPiece, size - at));
    ASSERT_TRUE(Read(at, n) == expected.substr(static_cast<size_t>(at), n)) << at;
    for (int i = 0; i < 12 && next < kTextPoints; ++i, ++next) {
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
    const auto n = static_cast<size_t>(std::min<int64_t>(20000, size - at));
    const int reads = fake.CallCount(FakeCall::kRead);
    ASSERT_TRUE(Read(at, n) == expected.substr(static_cast<size_t>(at), n)) << at;
    EXPECT_LE(fake.CallCount(FakeCall::kRead) - reads, 2) << "decoded far before " << at;
  }
  FinishFiles();
  EXPECT_EQ(fake.open_handles(), 0);
}

}  // namespace
}  // namespace qv27
