#include "text/mail_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/cpu_levels.h"
#include "support/mail_feed.h"

namespace qv27 {
namespace {

// The decoded text, the input fed in pieces of the given size (0: all at once).
std::string Decoded(const std::string& text, size_t piece = 0) {
  MailDecoder decoder;
  StringOutput out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t step = piece == 0 ? text.size() : piece;
  for (size_t at = 0; at < text.size(); at += step) {
    const size_t n = std::min(step, text.size() - at);
    EXPECT_EQ(decoder.Feed(bytes + at, n, &out), n);
  }
  decoder.Finish(&out);
  return out.text;
}

// Where a decoder that only watches stops: the first byte of the first encoded body,
// or the text's length.
size_t WatchedTo(const std::string& text, size_t piece) {
  MailDecoder decoder;
  return qv27::WatchedTo(decoder, text, piece);
}

std::string Mime(const std::string& headers, const std::string& body) {
  return headers + "\r\n" + body;
}

const std::string kQpHeaders =
    "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n";
const std::string kBase64Headers =
    "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n";

struct Case {
  const char* what;
  std::string text, decoded;
};

void ExpectDecodes(const Case& c) {
  SCOPED_TRACE(c.what);
  EXPECT_EQ(Decoded(c.text), c.decoded);
  // The same in pieces of every size up to 9, and of a few larger ones.
  for (size_t piece : {1, 2, 3, 4, 5, 7, 9, 64, 300}) {
    ASSERT_EQ(Decoded(c.text, piece), c.decoded) << "pieces of " << piece;
  }
  // Up to where a watching decoder stops, the text stands as it is; it stops there
  // in pieces of any size, also where a piece ends right at the stop (in pieces of 1
  // and of the stop's own length).
  const size_t stop = WatchedTo(c.text, 5);
  EXPECT_EQ(c.decoded.substr(0, stop), c.text.substr(0, stop));
  EXPECT_EQ(WatchedTo(c.text, c.text.size() + 1), stop);
  for (size_t piece : {size_t{1}, stop}) {
    if (piece > 0) {
      EXPECT_EQ(WatchedTo(c.text, piece), stop) << "pieces of " << piece;
    }
  }
}

TEST(MailDecoder, TextsWithoutEncodedBodiesStandAsTheyAre) {
  const std::string mbox7bit =
      "From a@example.org Thu Dec 24 08:10:40 2026\nSubject: x\n\nFrom here on\n"
      "*QV2701-000005\n";
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "hello\r\nFrom me to you\r\n*QV2701\r\n", "hello\r\nFrom me to you\r\n*QV2701\r\n"},
      {"header block with a 7bit body", Mime("Subject: a\r\n", "=41=\r\n"),
       Mime("Subject: a\r\n", "=41=\r\n")},
      {"mbox, 7bit", mbox7bit, mbox7bit},
      // "Content-Transfer-" lost its line: no header block, nothing decoded.
      {"header line cut in two",
       "Content-Type: text/plain\r\nContent-Transfer-\r\nEncoding: base64\r\n\r\nQUJD\r\n",
       "Content-Type: text/plain\r\nContent-Transfer-\r\nEncoding: base64\r\n\r\nQUJD\r\n"},
      {"not at the start of the text", "Hi\r\n" + Mime(kBase64Headers, "QUJD\r\n"),
       "Hi\r\n" + Mime(kBase64Headers, "QUJD\r\n")},
      {"a From line without a weekday", "x\nFrom me to you\n" + Mime(kBase64Headers, "QUJD\n"),
       "x\nFrom me to you\n" + Mime(kBase64Headers, "QUJD\n")},
      // A byte-order mark and blank lines count only at the start of the text: after a
      // From line an empty line ends a header block that has no lines.
      {"a byte-order mark after a line", "x\n\xEF\xBB\xBF" + Mime(kBase64Headers, "QUJD\n"),
       "x\n\xEF\xBB\xBF" + Mime(kBase64Headers, "QUJD\n")},
      {"an empty line after a From line",
       "From x Thu Dec 24 08:10:40 2026\n\n" + Mime(kBase64Headers, "QUJD\n"),
       "From x Thu Dec 24 08:10:40 2026\n\n" + Mime(kBase64Headers, "QUJD\n")},
      {"a byte-order mark alone", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      {"blank lines alone", "\r\n \t\r\n\n", "\r\n \t\r\n\n"},
  };
  for (const Case& c : cases) {
    ExpectDecodes(c);
    EXPECT_EQ(WatchedTo(c.text, 3), c.text.size()) << c.what;
  }
}

TEST(MailDecoder, QuotedPrintableAndBase64Bodies) {
  const Case cases[] = {
      {"escapes and soft line breaks",
       Mime(kQpHeaders, "=3DQV2701-00=\r\n0005 a=20b=\n=41 \t=  \r\nc=\r\n"),
       Mime(kQpHeaders, "=QV2701-000005 a bA \tc")},
      {"bad escapes stand as they are", Mime(kQpHeaders, "=4 =G1 =\r=x =_P ==41\r\n"),
       Mime(kQpHeaders, "=4 =G1 =\r=x =_P =A\r\n")},
      {"lower-case hex", Mime(kQpHeaders, "=3d=e9\n"), Mime(kQpHeaders, "=\xE9\n")},
      {"names and values in any case",
       Mime("CONTENT-TRANSFER-ENCODING :  Quoted-Printable\r\n", "a=3Db\r\n"),
       Mime("CONTENT-TRANSFER-ENCODING :  Quoted-Printable\r\n", "a=b\r\n")},
      {"folded value", Mime("Content-Transfer-Encoding:\r\n base64\r\n", "QUJD\r\n"),
       Mime("Content-Transfer-Encoding:\r\n base64\r\n", "ABC")},
      {"base64 with junk, padding and a broken tail",
       Mime(kBase64Headers, "QU\r\nJD\r\n> RA==\r\nRUY=Rw\r\n"), Mime(kBase64Headers, "ABCDEF")},
      {"base64 ends with a lone character", Mime(kBase64Headers, "QUJDR"),
       Mime(kBase64Headers, "ABC")},
      {"quoted-printable ends inside an escape", Mime(kQpHeaders, "a=4"), Mime(kQpHeaders, "a=4")},
      {"after an mbox From line", "From x Thu Dec 24 08:10:40 2026\n" + Mime(kQpHeaders, "a=3D\n"),
       "From x Thu Dec 24 08:10:40 2026\n" + Mime(kQpHeaders, "a=\n")},
      {"lines that start with F but are no From line stay in the body",
       Mime(kQpHeaders, "Fromage=3D\nFrom=3D\nF=3D\nFro\nFrom=\nx=3D\n"),
       Mime(kQpHeaders, "Fromage=\nFrom=\nF=\nFro\nFromx=\n")},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

// Bodies whose charset is UTF-16 or UTF-32 are read as their characters, whether
// they are sent as they are or base64; a watching decoder stops at their first byte.
TEST(MailDecoder, WideCharsetBodies) {
  auto wide = [](const std::string& charset, const std::string& encoding = "") {
    return "Content-Type: text/plain; charset=" + charset + "\r\n" +
           (encoding.empty() ? "" : "Content-Transfer-Encoding: " + encoding + "\r\n");
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"utf-16 as it is, big endian when nothing says", Mime(wide("utf-16"), "\0Q\0V\0\r\0\n"s),
       Mime(wide("utf-16"), "QV\r\n")},
      {"utf-16le, 8bit, a character above 127",
       Mime(wide("\"UTF-16LE\"", "8bit"), "Q\0\xE9\0\n\0"s),
       Mime(wide("\"UTF-16LE\"", "8bit"), "Q_\n")},
      {"a byte-order mark sets the order", Mime(wide("utf-16"), "\xFF\xFEQ\0\n\0"s),
       Mime(wide("utf-16"), "Q\n")},
      {"a broken last character is dropped", Mime(wide("utf-16-be"), "\0Q\0"s),
       Mime(wide("utf-16-be"), "Q")},
      {"utf-32, base64", Mime(wide("utf-32", "base64"), "AAAAUQAAAFYAAAAK\r\n"),
       Mime(wide("utf-32", "base64"), "QV\n")},
      {"a wide part ends at its boundary",
       Mime("Content-Type: multipart/mixed; boundary=b\r\n",
            "--b\r\n" + Mime(wide("utf-16be"), "\0Q\0\n"s) + "--b\r\n" +
                Mime(kQpHeaders, "=41\r\n") + "--b--\r\n"),
       Mime("Content-Type: multipart/mixed; boundary=b\r\n",
            "--b\r\n" + Mime(wide("utf-16be"), "Q\n") + "--b\r\n" + Mime(kQpHeaders, "A\r\n") +
                "--b--\r\n")},
      {"another charset stands as it is", Mime(wide("utf-16-xx"), "\0Q\0\n"s),
       Mime(wide("utf-16-xx"), "\0Q\0\n"s)},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

TEST(MailDecoder, MultipartsNestedPartsAndMessages) {
  const std::string outer = "Content-Type: multipart/mixed; boundary=\"=_outer\"\r\n";
  const std::string inner = "Content-Type: Multipart/Alternative;\r\n\tBOUNDARY=in\r\n";
  const std::string text =
      Mime(outer,
           "preamble =41\r\n"
           "--=_outer\r\n" +
               Mime(kQpHeaders, "one=3D1=\r\n\r\n") + "--=_outer  \r\n" + Mime(inner, "") +
               "--in\r\n" + Mime(kBase64Headers, "dHdv\r\n") + "--in\r\n" +
               Mime("Content-Type: text/html\r\n", "<p>=41</p>\r\n") +
               "--=_outer\r\n"  // ends the inner multipart too
               + Mime("Content-Type: message/rfc822\r\n",
                      Mime("Subject: inside\r\n" + kQpHeaders, "three=3D3\r\n")) +
               "--=_outer--\r\nepilogue =41\r\n");
  const std::string decoded =
      Mime(outer,
           "preamble =41\r\n"
           "--=_outer\r\n" +
               Mime(kQpHeaders, "one=1\r\n") + "--=_outer  \r\n" + Mime(inner, "") + "--in\r\n" +
               Mime(kBase64Headers, "two") + "--in\r\n" +
               Mime("Content-Type: text/html\r\n", "<p>=41</p>\r\n") + "--=_outer\r\n" +
               Mime("Content-Type: message/rfc822\r\n",
                    Mime("Subject: inside\r\n" + kQpHeaders, "three=3\r\n")) +
               "--=_outer--\r\nepilogue =41\r\n");
  ExpectDecodes({"nested", text, decoded});

  const Case cases[] = {
      // A boundary line must hold nothing but the boundary, "--" and blanks.
      {"not a boundary line",
       Mime(outer, "--=_outer\r\n" + Mime(kQpHeaders, "--=_outerX =41\r\n--=_outer- =41\r\n")),
       Mime(outer, "--=_outer\r\n" + Mime(kQpHeaders, "--=_outerX A\r\n--=_outer- A\r\n"))},
      {"a part without headers", Mime(outer, "--=_outer\r\n\r\n=41\r\n--=_outer--\r\n"),
       Mime(outer, "--=_outer\r\n\r\n=41\r\n--=_outer--\r\n")},
      {"digest parts are messages",
       Mime("Content-Type: multipart/digest; boundary=d\r\n",
            "--d\r\n\r\n" + Mime(kQpHeaders, "=41\r\n") + "--d--\r\n"),
       Mime("Content-Type: multipart/digest; boundary=d\r\n",
            "--d\r\n\r\n" + Mime(kQpHeaders, "A\r\n") + "--d--\r\n")},
      {"a From line ends every multipart",
       Mime(outer, "--=_outer\r\n" + Mime(kQpHeaders, "=41\r\n")) +
           "From x  Mon Jan  1 00:00:00 2001\r\n" + Mime(kQpHeaders, "=42\r\n--=_outer\r\n=43"),
       Mime(outer, "--=_outer\r\n" + Mime(kQpHeaders, "A\r\n")) +
           "From x  Mon Jan  1 00:00:00 2001\r\n" + Mime(kQpHeaders, "B\r\n--=_outer\r\nC")},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

// Mail as programs write it beside the library's forms: boundaries without quotes, a
// base64 body that arrives decoded, a byte-order mark or blank lines before the first
// header block.
TEST(MailDecoder, MailAsProgramsWriteIt) {
  auto parts = [](const std::string& type, const std::string& boundary) {
    return Mime("Content-Type: " + type + "\r\n", "--" + boundary + "\r\n" +
                                                      Mime(kQpHeaders, "=3D1\r\n") + "--" +
                                                      boundary + "--\r\nepilogue =41\r\n");
  };
  auto decoded = [](const std::string& type, const std::string& boundary) {
    return Mime("Content-Type: " + type + "\r\n", "--" + boundary + "\r\n" +
                                                      Mime(kQpHeaders, "=1\r\n") + "--" + boundary +
                                                      "--\r\nepilogue =41\r\n");
  };
  const std::string blocks = "*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n";
  const std::string mark = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"unquoted boundary with '='",
       parts("multipart/mixed; boundary=----=_NextPart_000_0012", "----=_NextPart_000_0012"),
       decoded("multipart/mixed; boundary=----=_NextPart_000_0012", "----=_NextPart_000_0012")},
      {"unquoted boundary with '/', then a parameter",
       parts("multipart/mixed; boundary=abc/def;charset=x", "abc/def"),
       decoded("multipart/mixed; boundary=abc/def;charset=x", "abc/def")},
      {"unquoted boundary on a folded line, then blanks",
       parts("multipart/mixed;\r\n\tboundary= a=b \t", "a=b"),
       decoded("multipart/mixed;\r\n\tboundary= a=b \t", "a=b")},
      {"quoted boundary with a blank and a ';'",
       parts("multipart/mixed; boundary=\"a b;c\"", "a b;c"),
       decoded("multipart/mixed; boundary=\"a b;c\"", "a b;c")},
      // Base64 unless its first line with anything but blanks holds another character.
      {"declared base64, decoded on the way", Mime(kBase64Headers, blocks + "O4JgP4w+\r\n"),
       Mime(kBase64Headers, blocks + "O4JgP4w+\r\n")},
      {"declared base64, decoded, after blank lines",
       Mime(kBase64Headers, "\r\n \t\r\n> QUJD\r\nRA==\r\n"),
       Mime(kBase64Headers, "\r\n \t\r\n> QUJD\r\nRA==\r\n")},
      {"base64 after blank lines, with blanks and padding",
       Mime(kBase64Headers, "\r\n\r\n QU JD\tRA= \r\n> RUY=\r\n"),
       Mime(kBase64Headers, "\r\n\r\nABCDEF")},
      {"a decoded base64 part ends at its boundary",
       Mime("Content-Type: multipart/mixed; boundary=b\r\n",
            "--b\r\n" + Mime(kBase64Headers, "a.b\r\nQUJD\r\n") + "--b\r\n" +
                Mime(kBase64Headers, "QUJD\r\n") + "--b--\r\n"),
       Mime("Content-Type: multipart/mixed; boundary=b\r\n",
            "--b\r\n" + Mime(kBase64Headers, "a.b\r\nQUJD\r\n") + "--b\r\n" +
                Mime(kBase64Headers, "ABC") + "--b--\r\n")},
      {"a decoded base64 message ends at a From line",
       "From x Thu Dec 24 08:10:40 2026\n" + Mime(kBase64Headers, "a-b\nQUJD\n") +
           "From y Fri Dec 25 08:10:40 2026\n" + Mime(kBase64Headers, "QUJD\n"),
       "From x Thu Dec 24 08:10:40 2026\n" + Mime(kBase64Headers, "a-b\nQUJD\n") +
           "From y Fri Dec 25 08:10:40 2026\n" + Mime(kBase64Headers, "ABC")},
      {"decoded on the way, but its first line holds only base64 characters",
       Mime(kBase64Headers, "Hello\r\n-- \r\n"), Mime(kBase64Headers, "\x1D\xE9\x65")},
      // The start of the text.
      {"byte-order mark", mark + Mime(kQpHeaders, "=41\r\n"), mark + Mime(kQpHeaders, "A\r\n")},
      {"byte-order mark and blank lines", mark + "\r\n \r\n\t\n" + Mime(kBase64Headers, "QUJD\r\n"),
       mark + "\r\n \r\n\t\n" + Mime(kBase64Headers, "ABC")},
      {"byte-order mark before an mbox",
       mark + "From x Thu Dec 24 08:10:40 2026\n" + Mime(kQpHeaders, "=41\n"),
       mark + "From x Thu Dec 24 08:10:40 2026\n" + Mime(kQpHeaders, "A\n")},
      {"byte-order mark before plain blocks", mark + "\r\n" + blocks, mark + "\r\n" + blocks},
  };
  for (const Case& c : cases) ExpectDecodes(c);
}

// A news spool or a digest: after an empty line of a body, a run of header lines that
// opens with a mail or news header and names a transfer encoding is a header block.
TEST(MailDecoder, HeaderBlocksAfterAnEmptyLine) {
  const std::string plain = "Path: a!b\nNewsgroups: alt.test\nSubject: plain\n\nplain =41\n";
  const std::string news64 =
      "Path: a!c\nNewsgroups: alt.test\nContent-Transfer-Encoding: base64\n\n";
  const std::string wide = "Content-Type: text/plain; charset=utf-16le\n";
  const std::string ab16("A\0B\0", 4);
  const Case cases[] = {
      {"a plain article, then a base64 one", plain + "\n" + news64 + "QUJD\n",
       plain + "\n" + news64 + "ABC"},
      {"CR LF lines",
       "Subject: a\r\n\r\nx\r\n\r\nFrom: b\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n",
       "Subject: a\r\n\r\nx\r\n\r\nFrom: b\r\nContent-Transfer-Encoding: base64\r\n\r\nABC"},
      // The base64 body before it ends there, its broken tail dropped.
      {"base64 articles one after another",
       news64 + "QUJDR\n\n" + news64 + "QUJD\n\n" + news64 + "RA==\n",
       news64 + "ABC" + news64 + "ABC" + news64 + "D"},
      {"a quoted-printable article, then a plain one",
       "Message-ID: <1@x>\nContent-Transfer-Encoding: quoted-printable\n\n=41=\n\n"
       "date: x\nreceived: y\nContent-Transfer-Encoding: 7bit\n\n=41\n",
       "Message-ID: <1@x>\nContent-Transfer-Encoding: quoted-printable\n\nA\n"
       "date: x\nreceived: y\nContent-Transfer-Encoding: 7bit\n\n=41\n"},
      {"Return-Path first, folded lines, after several empty lines",
       "x\n\n\n\nReturn-Path: <a@x>\nReceived: by x;\n Thu\nContent-Transfer-Encoding:\n "
       "base64\n\nQUJD\n",
       "x\n\n\n\nReturn-Path: <a@x>\nReceived: by x;\n Thu\nContent-Transfer-Encoding:\n "
       "base64\n\nABC"},
      {"a wide article after a plain one",
       plain + "\nSubject: w\n" + wide + "Content-Transfer-Encoding: 8bit\n\n" + ab16,
       plain + "\nSubject: w\n" + wide + "Content-Transfer-Encoding: 8bit\n\nAB"},
      // Empty lines between paragraphs, before lines that may open a header block
      // and lines that may not, one after another.
      {"paragraphs of a plain article",
       plain + "\nnews\n\nDear\n\r\nSo\n\n\nhello\n\n\n" + news64 + "QUJD\n",
       plain + "\nnews\n\nDear\n\r\nSo\n\n\nhello\n\n\n" + news64 + "ABC"},
      {"paragraphs of a quoted-printable article",
       "Content-Transfer-Encoding: quoted-printable\n\n=41\n\nnote=\n\nsome\n\n\nDear\n\n" +
           news64 + "QUJD\n",
       "Content-Transfer-Encoding: quoted-printable\n\nA\n\nnote\nsome\n\n\nDear\n\n" + news64 +
           "ABC"},
      // No header block: the text and the body go on as they stand.
      {"no transfer encoding named", plain + "\nSubject: w\n" + wide + "\n" + ab16,
       plain + "\nSubject: w\n" + wide + "\n" + ab16},
      {"another line before the empty one",
       plain + "\nSubject: w\nsee below\nContent-Transfer-Encoding: base64\n\nQUJD\n",
       plain + "\nSubject: w\nsee below\nContent-Transfer-Encoding: base64\n\nQUJD\n"},
      {"opened by another header",
       plain + "\nX-Note: w\nContent-Transfer-Encoding: base64\n\nQUJD\n",
       plain + "\nX-Note: w\nContent-Transfer-Encoding: base64\n\nQUJD\n"},
      {"no empty line before it", plain + "Subject: w\nContent-Transfer-Encoding: base64\n\nQUJD\n",
       plain + "Subject: w\nContent-Transfer-Encoding: base64\n\nQUJD\n"},
      {"a blank line is no empty line",
       plain + " \nSubject: w\nContent-Transfer-Encoding: base64\n\nQUJD\n",
       plain + " \nSubject: w\nContent-Transfer-Encoding: base64\n\nQUJD\n"},
      {"a header name without its colon",
       plain + "\nSubject w\nContent-Transfer-Encoding: base64\n\nQUJD\n",
       plain + "\nSubject w\nContent-Transfer-Encoding: base64\n\nQUJD\n"},
      {"inside a multipart part",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n\nSubject: w\n"
       "Content-Transfer-Encoding: base64\n\nQUJD\n--b--\n",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n\nSubject: w\n"
       "Content-Transfer-Encoding: base64\n\nQUJD\n--b--\n"},
      // A run that is no header block in a base64 body stands as it is; the body goes
      // on, the group cut by it whole again after it.
      {"in a base64 body, no header block", news64 + "QU\n\nSubject: x\n\nJD\n",
       news64 + "Subject: x\n\nABC"},
      {"in a quoted-printable body, no header block",
       "Content-Transfer-Encoding: quoted-printable\n\n=41\n\nFrom: x\nDate: y\nz=41\n",
       "Content-Transfer-Encoding: quoted-printable\n\nA\n\nFrom: x\nDate: y\nzA\n"},
  };
  for (const Case& c : cases) ExpectDecodes(c);
  // A watching decoder stops at a wide body's first byte also when that byte starts
  // a piece, and takes nothing more.
  const std::string head = plain + "\nSubject: w\n" + wide + "Content-Transfer-Encoding: 8bit\n\n";
  for (size_t piece = 1; piece <= head.size() + 1; ++piece) {
    ASSERT_EQ(WatchedTo(head + ab16, piece), head.size()) << "pieces of " << piece;
  }
}

// What the decoder tells of split messages, fed in pieces of any size: where each
// fragment's body starts and where every body ends, in a news spool's layout as with
// "From " lines. A header run after an empty line ends the body before it where the
// run starts, once it is a header block: one naming a transfer encoding or the type
// message/partial (mpack writes no transfer encoding); a run naming neither leaves
// the body going on.
TEST(MailDecoder, NotesTellWhereEachFragmentsBodyStartsAndEnds) {
  class Recorder final : public MailDecoder::Notes {
   public:
    void Fragment(const MailDecoder::Partial& f) override {
      events += "F" + std::string(f.id, f.id_length) + "/" + std::to_string(f.number) + "/" +
                std::to_string(f.total) + "@" + std::to_string(f.body) + " ";
    }
    void BodyEnd(int64_t end) override { events += "E@" + std::to_string(end) + " "; }
    std::string events;
  };
  auto fragment = [](int number, const std::string& more) {
    return "Message-ID: <" + std::to_string(number) +
           "@x>\nContent-Type: message/partial; number=" + std::to_string(number) +
           "; total=3;\n\tid=\"s@x\"\n" + more + "\n";
  };
  const std::string f1 = fragment(1, "") + "one\n";
  const std::string f2 = fragment(2, "Content-Transfer-Encoding: 7bit\n") + "two\n\n";
  const std::string plain = "Subject: no header block\n\nstill two\n";
  const std::string f3 = fragment(3, "") + "three\n";
  const std::string text = f1 + "\n" + f2 + plain + "\n" + f3;
  const size_t b1 = fragment(1, "").size();
  const size_t e1 = f1.size() + 1;
  const size_t b2 = e1 + fragment(2, "Content-Transfer-Encoding: 7bit\n").size();
  const size_t e2 = e1 + f2.size() + plain.size() + 1;
  const size_t b3 = e2 + fragment(3, "").size();
  const std::string expected = "Fs@x/1/3@" + std::to_string(b1) + " E@" + std::to_string(e1) +
                               " Fs@x/2/3@" + std::to_string(b2) + " E@" + std::to_string(e2) +
                               " Fs@x/3/3@" + std::to_string(b3) + " E@" +
                               std::to_string(text.size()) + " ";
  const std::string from = "From a@x Thu Dec 24 08:00:00 2026\n";
  const std::string mbox = from + f1 + from + f2 + plain;
  // (The "From " line that opens the text ends the body of nothing before it.)
  const std::string mbox_expected = "E@0 Fs@x/1/3@" + std::to_string(from.size() + b1) + " E@" +
                                    std::to_string(from.size() + f1.size()) + " Fs@x/2/3@" +
                                    std::to_string(2 * from.size() + f1.size() + b2 - e1) + " E@" +
                                    std::to_string(mbox.size()) + " ";
  for (const auto& [input, events] : {std::pair{text, expected}, std::pair{mbox, mbox_expected}}) {
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{64}, input.size()}) {
      SCOPED_TRACE(piece);
      MailDecoder decoder;
      Recorder notes;
      decoder.SetNotes(&notes);
      StringOutput out;
      const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
      for (size_t at = 0; at < input.size(); at += piece) {
        decoder.Feed(bytes + at, std::min(piece, input.size() - at), &out);
      }
      decoder.Finish(&out);
      EXPECT_EQ(notes.events, events);
      EXPECT_EQ(out.text, input);
    }
  }
}

// Long quoted-printable bodies go in one sweep over many lines and escapes, passed
// on in pieces of several KiB: lines longer than a sweep step, thousands of escapes,
// soft breaks, a line that starts with 'F' between them.
TEST(MailDecoder, LongQuotedPrintableBodies) {
  std::string body, decoded;
  std::mt19937 rng(15);
  for (int line = 0; line < 900; ++line) {
    const bool long_line = line % 97 == 0;  // and without an escape
    const size_t length = long_line ? 5000 + rng() % 3000 : rng() % 90;
    for (size_t i = 0; i < length; ++i) {
      const char c = static_cast<char>('a' + rng() % 26);
      switch (long_line ? 8 : rng() % 9) {
        case 0:
          body += "=3D";
          decoded += '=';
          break;
        case 1:
          body += "=c3=A9";
          decoded += "\xC3\xA9";
          break;
        default:
          body += c;
          decoded += c;
      }
    }
    const char* const ends[] = {"\r\n", "\n", "=\r\n", "=\n"};
    const std::string end = line % 50 == 49 ? "\nF" : ends[rng() % 4];
    body += end;
    decoded += end == "=\r\n" || end == "=\n" ? "" : end;
  }
  ExpectDecodes({"long bodies", Mime(kQpHeaders, body), Mime(kQpHeaders, decoded)});
}

TEST(MailDecoder, RandomTextsDecodeAlikeInAnyPieces) {
  // Bits of mail structure in random order: what comes out must not depend on how
  // the text is cut into pieces, and never be longer than what went in.
  static const char* const kBits[] = {"From a Thu Dec 24 08:10:40 2026\n",
                                      "Content-Type: multipart/mixed; boundary=b\n",
                                      "Content-Transfer-Encoding: base64\n",
                                      "Content-Transfer-Encoding: quoted-printable\n",
                                      "Content-Type: message/rfc822\n",
                                      "Content-Type: text/plain; charset=utf-16\n",
                                      "\n",
                                      "\r\n",
                                      "--b\n",
                                      "--b--\n",
                                      "=41",
                                      "=\n",
                                      "= \r\n",
                                      "QUJD",
                                      "==",
                                      "text ",
                                      " folded\n",
                                      "Subject: x\n",
                                      "F",
                                      "-",
                                      "=",
                                      "\r"};
  std::mt19937 rng(12);
  for (int trial = 0; trial < 3000; ++trial) {
    std::string text;
    for (int i = rng() % 40; i > 0; --i) text += kBits[rng() % (sizeof kBits / sizeof *kBits)];
    SCOPED_TRACE(text);
    const std::string whole = Decoded(text);
    EXPECT_LE(whole.size(), text.size());
    const size_t piece = 1 + rng() % 12;
    ASSERT_EQ(Decoded(text, piece), whole) << "pieces of " << piece;
    const size_t stop = WatchedTo(text, piece);
    ASSERT_EQ(whole.substr(0, stop), text.substr(0, stop));
    ASSERT_EQ(WatchedTo(text, text.size() + 1), stop) << "watching stops elsewhere in one piece";
  }
}

TEST(MailDecoder, QuotedPrintableSweepsOfEveryInstructionSetAgree) {
  // Long quoted-printable bodies thick with escapes, soft breaks and lines that need a
  // look. Fed a byte at a time, the text never reaches the wide sweep, which looks at
  // 64 bytes at a time and more: that is the reference every form must give, in
  // pieces of any size.
  const test_support::RestoreCpuLevel restore;
  static const char* const kBits[] = {"=41", "=c3=A9", "=3D", "=\r\n", "=\n",  "= \r\n", "=\t\n",
                                      "==",  "=4",     "=G1", "=\r",   "\r\n", "\n",     "F",
                                      "-",   "--b\n",  "x",   " ",     "\t",   "=",      "\r"};
  const std::string head =
      "Content-Type: multipart/mixed; boundary=b\n\n--b\n" + kQpHeaders + "\r\n";
  std::mt19937 rng(27);
  std::vector<std::string> texts;
  for (int trial = 0; trial < 60; ++trial) {
    std::string body;
    while (body.size() < 3000) {
      // Mostly plain runs of any length, so that stops fall everywhere in a window.
      if (rng() % 3 == 0) {
        body += kBits[rng() % (sizeof kBits / sizeof *kBits)];
      } else {
        body.append(rng() % 70, static_cast<char>('a' + rng() % 26));
      }
    }
    texts.push_back(head + body);
  }
  std::vector<std::string> reference;
  for (const std::string& text : texts) reference.push_back(Decoded(text, 1));
  for (const CpuLevel level : test_support::RunnableLevels()) {
    UseCpuLevel(level);
    SCOPED_TRACE(LevelName(level));
    for (size_t t = 0; t < texts.size(); ++t) {
      for (const size_t piece : {size_t{0}, size_t{96}, size_t{97}, size_t{500},
                                 static_cast<size_t>(1 + rng() % 4000)}) {
        ASSERT_EQ(Decoded(texts[t], piece), reference[t])
            << "text " << t << ", pieces of " << piece;
      }
    }
  }
}

TEST(MailDecoder, AnEndingLineIsFoundWhereverItFallsInTheSweep) {
  // The sweep passes a line end by unless the line after it needs a look, which it
  // tells by the byte after the line end, also when that byte lies past the 64 it
  // looks at. An mbox "From " line or a boundary line that it missed would leave the
  // quoted-printable body running on: the "=41" of the part after it, which is sent
  // as it is, would come out as "A".
  const test_support::RestoreCpuLevel restore;
  const std::string after(300, 'y');
  for (const CpuLevel level : test_support::RunnableLevels()) {
    UseCpuLevel(level);
    SCOPED_TRACE(LevelName(level));
    for (size_t run = 0; run < 200; ++run) {
      const std::string plain(run, 'x');
      const std::string mbox_head = "From a Mon Dec 21 10:00:00 2026\n" + kQpHeaders + "\r\n";
      const std::string mbox_tail =
          "\nFrom b Tue Dec 22 10:00:00 2026\nSubject: as it is\n\n=41" + after + "\n";
      ASSERT_EQ(Decoded(mbox_head + "=3D" + plain + mbox_tail), mbox_head + "=" + plain + mbox_tail)
          << "mbox, run " << run;
      const std::string part_head =
          "Content-Type: multipart/mixed; boundary=b\n\n--b\n" + kQpHeaders + "\r\n";
      const std::string part_tail = "\n--b\nContent-Type: text/plain\n\n=41" + after + "\n--b--\n";
      ASSERT_EQ(Decoded(part_head + "=3D" + plain + part_tail), part_head + "=" + plain + part_tail)
          << "multipart, run " << run;
    }
  }
}

// Where the decoder holds none of the text, its body and its own few values are all
// it needs: a decoder that was at the first encoded body of the same text goes on from
// there to the same text as the one that never stopped, whatever came in between
// (multiparts opened and closed, messages, base64 groups cut anywhere).
TEST(MailDecoder, GoesOnFromASavedPlaceAsIfItHadNeverStopped) {
  static const char* const kBits[] = {"From a Thu Dec 24 08:10:40 2026\n",
                                      "Content-Type: multipart/mixed; boundary=\"o\"\n",
                                      "Content-Type: multipart/digest; boundary=d\n",
                                      "Content-Transfer-Encoding: base64\n",
                                      "Content-Transfer-Encoding: quoted-printable\n",
                                      "\n",
                                      "--o\n",
                                      "--o--\n",
                                      "--d\n",
                                      "--d--\n",
                                      "=41",
                                      "=\n",
                                      "QU",
                                      "JD",
                                      "Q",
                                      "Rg==",
                                      "From the text\n",
                                      "Subject: x\n",
                                      "text ",
                                      "-",
                                      "="};
  std::mt19937 rng(27);
  for (int trial = 0; trial < 400; ++trial) {
    // A base64 body first, alone or as the first part of a multipart.
    std::string text = trial % 2 == 0 ? "Content-Transfer-Encoding: base64\n\nQUJD\n"
                                      : "Content-Type: multipart/mixed; boundary=\"o\"\n\n--o\n"
                                        "Content-Transfer-Encoding: base64\n\nQUJD\n";
    for (int i = rng() % 40; i > 0; --i) text += kBits[rng() % (sizeof kBits / sizeof *kBits)];
    SCOPED_TRACE(text);
    const std::string whole = Decoded(text);
    MailDecoder first;  // at the first encoded body
    ASSERT_LT(qv27::WatchedTo(first, text, text.size()), text.size());
    MailDecoder decoder;
    StringOutput out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t at = 0; at < text.size();) {
      const size_t n = std::min<size_t>(1 + rng() % 5, text.size() - at);
      decoder.Feed(bytes + at, n, &out);
      at += n;
      if (!decoder.HoldsNoText()) continue;
      MailDecoder::Body body{};
      decoder.TakeBody(&body);
      ASSERT_TRUE(decoder.InBody(body));
      MailDecoder resumed = first;
      resumed.GoOnFrom(body, decoder.TakeSpot());
      StringOutput rest;
      resumed.Feed(bytes + at, text.size() - at, &rest);
      resumed.Finish(&rest);
      ASSERT_EQ(out.text + rest.text, whole) << "resumed at " << at;
    }
  }
}

}  // namespace
}  // namespace qv27
