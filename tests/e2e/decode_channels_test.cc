// The real binary rebuilds files from the channels that change more than line ends
// and transfer encodings: quoting writers, signing, printing, news and wide text.
// Where a channel's own program is at hand (gpg, pr, recode, mpack, formail, fold,
// Python's email package), the test sends the block file through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/decode_binary.h"
#include "support/decode_wrap.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

// A text the decoder refuses: its exit code and how its standard output ends, and
// nothing left but the input.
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
  EXPECT_EQ(ListDir(dir.path()), Names{"IN.XX"});
}

std::string CrcFailure(int block, const std::string& name) {
  return "  CRC FAILURE ---> BLOCK " + std::to_string(block) + "\r\n  FILE ERASED ---> " + name +
         "\r\n";
}

// Every data line of block cut to width characters, as 80-byte records cut them.
std::string ShortLines(const std::string& block, size_t width) {
  std::string out;
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find('\n', at);
    end = end == std::string::npos ? block.size() : end + 1;
    std::string line = block.substr(at, end - at);
    if (at != 0 && line.size() > width + 2) line = line.substr(0, width) + "\r\n";
    out += line;
    at = end;
  }
  return out;
}

// Every header is found, however little text follows it, so the report names the
// block that is really damaged.
TEST(DecodeChannels, EveryHeaderIsFoundAndTheTrueFaultReported) {
  const Sample& s = kSamples[2];  // five blocks of 100 x 200
  const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2001, 2, 3, 8);
  const BlockText b = SplitBlocks(e.xx, s.delimiter);
  ASSERT_EQ(b.blocks.size(), 5u);
  BlockText short_lines = b;
  for (std::string& block : short_lines.blocks) block = ShortLines(block, 80);
  BlockText short_last = b;
  short_last.blocks[4] = ShortLines(short_last.blocks[4], 20);
  // Block 5's header as the last 60 bytes of the text, its data lost.
  const std::string last_header = b.lead + b.blocks[0] + b.blocks[1] + b.blocks[2] + b.blocks[3] +
                                  "> " + b.blocks[4].substr(0, 60);
  const Refusal cases[] = {
      {"every data line cut to 80 characters", short_lines.Joined(), 21, CrcFailure(1, s.name)},
      {"the last block's lines cut to 20", short_last.Joined(), 21, CrcFailure(5, s.name)},
      {"the last header ends the text", last_header, 21, CrcFailure(5, s.name)},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
}

// The text of block k of b with prefix before every line, as a reply quotes it.
std::string QuotedBlocks(const BlockText& b, const std::vector<std::string>& prefixes) {
  std::string out = "Hello,\r\nthe blocks you sent:\r\n";
  for (size_t k = 0; k < b.blocks.size(); ++k) {
    out += Quoted(b.blocks[k], prefixes[k % prefixes.size()]);
  }
  return Quoted(b.lead, prefixes[0]) + out;
}

// Quoting writers, a patch's '+', and a short quoted line that keeps only the
// prefix's letters and '>'.
TEST(DecodeChannels, PrefixesOnEveryLineAreDropped) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 11);
    const BlockText b = SplitBlocks(e.xx, s.delimiter);
    std::string short_line = Quoted(e.xx, "AE> ");
    const size_t second_line = short_line.find("\r\n", short_line.find("QV2701")) + 2;
    // An empty line inside the block's data, quoted without the trailing blank.
    const std::string with_empty =
        short_line.substr(0, second_line) + "AE>\r\n" + short_line.substr(second_line);
    const std::pair<const char*, std::string> forms[] = {
        {"reply, three quoting levels", QuotedBlocks(b, {"AE> ", "Bob> AE> ", "> "})},
        {"a patch", Quoted(e.xx, "+")},
        {"initials and a short line", with_empty},
        {"two levels of a patch", Quoted(Quoted(e.xx, "+"), "> ")},
    };
    for (const auto& [what, text] : forms) {
      SCOPED_TRACE(what);
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
    }
  }
}

// Runs command in a scratch directory holding IN.XX = xx; the text it leaves in OUT.
std::string ThroughChannel(const std::string& xx, const std::string& command) {
  ScratchDir dir;
  WriteFile(dir / "IN.XX", xx);
  const std::string line = "cd '" + dir.path() + "' && " + command;
  EXPECT_EQ(std::system(line.c_str()), 0) << command;
  return ReadFile(dir / "OUT");
}

bool Have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// gpg's clear signing (a throwaway key made here), and quoted-printable text without
// its mail header, by recode: "=0D" before every line end, soft line breaks in the
// long lines, and the delimiter '=' written "=3D".
TEST(DecodeChannels, SignedAndQuotedPrintableTextWithoutMail) {
  struct Channel {
    const char* tool;
    const char* command;
  };
  const Channel channels[] = {
      {"gpg",
       "export GNUPGHOME=\"$PWD/G\" && mkdir -m 700 G && gpg --batch -q --passphrase '' "
       "--quick-gen-key 'Test <t@example.org>' default default never 2>/dev/null && "
       "gpg --batch -q --clearsign -o OUT IN.XX"},
      {"recode", "recode ../QP < IN.XX > OUT"},
  };
  for (const Channel& c : channels) {
    SCOPED_TRACE(c.tool);
    if (!Have(c.tool)) {
      std::printf("skipped: %s is not installed\n", c.tool);
      continue;
    }
    for (const Sample& s : kSamples) {
      SCOPED_TRACE(s.name);
      const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 12);
      const std::string text = ThroughChannel(e.xx, c.command);
      ASSERT_NE(text, e.xx);
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
    }
  }
}

// Mail and news separators: a CR LF message delivered into an mbox by formail (its
// "From " line holds a CR), an "#! rnews" batch of base64 articles, one block each,
// in reverse order, and one whose first article is plain and the next
// quoted-printable.
constexpr const char* kNews = R"PY(
import email.message, email.policy, sys

xx = open('IN.XX', 'rb').read()
ident = xx[4:11]
starts = [i for i in range(len(xx)) if xx.startswith(ident, i)]
blocks = [xx[a:b] for a, b in zip(starts, starts[1:] + [len(xx)])]

def message(body, news):
    m = email.message.EmailMessage()
    if news:
        m['Path'] = 'news.example.org!not-for-mail'
        m['Newsgroups'] = 'alt.binaries.test'
    m['From'] = 'alice@example.org'
    m['Subject'] = 'the file'
    m.set_content(body, cte='base64')
    return m

open('CRLF.EML', 'wb').write(message(xx.decode('ascii'), False).as_bytes(policy=email.policy.SMTP))
with open('BATCH', 'wb') as out:
    for b in reversed(blocks):
        article = message(b.decode('ascii'), True).as_bytes()
        out.write(b'#! rnews %d\n' % len(article) + article)
# A batch whose first article is plain, the next quoted-printable, the rest base64.
with open('MIXED', 'wb') as out:
    for k, b in enumerate(blocks):
        if k == 0:
            article = b'Path: a!b\nNewsgroups: alt.test\nSubject: the file\n\n' + b
        else:
            m = message(b.decode('ascii'), True)
            if k == 1:
                del m['Content-Transfer-Encoding']
                m.set_content(b.decode('ascii'), cte='quoted-printable')
            article = m.as_bytes()
        out.write(b'#! rnews %d\n' % len(article) + article)
)PY";

TEST(DecodeChannels, MailboxAndNewsSeparators) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 13);
    const std::string make =
        "cat > NEWS.PY <<'EOF'\n" + std::string(kNews) + "EOF\npython3 NEWS.PY";
    const std::string batch = ThroughChannel(e.xx, make + " && mv BATCH OUT");
    ExpectBinaryDecodes(batch, s.name, e, LocalMidnight(2026, 12, 24));
    const std::string mixed = ThroughChannel(e.xx, make + " && mv MIXED OUT");
    ExpectBinaryDecodes(mixed, s.name, e, LocalMidnight(2026, 12, 24));
    if (!Have("formail")) {
      std::printf("skipped: formail (procmail) is not installed\n");
      continue;
    }
    const std::string box = ThroughChannel(e.xx, make + " && formail < CRLF.EML > OUT");
    ASSERT_NE(box.find("\r "), std::string::npos);  // the CR inside the "From " line
    ExpectBinaryDecodes(box, s.name, e, LocalMidnight(2026, 12, 24));
  }
}

// News spools and digests without separator lines: the articles follow each other
// after an empty line, each one block, as Python's email package writes them. The
// layouts: a plain article first (the block file's lead and its first block), the
// rest base64; the same with CR LF line ends and the base64 blocks in reverse order; a
// quoted-printable article among base64 ones; mail headers only (Return-Path,
// Received, Date), as a digest's messages carry them.
constexpr const char* kSpool = R"PY(
import email.message, email.policy, sys

xx = open('IN.XX', 'rb').read()
ident = xx[4:11]
starts = [i for i in range(len(xx)) if xx.startswith(ident, i)]
blocks = [xx[a:b] for a, b in zip(starts, starts[1:] + [len(xx)])]
lead, layout = xx[:starts[0]], sys.argv[1]
policy = email.policy.SMTP if layout == 'crlf' else email.policy.default
end = b'\r\n' if layout == 'crlf' else b'\n'

def article(k, body, cte):
    m = email.message.EmailMessage()
    if layout == 'digest':
        m['Return-Path'] = '<alice@example.org>'
        m['Received'] = 'from mail.example.org by mx.example.org; Thu, 24 Dec 2026 08:00:00 +0000'
        m['Date'] = 'Thu, 24 Dec 2026 08:00:00 +0000'
    else:
        m['Path'] = 'news.example.org!not-for-mail'
        m['Newsgroups'] = 'alt.binaries.test'
    m['From'] = 'alice@example.org'
    m['Subject'] = 'the file, part %d' % k
    m['Message-ID'] = '<part%d@example.org>' % k
    m.set_content(body.decode('ascii'), cte=cte)
    return m.as_bytes(policy=policy)

first = (b'Path: news.example.org!not-for-mail' + end + b'Newsgroups: alt.binaries.test' + end +
         b'From: alice@example.org' + end + b'Subject: the file' + end + end + lead)
rest = blocks
if layout != 'digest':
    first += blocks[0]
    rest = blocks[1:]
if layout == 'crlf':
    rest = list(reversed(rest))
articles = [first]
for k, b in enumerate(rest):
    articles.append(article(k, b, 'quoted-printable' if layout == 'qp' and k == 0 else 'base64'))
open('OUT', 'wb').write(end.join(articles))
)PY";

TEST(DecodeChannels, NewsSpoolArticlesAfterAnEmptyLine) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 19);
    for (const char* layout : {"plain", "crlf", "qp", "digest"}) {
      SCOPED_TRACE(layout);
      const std::string text =
          ThroughChannel(e.xx, "cat > SPOOL.PY <<'EOF'\n" + std::string(kSpool) +
                                   "EOF\npython3 SPOOL.PY " + layout);
      ASSERT_EQ(text.find("#! rnews"), std::string::npos);
      ASSERT_EQ(text.find("From "), std::string::npos);
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
    }
  }
}

// What is no header block after an empty line, though it looks like one: a run
// without a transfer encoding, one with a line that is no header before its empty
// line, one opened by another header, one with no empty line before it, and a block
// file whose every line follows an empty line (its data lines start with the letters
// of header names). Each run names a charset that, taken, would read the blocks as
// UTF-16, so that taking it would lose them.
TEST(DecodeChannels, LinesThatOnlyLookLikeAHeaderBlockStandAsTheyAre) {
  const std::string wide = "Content-Type: text/plain; charset=utf-16\r\n";
  const std::string named = "Content-Transfer-Encoding: 8bit\r\n";
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 20);
    std::string spaced;
    for (char c : e.xx) spaced += c == '\n' ? std::string("\n\r\n") : std::string(1, c);
    const std::pair<const char*, std::string> texts[] = {
        {"no transfer encoding", "Hello,\r\n\r\nSubject: x\r\n" + wide + "\r\n" + e.xx},
        {"a line that is no header",
         "Hello,\r\n\r\nSubject: x\r\n" + wide + named + "see below\r\n\r\n" + e.xx},
        {"opened by another header", "Hello,\r\n\r\nX-Note: x\r\n" + wide + named + "\r\n" + e.xx},
        {"no empty line before it", "Hello,\r\nSubject: x\r\n" + wide + named + "\r\n" + e.xx},
        {"every line after an empty line", "Hello,\r\n" + spaced},
    };
    for (const auto& [what, text] : texts) {
      SCOPED_TRACE(what);
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
    }
  }
}

// Wide text, as iconv writes it: UTF-16 little and big endian with and without a
// byte-order mark, UTF-32 with one and without; a non-ASCII character in the text
// before the blocks reads as '_'.
TEST(DecodeChannels, WideTextIsReadAsItsCharacters) {
  if (!Have("iconv")) GTEST_SKIP() << "iconv is not installed";
  const char* const commands[] = {
      "iconv -f UTF-8 -t UTF-16LE IN.XX > OUT",
      "iconv -f UTF-8 -t UTF-16BE IN.XX > OUT",
      "printf '\\377\\376' > OUT && iconv -f UTF-8 -t UTF-16LE IN.XX >> OUT",
      "printf '\\376\\377' > OUT && iconv -f UTF-8 -t UTF-16BE IN.XX >> OUT",
      "iconv -f UTF-8 -t UTF-32 IN.XX > OUT",
      "iconv -f UTF-8 -t UTF-32BE IN.XX > OUT",
  };
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 15);
    for (const char* command : commands) {
      SCOPED_TRACE(command);
      const std::string text = ThroughChannel(std::string("Gr\xC3\xBC\xC3\x9F"
                                                          "e\r\n") +
                                                  e.xx,
                                              command);
      ASSERT_EQ(text.find("QV2701"), std::string::npos);
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
    }
  }
}

// HTML-only mail as Python's email package writes text/html: a <div> per line with
// the delimiter as a numeric reference, or the lines joined by <br> with the
// delimiter's named reference; the package sends it quoted-printable or 7bit.
constexpr const char* kHtml = R"PY(
import email.message, html, sys

xx = open('IN.XX', 'rb').read().decode('ascii')
delimiter, form = sys.argv[1], sys.argv[2]
names = {'*': '&ast;', '=': '&equals;', '!': '&excl;'}
def escaped(line):
    line = html.escape(line.rstrip('\r'))
    return line.replace(delimiter, names[delimiter] if form == 'br' else '&#%d;' % ord(delimiter))
lines = xx.split('\n')
if form == 'div':
    body = '<html><body>\n' + ''.join('<div>%s</div>\n' % (escaped(l) or '<br>') for l in lines)
else:
    body = '<html><body><p>' + '<br>\n'.join(escaped(l) for l in lines) + '</p>'
body += '</body></html>\n'
m = email.message.EmailMessage()
m['From'] = 'alice@example.org'
m['Subject'] = 'the file'
m.set_content(body, subtype='html')
open('OUT', 'wb').write(m.as_bytes())
)PY";

TEST(DecodeChannels, HtmlMailIsReadAsItsText) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 16);
    for (const char* form : {"div", "br"}) {
      SCOPED_TRACE(form);
      const std::string text = ThroughChannel(e.xx, "cat > HTML.PY <<'EOF'\n" + std::string(kHtml) +
                                                        "EOF\npython3 HTML.PY '" +
                                                        std::string(1, s.delimiter) + "' " + form);
      ASSERT_NE(text.find("text/html"), std::string::npos);
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
    }
  }
}

// Printed text: pr's page headers (date, name, page number) and trailers inside the
// blocks, on pages of its default 66 lines and of 30, and with a header of its own.
TEST(DecodeChannels, PageHeadersInsideBlocksAreDropped) {
  if (!Have("pr")) GTEST_SKIP() << "pr is not installed";
  // pr dates its pages by the file's time: a fixed one, so that the text is the same
  // in every run. (Without the record's CRC-32, a block whose cleaned retry passes its
  // 16-bit checksum by chance with wrong bytes cannot be caught: the page headers of
  // 2027-01-04 04:02 did so once.)
  const char* const commands[] = {
      "touch -d '2026-12-25 09:30' IN.XX && pr IN.XX > OUT",
      "touch -d '2026-12-25 09:30' IN.XX && pr -l 30 IN.XX > OUT",
      "touch -d '2026-12-25 09:30' IN.XX && pr -h 'Blocks for Alice' -l 40 IN.XX > OUT",
  };
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 17);
    for (const char* command : commands) {
      SCOPED_TRACE(command);
      const std::string text = ThroughChannel(e.xx, command);
      ASSERT_NE(text.find("Page 1"), std::string::npos);
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
    }
  }
}

// Printed through PostScript: enscript's page headers (the file's name, date and page
// number, or a header of its own) inside the blocks, in its default font (which wraps
// the long lines) and a smaller one, on pages of its default length and of 30 lines,
// and its fancy header (-G: the date alone on a line, then the time, the name and the
// page number with no blank between two letters), the text taken back out of the
// PostScript by ghostscript's ps2ascii. (enscript's own text outputs, -w overstrike or
// -w ansi, carry no page headers at all.)
TEST(DecodeChannels, PrintedPostScriptPageHeadersInsideBlocksAreDropped) {
  for (const char* tool : {"enscript", "ps2ascii"}) {
    if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::pair<const char*, const char*> commands[] = {
      {"touch -d '2026-12-25 09:30' IN.XX && enscript -q -o P.PS IN.XX && ps2ascii P.PS OUT",
       "IN.XX"},
      {"touch -d '2026-12-25 09:30' IN.XX && enscript -q -f Courier8 -L 30 -o P.PS IN.XX && "
       "ps2ascii P.PS OUT",
       "IN.XX"},
      {"touch -d '2026-12-25 09:30' IN.XX && enscript -q -f Courier8 -b 'Blocks|for|Alice' -o P.PS "
       "IN.XX && ps2ascii P.PS OUT",
       "Alice"},
      {"touch -d '2026-12-25 09:30' IN.XX && enscript -q -G -o P.PS IN.XX && ps2ascii P.PS OUT",
       "IN.XX"},
      {"touch -d '2026-12-25 09:30' IN.XX && enscript -q -G -f Courier8 -L 30 -o P.PS IN.XX && "
       "ps2ascii P.PS OUT",
       "IN.XX"},
  };
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 21);
    for (const auto& [command, header] : commands) {
      SCOPED_TRACE(command);
      const std::string text = ThroughChannel(e.xx, command);
      ASSERT_NE(text.find(header), std::string::npos);
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
    }
  }
}

// Mail parts whose charset is UTF-16 or UTF-32, as Python's email package writes them
// (base64, a byte-order mark first, or the order named), beside a plain part.
constexpr const char* kWideMail = R"PY(
import email.message, sys

xx = open('IN.XX', 'rb').read().decode('ascii')
m = email.message.EmailMessage()
m['From'] = 'alice@example.org'
m['Subject'] = 'the file'
m.set_content('Hello, the file is attached.\n')
m.add_attachment(xx.encode(sys.argv[1]), maintype='text', subtype='plain',
                 params={'charset': sys.argv[1]}, cte='base64')
open('OUT', 'wb').write(m.as_bytes())
)PY";

TEST(DecodeChannels, WideMailPartsAreReadAsTheirCharacters) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 18);
    for (const char* charset : {"utf-16", "utf-16-le", "utf-16-be", "utf-32", "UTF-32BE"}) {
      SCOPED_TRACE(charset);
      const std::string text =
          ThroughChannel(e.xx, "cat > WIDE.PY <<'EOF'\n" + std::string(kWideMail) +
                                   "EOF\npython3 WIDE.PY " + charset);
      ASSERT_NE(text.find(std::string("charset=\"") + charset), std::string::npos) << text;
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
    }
  }
}

// A part in UTF-16 sent as it is (8bit), its header block ending anywhere, also right
// where the program's first read of the text ends (it reads in pieces of 128 KiB): the
// part is read as its characters.
TEST(DecodeChannels, WidePartSentAsItIsWhereverItsHeaderEnds) {
  const Sample& s = kSamples[1];
  const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 19);
  std::string wide;
  for (const char c : e.xx) wide += std::string(1, '\0') + c;
  const std::string top = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  const std::string part =
      "--b\r\nContent-Type: text/plain; charset=utf-16be\r\n"
      "Content-Transfer-Encoding: 8bit\r\n\r\n";
  constexpr size_t kFirstRead = size_t{128} * 1024;
  for (const size_t body_at :
       {top.size() + part.size(), kFirstRead - 1, kFirstRead, kFirstRead + 1, kFirstRead + 4096}) {
    SCOPED_TRACE(body_at);
    std::string preamble;
    const size_t room = body_at - top.size() - part.size();
    while (preamble.size() + 72 <= room) preamble += std::string(70, 'x') + "\r\n";
    const size_t left = room - preamble.size();
    if (left == 1) preamble += "\n";
    if (left > 1) preamble += std::string(left - 2, 'y') + "\r\n";
    const std::string text = top + preamble + part + wide + "--b--\r\n";
    ASSERT_EQ(text.find(wide), body_at);
    ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
  }
}

// Every header line of xx cut after `at` of its characters: the blank a flowed writer
// leaves before the line end, and the prefix of the header's line after it.
std::string CutHeaders(const std::string& xx, char delimiter, size_t at,
                       const std::string& prefix) {
  const std::string ident = std::string(1, delimiter) + "QV2701";
  std::string out = xx;
  for (size_t p = out.find(ident); p != std::string::npos; p = out.find(ident, p + 1)) {
    out.insert(p + at, " \r\n" + prefix);
  }
  return out;
}

// Header lines cut in two or more: fold at every width from 20 to 130 over the whole
// block file, and a quoted reply whose writer cut each header line with a blank.
TEST(DecodeChannels, CutHeaderLinesAreJoined) {
  if (!Have("fold")) GTEST_SKIP() << "fold is not installed";
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 14);
    for (int width = 20; width <= 130; ++width) {
      SCOPED_TRACE(width);
      const std::string text =
          ThroughChannel(e.xx, "fold -w " + std::to_string(width) + " IN.XX > OUT");
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
    }
    for (size_t at : {7, 30, 59}) {
      SCOPED_TRACE(at);
      ExpectBinaryDecodes(CutHeaders(Quoted(e.xx, "> "), s.delimiter, at, "> "), s.name, e,
                          LocalMidnight(2026, 12, 24));
    }
  }
}

// Split messages: mpack -m 20000 cuts the mail of a block file into message/partial
// fragments. Written into an mbox in reverse order or shuffled, alone or beside the
// fragments of another file, they are put together in the order of their numbers.
// Fragments of which one is missing stay text: that file's blocks are not found.
std::vector<std::string> MpackFragments(const std::string& xx) {
  const std::string all = ThroughChannel(
      xx,
      "mpack -s 'the file' -m 20000 -o PART IN.XX && for f in PART.*; do cat \"$f\"; "
      "printf '\\001\\n'; done > OUT");
  std::vector<std::string> parts;
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find("\001\n", at);
    parts.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return parts;
}

std::string Mailbox(const std::vector<const std::string*>& messages) {
  std::string box;
  for (const std::string* m : messages) {
    box += "From alice@example.org Thu Dec 24 08:00:00 2026\n" + *m + "\n";
  }
  return box;
}

TEST(DecodeChannels, SplitMessagesArePutTogether) {
  if (!Have("mpack")) GTEST_SKIP() << "mpack is not installed";
  const Sample samples[] = {
      {"LONG.DAT", 45000, {}, '*'},
      kSamples[2],  // 100 x 200, AD4
      kSamples[3],
  };
  std::vector<Encoded> sent;
  std::vector<std::vector<std::string>> fragments;
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    const Encoded& e =
        sent.emplace_back(EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 15));
    const std::vector<std::string>& f = fragments.emplace_back(MpackFragments(e.xx));
    ASSERT_GE(f.size(), 2u);
    ASSERT_NE(f[0].find("Content-Type: message/partial; number=1; total="), std::string::npos);
    std::vector<const std::string*> order;
    for (const std::string& m : f) order.push_back(&m);
    std::reverse(order.begin(), order.end());
    ExpectBinaryDecodes(Mailbox(order), s.name, e, LocalMidnight(2026, 12, 24));
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    ExpectBinaryDecodes(Mailbox(order), s.name, e, LocalMidnight(2026, 12, 24));
    // Without its first fragment, its last or one between, nothing of it is read.
    for (const size_t lost : {size_t{0}, f.size() / 2, f.size() - 1}) {
      SCOPED_TRACE(lost);
      std::vector<const std::string*> kept;
      for (size_t k = f.size(); k-- > 0;) {
        if (k != lost) kept.push_back(&f[k]);
      }
      ExpectRefused({"a fragment missing", Mailbox(kept), 9, "  QV27 HEADER NOT FOUND\r\n\r\n"});
    }
  }
  // Two files' fragments in one mbox, each set reversed, the two of them interleaved:
  // both are rebuilt, the file whose fragment comes first first.
  const Sample& a = samples[1];
  const Sample& b = samples[0];
  const auto& fa = fragments[1];
  const auto& fb = fragments[0];
  std::vector<const std::string*> both;
  for (size_t k = 0; k < std::max(fa.size(), fb.size()); ++k) {
    if (k < fa.size()) both.push_back(&fa[fa.size() - 1 - k]);
    if (k < fb.size()) both.push_back(&fb[fb.size() - 1 - k]);
  }
  {
    ScratchDir dir;
    const std::string text = Mailbox(both);
    WriteFile(dir / "IN.XX", text);
    RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kScanned + FileLine(1, 2, a.name) + RebuiltReport(sent[1].blocks) +
                         FileLine(2, 2, b.name) + RebuiltReport(sent[0].blocks) +
                         RebuiltLine(2, 2));
    Names expected = {"IN.XX", a.name, b.name};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDir(dir.path()), expected);
    EXPECT_TRUE(ReadFile(dir / a.name) == sent[1].data);
    EXPECT_TRUE(ReadFile(dir / b.name) == sent[0].data);
    EXPECT_EQ(ReadFile(dir / "IN.XX"), text);
  }
  // One of them short of a fragment: the other is the text's only file.
  both.erase(std::find(both.begin(), both.end(), &fb[1]));
  ExpectBinaryDecodes(Mailbox(both), a.name, sent[1], LocalMidnight(2026, 12, 24));
}

// The same fragments in a news spool's layout (articles after an empty line, no "From "
// lines), in order and reversed; in an mbox with every fragment twice; and with a
// fragment that arrived cut and was sent again, before or after its cut copy.
TEST(DecodeChannels, SplitMessagesInANewsSpoolAndSentAgain) {
  if (!Have("mpack")) GTEST_SKIP() << "mpack is not installed";
  const Sample s = {"SPOOL.DAT", 28000, {}, '*'};
  const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 15);
  const std::vector<std::string> f = MpackFragments(e.xx);
  ASSERT_EQ(f.size(), 3u);
  auto spool = [](const std::vector<const std::string*>& articles) {
    std::string text;
    for (const std::string* a : articles) text += *a + "\n";
    return text;
  };
  ExpectBinaryDecodes(spool({&f[0], &f[1], &f[2]}), s.name, e, LocalMidnight(2026, 12, 24));
  ExpectBinaryDecodes(spool({&f[2], &f[1], &f[0]}), s.name, e, LocalMidnight(2026, 12, 24));
  ExpectBinaryDecodes(Mailbox({&f[1], &f[0], &f[2], &f[2], &f[1], &f[0]}), s.name, e,
                      LocalMidnight(2026, 12, 24));
  // The second fragment cut after half its lines, as a lost connection leaves it.
  const std::string& whole = f[1];
  const std::string cut = whole.substr(0, whole.find('\n', whole.size() / 2) + 1);
  ExpectBinaryDecodes(Mailbox({&f[0], &cut, &f[2], &whole}), s.name, e,
                      LocalMidnight(2026, 12, 24));
  ExpectBinaryDecodes(spool({&whole, &f[2], &cut, &f[0]}), s.name, e, LocalMidnight(2026, 12, 24));
}

// Distinct copies of one fragment number, up to as many as a message may have: copies
// of the first fragment of one file that differ only in blanks its base64 skips. At
// the limit both files are rebuilt; one copy more leaves that file's message out, named
// on standard error, and the run that rebuilds the other ends with error 10's code.
TEST(DecodeChannels, DistinctCopiesOfAFragmentUpToTheirLimit) {
  if (!Have("mpack")) GTEST_SKIP() << "mpack is not installed";
  const Sample kept = {"KEPT.DAT", 28000, {}, '*'};
  const Sample copied = {"COPIED.DAT", 28000, {}, '*'};
  const Encoded k = EncodeWithBinary(kept.name, kept.size, kept.layout, 2026, 12, 24, 15);
  const Encoded c = EncodeWithBinary(copied.name, copied.size, copied.layout, 2026, 12, 24, 16);
  const std::vector<std::string> fk = MpackFragments(k.xx);
  const std::vector<std::string> fc = MpackFragments(c.xx);
  const size_t id_at = fc[0].find("id=\"") + 4;
  const std::string id = fc[0].substr(id_at, fc[0].find('"', id_at) - id_at);
  for (const size_t copies : {size_t{8}, size_t{9}}) {
    SCOPED_TRACE(copies);
    std::vector<std::string> firsts;
    for (size_t n = 0; n < copies; ++n) firsts.push_back(fc[0] + std::string(n, ' ') + "\n");
    std::vector<const std::string*> box;
    for (const std::string& f : fk) box.push_back(&f);
    for (const std::string& f : firsts) box.push_back(&f);
    for (size_t n = 1; n < fc.size(); ++n) box.push_back(&fc[n]);
    ScratchDir dir;
    const std::string text = Mailbox(box);
    WriteFile(dir / "IN.XX", text);
    RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
    if (copies == 8) {
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, kScanned + FileLine(1, 2, kept.name) + RebuiltReport(k.blocks) +
                           FileLine(2, 2, copied.name) + RebuiltReport(c.blocks) +
                           RebuiltLine(2, 2));
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(ReadFile(dir / copied.name) == c.data);
    } else {
      EXPECT_EQ(r.exit_code, 10);
      EXPECT_EQ(r.out, DecodeConsole(k.blocks));
      EXPECT_EQ(r.err, "qv27: the split message " + id +
                           " is left out: more than 8 distinct copies of fragment 1\n");
      EXPECT_FALSE(FileExists(dir / copied.name));
    }
    EXPECT_TRUE(ReadFile(dir / kept.name) == k.data);
    EXPECT_EQ(ReadFile(dir / "IN.XX"), text);
  }
}

// The text's fragment tables: 8,192 fragments (of one message) beside a block file
// leave its decode as it is; one more fragment (of another message) ends the run with
// error 10 and a line naming the limit, before anything is written.
TEST(DecodeChannels, TheTextsFragmentTableEndsTheRunPastItsLimit) {
  const Encoded e = EncodeWithBinary("F.BIN", 3000, {}, 2026, 12, 24, 15);
  std::string fragments;
  for (int n = 1; n <= 8192; ++n) {
    fragments += "Subject: p\nContent-Type: message/partial; id=m; number=" + std::to_string(n) +
                 "; total=8192\n\n" + std::to_string(n) + "\n\n";
  }
  ExpectBinaryDecodes(e.xx + "\n" + fragments, "F.BIN", e, LocalMidnight(2026, 12, 24));
  const std::string one_more = "Subject: p\nContent-Type: message/partial; id=n; number=1\n\nx\n";
  ScratchDir dir;
  WriteFile(dir / "IN.XX", e.xx + "\n" + fragments + one_more);
  RunResult r = RunQv27(dir.path(), {"D", "IN.XX"});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_EQ(r.out, Failed(kScanning, " INVALID QV27 HEADER FORMAT ---> BLOCK " +
                                         std::to_string(e.blocks + 1)));
  // The limit's line stands for the console line on standard error.
  EXPECT_EQ(r.err, "qv27: more than 8192 message fragments in the text\n");
  EXPECT_EQ(ListDir(dir.path()), Names{"IN.XX"});
}

// A block file committed to git and mailed with format-patch: a '+' before every line
// (the lead's empty lines too), behind the mail's header and diffstat, before its
// signature. The layouts of the other channels, two with recovery blocks and the
// file's record, and a file whose block, read as it stands with each line's '+',
// passes its checksum with other bytes: its short last line makes the characters of
// the shifted reading enough.
TEST(DecodeChannels, GitFormatPatchOfACommittedBlockFile) {
  if (!Have("git")) GTEST_SKIP() << "git is not installed";
  const char* const commit =
      "git -c init.defaultBranch=main init -q R && cp IN.XX R/ && cd R && git add IN.XX && "
      "git -c user.name=Alice -c user.email=alice@example.org commit -q -m 'the file' && "
      "git format-patch -q -1 --stdout > ../OUT";
  std::vector<Encoded> sent;
  std::vector<std::string> names;
  std::vector<Sample> samples(std::begin(kSamples), std::end(kSamples));
  samples.push_back({"SPARE.DAT", 3000, {"64", "20", "R1"}, '*'});
  samples.push_back({"WIDE.BIN", 60000, {"100", "200", "AD4", "R2"}, '='});
  for (const Sample& s : samples) {
    sent.push_back(EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 22));
    names.emplace_back(s.name);
  }
  // 48 bytes in 60 x 10: one full line and "+1DA"; the '+' of each line read as data
  // gives bytes with the same checksum.
  const std::string chance(
      "\xf6\x39\x19\x24\x88\x2a\x82\xfc\xd7\x7d\xef\x89\x2b\x6d\x46\xe2"
      "\xc0\x7d\x81\x1a\xdd\x48\xcc\xa6\x10\xa5\x7a\x4e\x11\x96\x07\x94"
      "\xec\xd4\x89\xf8\xee\xd0\x6e\x52\x15\xbd\xb4\x77\xd5\x00\x33\xcc",
      48);
  sent.push_back(EncodeBytesWithBinary("CHANCE.BIN", chance, {"60", "10"}, 2026, 12, 24));
  names.emplace_back("CHANCE.BIN");
  ASSERT_NE(sent.back().xx.find("\r\n+1DA\r\n"), std::string::npos);
  for (size_t k = 0; k < sent.size(); ++k) {
    SCOPED_TRACE(names[k]);
    const std::string text = ThroughChannel(sent[k].xx, commit);
    ASSERT_NE(text.find("\n+" + sent[k].xx.substr(4, 7)), std::string::npos) << text;
    ExpectBinaryDecodes(text, names[k], sent[k], LocalMidnight(2026, 12, 24));
  }
}

// A block file pasted into a Markdown document as text (not as code) and rendered with
// pandoc's smart punctuation, then dumped as text by a browser: each "--" of the
// headers and data an en dash, "---" an em dash, in UTF-8; the '*' before each header
// taken for emphasis with the first of the end marker's; the lines flowed where they
// fit (a short last line joins the end marker's, which the browser may cut); lynx's
// indent before every line. The layouts of the other channels and one with a recovery
// block and the file's record; and the block file alone rendered without smart
// punctuation.
TEST(DecodeChannels, MarkdownWithSmartPunctuationRenderedByATextBrowser) {
  if (!Have("pandoc")) GTEST_SKIP() << "pandoc is not installed";
  const std::pair<const char*, const char*> browsers[] = {
      {"w3m", "w3m -dump -T text/html DOC.HTML > OUT"},
      {"lynx", "lynx -dump -force_html DOC.HTML > OUT"},
  };
  if (!Have("w3m") && !Have("lynx")) GTEST_SKIP() << "neither w3m nor lynx is installed";
  const std::string render =
      "{ printf 'The file\\n========\\n\\nHere it is -- as *text*, \"quoted\"... see --- "
      "below.\\n\\n'; cat IN.XX; printf '\\nThanks -- Alice.\\n'; } > DOC.MD && "
      "pandoc -f markdown+smart -t html -o DOC.HTML DOC.MD 2>/dev/null && ";
  std::vector<Sample> samples(std::begin(kSamples), std::end(kSamples));
  samples.push_back({"SPARE.DAT", 3000, {"64", "20", "R1"}, '*'});
  for (const auto& [browser, dump] : browsers) {
    SCOPED_TRACE(browser);
    if (!Have(browser)) {
      std::printf("skipped: %s is not installed\n", browser);
      continue;
    }
    for (const Sample& s : samples) {
      SCOPED_TRACE(s.name);
      const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 23);
      const std::string text = ThroughChannel(e.xx, render + dump);
      ASSERT_NE(text.find("\xE2\x80\x93"), std::string::npos) << text;  // en dash
      ASSERT_NE(text.find("\xE2\x80\x94"), std::string::npos);          // em dash
      if (s.delimiter == '*') {
        ASSERT_EQ(text.find("*QV2701"), std::string::npos);
      }
      ExpectBinaryDecodes(text, s.name, e, LocalMidnight(2026, 12, 24));
      // Without smart punctuation, the block file the whole document: the hyphens stay,
      // the first header starts the text without its delimiter.
      const std::string plain = ThroughChannel(
          e.xx,
          "pandoc -f markdown-smart -t html -o DOC.HTML IN.XX 2>/dev/null && " + std::string(dump));
      if (s.delimiter == '*') {
        ASSERT_EQ(plain.find("*QV2701"), std::string::npos);
      }
      ExpectBinaryDecodes(plain, s.name, e, LocalMidnight(2026, 12, 24));
    }
  }
}

// xx with the hyphen pairs and triples of its headers (of every line with all_lines)
// set as typographers' dashes in the form given for each, "---" first as pandoc does,
// and the delimiter of the headers whose number is in lost dropped.
std::string Typeset(const std::string& xx, char delimiter, const std::string& en,
                    const std::string& em, bool all_lines, const std::vector<int>& lost) {
  std::string out;
  size_t at = 0;
  int header = 0;
  while (at < xx.size()) {
    size_t end = xx.find('\n', at);
    end = end == std::string::npos ? xx.size() : end + 1;
    std::string line = xx.substr(at, end - at);
    at = end;
    const bool is_header = line.find("QV2701") != std::string::npos;
    if (is_header) ++header;
    if (!is_header && !all_lines) {
      out += line;
      continue;
    }
    if (is_header && std::find(lost.begin(), lost.end(), header) != lost.end()) {
      line.erase(line.find(std::string(1, delimiter) + "QV2701"), 1);
    }
    std::string set;
    for (size_t i = 0; i < line.size();) {
      if (line.compare(i, 3, "---") == 0) {
        set += em;
        i += 3;
      } else if (line.compare(i, 2, "--") == 0) {
        set += en;
        i += 2;
      } else {
        set += line[i++];
      }
    }
    out += set;
  }
  return out;
}

// Typographers' dashes in every form, in the headers or in every line, with the
// delimiter kept or lost: a lost one is the delimiter of the file's other headers
// (a file of one name and delimiter), or '*' when none has kept one.
TEST(DecodeChannels, TypographersDashesAndALostDelimiterAreUndone) {
  struct Form {
    const char* what;
    std::string en, em;
    bool all_lines;  // Windows-1252's one byte lacks room in a data line of its own
  };
  const Form forms[] = {
      {"UTF-8", "\xE2\x80\x93", "\xE2\x80\x94", true},
      {"named references", "&ndash;", "&mdash;", true},
      {"numeric references", "&#8211;", "&#x2014;", true},
      {"Windows-1252", "\x96", "\x97", false},
  };
  const Sample& small = kSamples[1];  // three blocks of 60 x 10, '*'
  const Sample& wide = kSamples[2];   // five blocks of 100 x 200, '='
  for (const Sample* s : {&small, &wide}) {
    SCOPED_TRACE(s->name);
    const Encoded e = EncodeWithBinary(s->name, s->size, s->layout, 2026, 12, 24, 24);
    for (const Form& f : forms) {
      SCOPED_TRACE(f.what);
      for (const std::vector<int>& lost :
           {std::vector<int>{}, std::vector<int>{2, 3}, std::vector<int>{1, 2, 3, 4, 5}}) {
        SCOPED_TRACE(lost.size());
        // A header in single-byte dashes is shorter than its 60 characters: its block's
        // data are read from where they would start, which needs the bytes before it.
        const std::string text =
            "Hello,\r\n" + Typeset(e.xx, s->delimiter, f.en, f.em, f.all_lines, lost);
        ASSERT_NE(text, e.xx);
        ExpectBinaryDecodes(text, s->name, e, LocalMidnight(2026, 12, 24));
      }
    }
  }
}

// Dashes in prose make no header, nor does the identifier that starts a line without
// a header's frame, or one that lost its delimiter behind a quoting prefix.
TEST(DecodeChannels, TypographersDashesInProseMakeNoHeader) {
  const Sample& s = kSamples[0];
  const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 25);
  const std::string header = e.xx.substr(4, 60);
  const std::string en = "\xE2\x80\x93";
  const std::string notfound = "  QV27 HEADER NOT FOUND\r\n\r\n";
  const Refusal cases[] = {
      {"dashes in prose",
       "The blocks \xE2\x80\x93 see QV2701 \xE2\x80\x94 came in \x96 two \x97 mails &ndash; "
       "here.\r\nQV2701 " +
           en + " that is the identifier.\r\n",
       9, notfound},
      {"the identifier at a line's start without the frame",
       "QV2701" + en + "000005" + en + "211293 is a date.\r\nQV2701-000005-211293--68--85\r\n", 9,
       notfound},
      {"a header without its delimiter behind a quote",
       Quoted(Typeset(e.xx, '*', en, "\xE2\x80\x94", false, {1}), "> "), 9, notfound},
      {"a header without its delimiter inside a line",
       "The header " + Typeset(header.substr(1), '*', en, "\xE2\x80\x94", false, {}) +
           " is one line.\r\n",
       9, notfound},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
}

// A cut identifier is no header: the text holds none.
TEST(DecodeChannels, CutIdentifierIsNoHeader) {
  const Sample& s = kSamples[0];
  const Encoded e = EncodeWithBinary(s.name, s.size, s.layout, 2026, 12, 24, 14);
  ExpectRefused({"identifier cut", CutHeaders(e.xx, s.delimiter, 4, ""), 9,
                 "  QV27 HEADER NOT FOUND\r\n\r\n"});
}

}  // namespace
}  // namespace qv27::test_support
