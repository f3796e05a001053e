// The real binary rebuilds files from the channels real mail takes: data lines re-cut
// at any width, and whole mails, multiparts and mailboxes sent quoted-printable or
// base64 by a real mail library (Python's email and mailbox packages).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/decode_binary.h"
#include "support/decode_cases.h"
#include "support/decode_wrap.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

TEST(DecodeMail, DataLinesRecutAtEveryWidth) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 5);
    const time_t midnight = LocalMidnight(2026, 12, 24);
    const BlockText b = SplitBlocks(e.xx, s.delimiter);
    for (size_t width = 1; width <= 130; ++width) {
      SCOPED_TRACE(width);
      BlockText recut = b;
      for (std::string& block : recut.blocks) block = Recut(block, width, s.delimiter);
      ExpectBinaryDecodes(recut.Joined(), s.name, e, midnight);
      if (HasFailure()) return;
    }
  }
}

// Writes every form of the XX block file in xx that the test decodes, by Python's mail
// library: forms.py XX-FILE DELIMITER.
constexpr const char* kForms = R"PY(
import email.message, email.policy, mailbox, quopri, random, sys

xx = open(sys.argv[1], 'rb').read().decode('ascii')
ident = sys.argv[2] + 'QV2701'
starts = [i for i in range(len(xx)) if xx.startswith(ident, i)]
blocks = [xx[a:b] for a, b in zip(starts, starts[1:] + [len(xx)])]
html = '<html><body><p>The file is in the other part.</p></body></html>\n'

def message(body, cte, policy=email.policy.default):
    m = email.message.EmailMessage(policy=policy)
    m['From'] = 'sender@example.org'
    m['To'] = 'list@example.org'
    m['Subject'] = 'the file'
    m.set_content(body, cte=cte)
    return m

def write(name, m):
    open(name, 'wb').write(m.as_bytes())

write('QP_LF.EML', message(xx, 'quoted-printable'))
write('QP_CRLF.EML', message(xx, 'quoted-printable', email.policy.SMTP))
write('BASE64.EML', message(xx, 'base64'))
if sys.argv[2] != '=':
    # The whole text quoted-printable, without any mail header.
    open('QUOPRI.TXT', 'wb').write(quopri.encodestring(xx.encode('ascii')))

mixed = message('Hello,\nthe blocks follow.\n', '7bit')
mixed.add_alternative(html, subtype='html', cte='quoted-printable')
mixed.add_attachment(xx, subtype='plain', cte='quoted-printable', filename='file.xx')
write('MIXED.EML', mixed)

alternative = message(xx, 'quoted-printable')
alternative.add_alternative(html, subtype='html', cte='base64')
outer = email.message.EmailMessage()
outer['From'] = 'sender@example.org'
outer['Subject'] = 'Fwd: the file'
outer.set_content('Forwarded below.\n')
outer.add_attachment(alternative)  # message/rfc822 holding multipart/alternative
outer.add_attachment(bytes(range(256)) * 8, maintype='application', subtype='octet-stream')
write('NESTED.EML', outer)

box = mailbox.mbox('INBOX', create=True)
order = list(range(len(blocks)))
random.Random(27).shuffle(order)
for k, n in enumerate(order):
    box.add(message('Part %d:\n' % (n + 1) + blocks[n], ('7bit', 'quoted-printable')[k % 2]))
box.add(message('No file here.\n', 'quoted-printable'))
box.close()
)PY";

bool HavePythonMail() {
  return std::system("python3 -c 'import email, mailbox, quopri' >/dev/null 2>&1") == 0;
}

// The forms of e's block file that Python writes, by file name.
std::vector<std::pair<std::string, std::string>> MailForms(const Encoded& e, char delimiter) {
  ScratchDir dir;
  WriteFile(dir / "FORMS.PY", kForms);
  WriteFile(dir / "IN.XX", e.xx);
  const std::string command =
      "cd '" + dir.path() + "' && python3 FORMS.PY IN.XX '" + std::string(1, delimiter) + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<std::pair<std::string, std::string>> forms;
  for (const std::string& name : ListDir(dir.path())) {
    if (name != "FORMS.PY" && name != "IN.XX") forms.emplace_back(name, ReadFile(dir / name));
  }
  return forms;
}

TEST(DecodeMail, MailsAndMailboxesFromARealMailLibrary) {
  if (!HavePythonMail()) GTEST_SKIP() << "python3 with its email package is not installed";
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 1999, 7, 4, 6);
    const auto forms = MailForms(e, s.delimiter);
    EXPECT_EQ(forms.size(), s.delimiter == '=' ? 6u : 7u);
    for (const auto& [form, text] : forms) {
      SCOPED_TRACE(form);
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(1999, 7, 4));
    }
  }
}

// Writes the blocks of an XX block file, one message each, into mboxes, every block
// with about 80 KB of other messages before it: orders.py XX-FILE writes
// {QP,B64}-{IN,REV,MIX}.BOX.
constexpr const char* kOrders = R"PY(
import email.message, email.policy, random, sys

xx = open(sys.argv[1], 'rb').read().decode('ascii')
starts = [i for i in range(len(xx)) if xx.startswith('*QV2701', i)]
blocks = [xx[a:b] for a, b in zip(starts, starts[1:] + [len(xx)])]
rng = random.Random(22)
words = 'the of and to in is that for it as was with be by on not he this are'.split()
text = ''.join(' '.join(rng.choice(words) for _ in range(12)) + ' caf\u00e9 =\n'
               for _ in range(1400))

def message(body, cte):
    m = email.message.EmailMessage()
    m['From'] = 'sender@example.org'
    m['Subject'] = 'news'
    m.set_content(body, cte=cte)
    return b'From sender@example.org Thu Dec 24 08:00:00 2026\n' + m.as_bytes() + b'\n'

for cte, form in (('quoted-printable', 'QP'), ('base64', 'B64')):
    other = message(text, cte)
    for order, name in (('in', 'IN'), ('reversed', 'REV'), ('shuffled', 'MIX')):
        numbers = list(range(len(blocks)))
        if order == 'reversed':
            numbers.reverse()
        if order == 'shuffled':
            random.Random(5).shuffle(numbers)
        with open('%s-%s.BOX' % (form, name), 'wb') as out:
            for n in numbers:
                out.write(other + message(blocks[n], cte))
)PY";

// Many blocks (75), each far from the others in the decoded mail, and in any order:
// each is decoded from the state saved at its header.
TEST(DecodeMail, ManyBlocksInAnyOrderThroughLargeMailboxes) {
  if (!HavePythonMail()) GTEST_SKIP() << "python3 with its email package is not installed";
  const Encoded e = EncodeWithBinary("MANY.BIN", 30000, {"60", "10"}, 2026, 12, 24, 9);
  ASSERT_EQ(e.blocks, 75);
  ScratchDir dir;
  WriteFile(dir / "ORDERS.PY", kOrders);
  WriteFile(dir / "IN.XX", e.xx);
  ASSERT_EQ(std::system(("cd '" + dir.path() + "' && python3 ORDERS.PY IN.XX").c_str()), 0);
  for (const char* form : {"QP", "B64"}) {
    for (const char* order : {"IN", "REV", "MIX"}) {
      const std::string name = std::string(form) + "-" + order + ".BOX";
      SCOPED_TRACE(name);
      const std::string text = ReadFile(dir / name);
      ASSERT_GT(text.size(), 75u * 80000);
      ExpectBinaryDecodes(text, "MANY.BIN", e, LocalMidnight(2026, 12, 24));
    }
  }
}

// Writes the forms in which mail programs and mail stores leave the XX block file in xx
// that the mail library does not write by itself: written.py XX-FILE. Boundaries
// without quotes, a body declared base64 that was decoded on the way, a byte-order mark
// and blank lines before the first header, line ends of CR alone.
constexpr const char* kWrittenForms = R"PY(
import email.message, email.policy, sys

xx = open(sys.argv[1], 'rb').read()
ident = xx[4:11]
starts = [i for i in range(len(xx)) if xx.startswith(ident, i)]
blocks = [xx[a:b] for a, b in zip(starts, starts[1:] + [len(xx)])]
text = xx.decode('ascii')
html = '<html><body><p>The file is in the other part.</p></body></html>\n'
cr = email.policy.default.clone(linesep='\r')

def message(body, cte):
    m = email.message.EmailMessage()
    m['From'] = 'sender@example.org'
    m['Subject'] = 'the file'
    m.set_content(body, cte=cte)
    return m

def multipart(boundary, cte):
    m = message('Hello,\nthe blocks follow.\n', '7bit')
    m.add_alternative(html, subtype='html', cte='base64')
    m.add_attachment(text, subtype='plain', cte=cte, filename='file.xx')
    m.set_boundary(boundary)
    return m.as_bytes()

def unquoted(data, boundary, written):
    quoted = b'boundary="' + boundary + b'"'
    assert data.count(quoted) == 1
    return data.replace(quoted, written)

def write(name, data):
    open(name, 'wb').write(data)

write('NEXTPART.EML', unquoted(multipart('----=_NextPart_000_0012', 'quoted-printable'),
                               b'----=_NextPart_000_0012', b'boundary=----=_NextPart_000_0012'))
write('SLASH.EML', unquoted(multipart('abc/def', 'base64'), b'abc/def',
                            b'boundary=abc/def; report-type=x'))
write('EQUALS.EML', unquoted(multipart('a=b', 'quoted-printable'), b'a=b', b'\n\tboundary=a=b \t'))

# Declared base64, the body decoded already: the whole message, and one part of three.
head = message(text, 'base64').as_bytes().split(b'\n\n', 1)[0]
write('DECODED.EML', head + b'\n\n' + xx)
part = multipart('p', 'base64')
at = part.index(b'filename="file.xx"')
body = part.index(b'\n\n', at) + 2
write('DECODED_PART.EML', part[:body] + xx + b'\n--p--\n')

write('BOM.EML', b'\xef\xbb\xbf\r\n\r\n' +
      message(text, 'quoted-printable').as_bytes(policy=email.policy.SMTP))
write('BLANKS.EML', b'\n \t\n\n' + message(text, 'base64').as_bytes())
write('BOM.XX', b'\xef\xbb\xbf' + xx)

write('CR_BASE64.EML', message(text, 'base64').as_bytes(policy=cr))
write('CR_QP.EML', message(text, 'quoted-printable').as_bytes(policy=cr))
box = b''
for k, b in enumerate(reversed(blocks)):
    box += b'From sender@example.org Thu Dec 24 08:00:0%d 2026\r' % k
    box += message(b.decode('ascii'), ('quoted-printable', 'base64')[k % 2]).as_bytes(policy=cr)
write('CR.MBOX', box)
write('CR.XX', xx.replace(b'\r\n', b'\r'))
)PY";

TEST(DecodeMail, MailAsProgramsWriteIt) {
  if (!HavePythonMail()) GTEST_SKIP() << "python3 with its email package is not installed";
  for (const Sample& s : {kSamples[1], kSamples[2]}) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2003, 9, 14, 9);
    ScratchDir dir;
    WriteFile(dir / "WRITTEN.PY", kWrittenForms);
    WriteFile(dir / "IN.XX", e.xx);
    const std::string command = "cd '" + dir.path() + "' && python3 WRITTEN.PY IN.XX";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Names forms = ListDir(dir.path());
    std::erase_if(forms, [](const std::string& n) { return n == "WRITTEN.PY" || n == "IN.XX"; });
    EXPECT_EQ(forms.size(), 12u);
    for (const std::string& form : forms) {
      SCOPED_TRACE(form);
      ExpectBinaryDecodes(ReadFile(dir / form), s.name, e, LocalMidnight(2003, 9, 14));
    }
  }
}

// A text the decoder refuses: its exit code, how its standard output ends, and
// nothing left but the input, unchanged.
struct Refusal {
  const char* what;
  std::string text;
  int code;
  std::string ending;
};

void ExpectRefused(const Refusal& c) {
  SCOPED_TRACE(c.what);
  ScratchDir dir;
  WriteFile(dir / "IN.XX", c.text);
  RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
  EXPECT_EQ(r.exit_code, c.code);
  ASSERT_GE(r.out.size(), c.ending.size());
  EXPECT_EQ(r.out.substr(r.out.size() - c.ending.size()), c.ending) << r.out;
  EXPECT_EQ(r.err, MirroredError(c.code, r.out));
  EXPECT_EQ(ListDir(dir.path()), Names{"IN.XX"});
  EXPECT_EQ(ReadFile(dir / "IN.XX"), c.text);
}

TEST(DecodeMail, DamagedAndCutOffMailEndInANumberedError) {
  if (!HavePythonMail()) GTEST_SKIP() << "python3 with its email package is not installed";
  const Sample& s = kSamples[2];  // 100 x 200, '=' delimiter: five blocks
  const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2001, 2, 3, 7);
  std::string base64, quoted;
  for (const auto& [form, text] : MailForms(e, s.delimiter)) {
    if (form == "BASE64.EML") base64 = text;
    if (form == "QP_CRLF.EML") quoted = text;
  }
  ASSERT_FALSE(base64.empty() || quoted.empty());
  auto erased = [](int block) {
    return "  CRC FAILURE ---> BLOCK " + std::to_string(block) +
           "\r\n  FILE ERASED ---> WIDE.BIN\r\n";
  };
  auto missing = [](int found, const std::string& blocks) {
    return "BLOCKS FOUND = " + std::to_string(found) +
           "\r\n BLOCK TOTAL FROM XX-HEADER =  5\r\n  MISSING BLOCKS " + blocks +
           "\r\n\r\n\r\n\r\n";
  };
  // Three fifths into the text lie in block 3's data; the last block starts at the
  // last header.
  std::string damaged = base64;
  const size_t at = base64.size() / 5 * 3;
  damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
  const size_t last = quoted.rfind("=3DQV2701");
  const Refusal cases[] = {
      {"one base64 character changed", damaged, 21, erased(3)},
      {"base64 cut off inside block 3", base64.substr(0, at), 22, missing(3, "4-5")},
      {"quoted-printable cut off inside the last block", quoted.substr(0, last + 164), 21,
       erased(5)},
      {"quoted-printable cut off before the last block", quoted.substr(0, last), 22,
       missing(4, "5")},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
}

// text as base64 in lines of 76 characters, as mail carries it.
std::string Base64Lines(const std::string& text) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out, line;
  for (size_t i = 0; i < text.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(text[i]) << 16;
    if (i + 1 < text.size()) v |= static_cast<uint8_t>(text[i + 1]) << 8;
    if (i + 2 < text.size()) v |= static_cast<uint8_t>(text[i + 2]);
    for (int k = 0; k < 4; ++k) {
      const bool past = (k == 2 && i + 1 >= text.size()) || (k == 3 && i + 2 >= text.size());
      line += past ? '=' : kDigits[(v >> (18 - 6 * k)) & 63];
    }
    if (line.size() == 76) {
      out += line + "\r\n";
      line.clear();
    }
  }
  return line.empty() ? out : out + line + "\r\n";
}

// What the README and the manual say cannot survive, and the status each ends with.
TEST(DecodeMail, WhatDoesNotSurvive) {
  const Sample& s = kSamples[1];  // 60 x 10: three blocks
  const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2001, 2, 3, 8);
  const BlockText b = SplitBlocks(e.xx);
  // A channel that changes the alphabet's characters (here the data's 'A' to 'B').
  std::string replaced = b.blocks[0];
  for (size_t i = replaced.find('\n'); i < replaced.size(); ++i) {
    if (replaced[i] == 'A') replaced[i] = 'B';
  }
  replaced = b.lead + replaced + b.blocks[1] + b.blocks[2];
  // A line end inside the identifier: a header cut elsewhere is put together.
  std::string cut = b.blocks[1];
  cut.insert(3, "\r\n");
  const std::string copy = b.lead + b.blocks[0] + b.blocks[1] + b.blocks[1];
  const std::string base64 = "Content-Transfer-Encoding: base64\r\n";
  // The encoding's header wrapped without a blank before its second line: the body
  // stays base64.
  const std::string cut_header =
      "Subject: the file\r\nContent-Transfer-\r\nEncoding: base64\r\n\r\n" + Base64Lines(e.xx);
  // A body declared base64 that was decoded on the way, after a greeting alone on its
  // first line: the whole body is taken as base64.
  const std::string greeting = "Subject: the file\r\n" + base64 + "\r\nHello\r\n\r\n" + e.xx;
  // A forwarded message sent base64 whose own body is base64: decoded once.
  const std::string forwarded =
      "Content-Type: message/rfc822\r\n" + base64 + "\r\n" +
      Base64Lines("Subject: the file\r\n" + base64 + "\r\n" + Base64Lines(e.xx));
  const std::string not_found = "  QV27 HEADER NOT FOUND\r\n\r\n";
  // Each of them whole, as a control: the header on one line, a greeting with a
  // comma, the forwarded message sent as it is.
  for (const std::string& whole : {
           "Subject: the file\r\n" + base64 + "\r\n" + Base64Lines(e.xx),
           "Subject: the file\r\n" + base64 + "\r\nHello,\r\n\r\n" + e.xx,
           "Content-Type: message/rfc822\r\n\r\nSubject: the file\r\n" + base64 + "\r\n" +
               Base64Lines(e.xx),
       }) {
    ExpectBinaryDecodes(whole, s.name, e, LocalMidnight(2001, 2, 3));
  }
  const Refusal cases[] = {
      {"data characters replaced", replaced, 21,
       "  CRC FAILURE ---> BLOCK 1\r\n  FILE ERASED ---> SMALL.DAT\r\n"},
      {"an identifier cut in two", b.lead + b.blocks[0] + cut + b.blocks[2], 22,
       "BLOCKS FOUND = 2\r\n BLOCK TOTAL FROM XX-HEADER =  3\r\n  MISSING BLOCKS 2\r\n"
       "\r\n\r\n\r\n"},
      // A copy is one block: the missing one is named.
      {"a block twice, another missing", copy, 22,
       "BLOCKS FOUND = 2\r\n BLOCK TOTAL FROM XX-HEADER =  3\r\n  MISSING BLOCKS 3\r\n"
       "\r\n\r\n\r\n"},
      {"a mail header cut in two", cut_header, 9, not_found},
      {"a decoded base64 body that starts with a base64 word", greeting, 9, not_found},
      {"an encoded message inside an encoded part", forwarded, 9, not_found},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
}

// Multiparts nest up to eight deep: a base64 part at that depth is decoded. One more
// level would hide its blocks (its parts would be read as they stand), so the run
// ends with error 10 and the limit's line before anything is written, though the
// other mail's file is whole.
TEST(DecodeMail, EightNestedMultipartsAndOneMore) {
  const Encoded a = EncodeWithBinary("A.BIN", 3000, {}, 2001, 2, 3, 31);
  const Encoded b = EncodeWithBinary("B.BIN", 2000, {}, 2001, 2, 3, 32);
  auto mail = [](const std::string& xx, int depth) {
    std::string m = "From sender@example.org Thu Dec 24 08:00:00 2026\r\nSubject: the file\r\n";
    for (int d = 0; d < depth; ++d) {
      std::string boundary(1, 'b');
      boundary += std::to_string(d);
      m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
           "\r\n";
    }
    m += "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Lines(xx);
    for (int d = depth; d-- > 0;) m += "\r\n--b" + std::to_string(d) + "--\r\n";
    return m;
  };
  {
    ScratchDir dir;
    WriteFile(dir / "IN.XX", mail(a.xx, 1) + mail(b.xx, 8));
    RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kScanned + FileLine(1, 2, "A.BIN") + RebuiltReport(a.blocks) +
                         FileLine(2, 2, "B.BIN") + RebuiltReport(b.blocks) + RebuiltLine(2, 2));
    EXPECT_TRUE(ReadFile(dir / "A.BIN") == a.data);
    EXPECT_TRUE(ReadFile(dir / "B.BIN") == b.data);
  }
  ScratchDir dir;
  WriteFile(dir / "IN.XX", mail(a.xx, 1) + mail(b.xx, 9));
  RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_EQ(r.out, Failed(kScanning, " INVALID QV27 HEADER FORMAT ---> BLOCK 2"));
  EXPECT_EQ(r.err, "qv27: more than 8 multiparts nested in one message\n");
  EXPECT_EQ(ListDir(dir.path()), Names{"IN.XX"});
}

}  // namespace
}  // namespace qv27::test_support
