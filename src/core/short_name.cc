#include "core/short_name.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"

namespace qv27 {
namespace {

constexpr std::string_view kDosMarks = "!#$%&'()-@^_`{}~";

bool IsDosChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && kDosMarks.find(c) != std::string_view::npos);
}

bool AllDosChars(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDosChar); }

// A name cleaned for its alias: the base and the first 3 characters of the extension.
struct AliasParts {
  std::string base;
  std::string extension;
};

AliasParts PartsOf(std::string_view name) {
  const std::string upper = UpperText(name);
  const size_t last_dot = upper.rfind('.');
  AliasParts parts;
  for (size_t i = 0; i < upper.size(); ++i) {
    const char c = upper[i];
    if (c == ' ' || c == '.') continue;
    const char kept = IsDosChar(c) ? c : '_';
    (last_dot != std::string::npos && i > last_dot ? parts.extension : parts.base) += kept;
  }
  if (parts.extension.size() > 3) parts.extension.resize(3);
  if (!parts.base.empty() && parts.base[0] == '-') parts.base[0] = '_';
  return parts;
}

std::string AliasWith(const AliasParts& parts, unsigned n) {
  const std::string digits = std::to_string(n);
  const size_t kept = digits.size() < 7 ? 7 - digits.size() : 0;
  std::string alias = parts.base.substr(0, kept) + "~" + digits;
  if (!parts.extension.empty()) alias += "." + parts.extension;
  return alias;
}

// Hands out aliases in turn. Names whose aliases agree for every n (the same first 6
// base characters and the same extension) get rising numbers, so the search for each
// starts after the number its forerunner got.
class AliasBook {
 public:
  void Take(const std::string& name) { taken_.insert(UpperText(name)); }

  std::string Assign(const AliasParts& parts) {
    unsigned& last = last_number_[parts.base.substr(0, 6) + "." + parts.extension];
    for (unsigned n = last + 1;; ++n) {
      std::string alias = AliasWith(parts, n);
      if (taken_.insert(alias).second) {
        last = n;
        return alias;
      }
    }
  }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, unsigned> last_number_;
};

bool StartsWithDash(std::string_view name) { return !name.empty() && name[0] == '-'; }

// A DOS name that begins with "-", upper-cased with that character as "_".
std::string Underscored(std::string_view name) {
  std::string upper = UpperText(name);
  upper[0] = '_';
  return upper;
}

}  // namespace

bool IsDosName(std::string_view name) {
  const std::string upper = UpperText(name);
  const size_t dot = upper.find('.');
  const std::string_view base = std::string_view(upper).substr(0, dot);
  if (base.empty() || base.size() > 8 || !AllDosChars(base)) return false;
  if (dot == std::string::npos) return true;
  const std::string_view extension = std::string_view(upper).substr(dot + 1);
  return !extension.empty() && extension.size() <= 3 && AllDosChars(extension);
}

bool FieldCarries(std::string_view name) { return IsDosName(name) && !StartsWithDash(name); }

std::string ShortAlias(std::string_view name, const std::vector<std::string>& others) {
  std::unordered_set<std::string> entries;
  for (const std::string& other : others) entries.insert(UpperText(other));
  // A dashed DOS name keeps its "_" form unless an entry has it.
  auto keeps_underscored = [&entries](std::string_view dashed) {
    return StartsWithDash(dashed) && IsDosName(dashed) && entries.count(Underscored(dashed)) == 0;
  };
  if (keeps_underscored(name)) return Underscored(name);

  AliasBook book;
  std::vector<std::string_view> earlier;
  for (const std::string& other : others) {
    book.Take(other);
    if (keeps_underscored(other)) {
      book.Take(Underscored(other));
    } else if (std::string_view(other) < name && !FieldCarries(other)) {
      earlier.push_back(other);
    }
  }
  std::sort(earlier.begin(), earlier.end());
  for (std::string_view other : earlier) book.Assign(PartsOf(other));
  return book.Assign(PartsOf(name));
}

}  // namespace qv27
