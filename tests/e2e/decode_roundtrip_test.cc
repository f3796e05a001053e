// The real binary decodes what it encoded: same bytes, name and day (at local
// midnight), also from the texts users pass on.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "support/decode_binary.h"
#include "support/decode_wrap.h"
#include "support/test_util.h"

namespace qv27::test_support {
namespace {

TEST(DecodeBinary, RoundTripsOverLayoutsDelimitersAndDates) {
  struct Case {
    const char* name;
    size_t size;
    // Arguments in command-line order: two layout numbers, then the delimiter choice. An empty
    // list leaves the program's defaults.
    Names layout;
    // The header's two-digit year is read back as 1980 to 2079, so the cases touch both ends of
    // that range and the leap day of 2000.
    int year, month, day;
  } cases[] = {
      {"HELLO.TXT", 5, {}, 1993, 12, 21},
      {"MYFILE.ZIP", 10000, {}, 2004, 3, 5},
      {"BIG.BIN", 999999, {"100", "200", "AD9"}, 2079, 12, 31},
      {"SMALL.DAT", 40095, {"60", "10", "AD3"}, 1980, 1, 1},
      {"ODD", 4807, {"72", "90", "AD1"}, 1999, 7, 4},
      {"LEAP.2K", 12345, {"84", "33"}, 2000, 2, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Encoded e = EncodeWithBinary(c.name, c.size, c.layout, c.year, c.month, c.day, 42);
    // Only the date travels in the header, as 211293 for the first case, so the time of day is
    // lost.
    ExpectBinaryDecodes(e.xx, c.name, e, LocalMidnight(c.year, c.month, c.day));
  }
}

TEST(DecodeBinary, TextsAsUsersMeetThem) {
  const Encoded e = EncodeWithBinary("MAIL.BIN", 30000, {"76", "60"}, 2011, 11, 11, 7);
  const time_t midnight = LocalMidnight(2011, 11, 11);
  BlockText b = SplitBlocks(e.xx);
  ASSERT_EQ(b.blocks.size(), 9u);
  BlockText mixed = b;
  Shuffle(mixed.blocks, 3);
  // The label counts places after the shuffle, not block numbers, so the order must come from the
  // blocks' own headers. The middle one of the nine gets a far longer gap behind it.
  for (size_t i = 0; i < mixed.blocks.size(); ++i) {
    mixed.blocks[i] = "part " + std::to_string(i) + ": " + Recut(mixed.blocks[i], 36) +
                      ForeignText(i == 4 ? 30000 : 500, static_cast<uint32_t>(i));
  }
  // The last form stacks the changes, with quoting applied last so that it covers mail headers and
  // signature too.
  const std::string forms[] = {
      MailHeaders() + e.xx + Signature(),
      Quoted(e.xx),
      ToLf(e.xx),
      ForeignText(21000, 1) + mixed.Joined(),
      Quoted(ToLf(MailHeaders() + mixed.Joined() + Signature())),
  };
  for (const std::string& text : forms) ExpectBinaryDecodes(text, "MAIL.BIN", e, midnight);
}

TEST(DecodeBinary, WidestLayoutQuotedInsideMail) {
  // This size fills the header's six-digit size field.
  const Encoded e = EncodeWithBinary("WIDE.BIN", 999999, {"100", "200"}, 1995, 5, 15, 8);
  ExpectBinaryDecodes(Quoted(MailHeaders() + e.xx + Signature()), "WIDE.BIN", e,
                      LocalMidnight(1995, 5, 15));
}

}  // namespace
}  // namespace qv27::test_support
