/*
 * Recognizes an en or em dash at the very start of a byte range; the first byte selects the form,
 * and only '&' leads on to a comparison with the table of references.
 */
#include "text/typography.h"

#include <cstring>
#include <string_view>

namespace qv27 {
namespace {

struct DashReference {
  std::string_view text;
  size_t hyphens;
};
// The references an HTML writer puts for the two dashes, named and numeric.
constexpr DashReference kDashReferences[] = {
    {"&ndash;", 2},  {"&mdash;", 3},  {"&#8211;", 2},  {"&#8212;", 3},
    {"&#x2013;", 2}, {"&#x2014;", 3}, {"&#X2013;", 2}, {"&#X2014;", 3},
};

}  // namespace

size_t TypographicDash(const uint8_t* text, size_t count, size_t* hyphens) {
  if (count == 0) return 0;
  switch (text[0]) {
    case 0x96:
      *hyphens = 2;
      return 1;
    case 0x97:
      *hyphens = 3;
      return 1;
    case 0xE2:
      // The count is tested first, so a sequence cut short gives 0 without a read past the end.
      if (count >= 3 && text[1] == 0x80 && (text[2] == 0x93 || text[2] == 0x94)) {
        *hyphens = text[2] == 0x93 ? 2 : 3;
        return 3;
      }
      return 0;
    case '&':
      for (const DashReference& r : kDashReferences) {
        // Each entry includes its ';', so "&ndash" alone gives 0.
        if (count >= r.text.size() && std::memcmp(text, r.text.data(), r.text.size()) == 0) {
          *hyphens = r.hyphens;
          return r.text.size();
        }
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace qv27
