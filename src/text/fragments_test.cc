// Split messages (message/partial) read joined behind the file: which fragments make a
// message, copies, and the limits of the fragments' tables.
#include "text/fragments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/finish.h"
#include "core/state.h"
#include "platform/fake_platform.h"
#include "support/text_files.h"
#include "text/text_reader.h"

namespace qv27 {
namespace {

// A message split into three fragments (message/partial), in the mbox in the order 3,
// 1, 2 among other messages, one of them quoted-printable, and the first of two
// fragments of another message: the joined message's base64 body, with the line
// "point k" in it every few KiB, is read behind the file.
struct SplitFile {
  std::string file;
  std::string message;  // the joined message's decoded body
  std::string lost;     // the body of the message short of a fragment
};

SplitFile SplitMailFile() {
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
  const SplitFile f = SplitMailFile();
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
      SaveTextPoint(TestText(), next, points[next]);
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
      // An id is shown as every word from outside: its control bytes and the bytes that
      // are no UTF-8 escaped, its blanks as they are.
      {"an id with control bytes", copies(9, "\"\x1b[2J\x7f\xff a@b \""), 0,
       "qv27: the split message \\x1b[2J\\x7f\\xff a@b  is left out: more than 8 distinct "
       "copies of fragment 1\n"},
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

}  // namespace
}  // namespace qv27
