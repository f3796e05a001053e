/*
 * Reads numbers from text, writes numbers and moments as text, and makes small string edits.
 * TextToLong strips blanks and one sign, then passes the rest to one of two digit readers; these
 * return nothing unless the whole text is digits in range, which TextToLong reports as
 * kNotANumber. The functions share no state and need no order of calls. LeafName returns a view
 * into the caller's characters, while the other text results are new strings.
 */
#include "base/text.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace qv27 {

namespace {

// Up to eight significant hex digits and nothing else, as 32 bits; none when the
// digits are missing, too many or not hex.
std::optional<uint32_t> ReadHexDigits(std::string_view digits) {
  // 32 bits hold eight hex digits; leading zeros do not count.
  constexpr int kMostHexDigits = 8;
  if (digits.empty()) return std::nullopt;
  uint32_t magnitude = 0;
  int significant = 0;
  for (char c : digits) {
    const int d = HexDigitValue(c);
    if (d < 0) return std::nullopt;
    // Counting starts at the first nonzero digit, so "000000001" has one significant digit, while
    // "100000000" has nine and is refused before the shift could drop its top bits.
    if (magnitude != 0 || d != 0) ++significant;
    if (significant > kMostHexDigits) return std::nullopt;
    magnitude = (magnitude << 4) | static_cast<uint32_t>(d);
  }
  return magnitude;
}

// Decimal digits and nothing else, at most the largest long; none otherwise.
std::optional<uint32_t> ReadDecimalDigits(std::string_view digits) {
  constexpr uint64_t kLargestLong = INT32_MAX;
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so the next multiplication by ten cannot overflow 64 bits, however
    // long the text is.
    if (value > kLargestLong) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

int32_t TextToLong(const char* chars, uint8_t count) {
  std::string_view text(chars, count);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return kNotANumber;
  const std::optional<uint32_t> magnitude =
      text.front() == '$' ? ReadHexDigits(text.substr(1)) : ReadDecimalDigits(text);
  if (!magnitude) return kNotANumber;
  // A hex text's 32 bits are the long's bits; the sign negates them.
  return static_cast<int32_t>(negative ? 0U - *magnitude : *magnitude);
}

std::string LongToText(int32_t value, uint8_t width) {
  if (width > 12) width = 12;
  std::string digits = std::to_string(value);
  // The test also keeps the unsigned subtraction from wrapping when the digits are wider than the
  // field.
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string UtcText(int64_t seconds) {
  constexpr int64_t kDay = 86400;
  int64_t days = seconds / kDay;
  int64_t in_day = seconds % kDay;
  // Division truncates toward zero: -1 gives day 0 and second -1, corrected here to day -1 and
  // second 86399.
  if (in_day < 0) {
    in_day += kDay;
    --days;
  }
  // Days since 1 March of year 0 in eras of 400 years (146,097 days).
  const int64_t shifted = days + 719468;
  // Subtracting 146096 first makes negative days round down, so of_era stays within 0 to 146096.
  const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const int64_t of_era = shifted - era * 146097;
  // Leap days are taken out before dividing by 365. For 1970-01-01, of_era is 135080, the year of
  // the era 369 and the day of the year, counted from 1 March, 306.
  const int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const int64_t day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  // January and February belong to the year that began the March before, hence the added 1: 369 +
  // 1600 + 1 = 1970.
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  const auto two = [](int64_t n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  std::string year_text = std::to_string(year < 0 ? -year : year);
  if (year_text.size() < 4) year_text.insert(0, 4 - year_text.size(), '0');
  return (year < 0 ? "-" : "") + year_text + "-" + two(month) + "-" + two(day) + " " +
         two(in_day / 3600) + ":" + two(in_day / 60 % 60) + ":" + two(in_day % 60) + " UTC";
}

std::string ReplaceChar(std::string_view text, char old_char, char new_char) {
  std::string out(text);
  if (old_char == new_char) return out;
  for (char& c : out) {
    if (c == old_char) c = new_char;
  }
  return out;
}

std::string_view LeafName(std::string_view name) {
  size_t cut = name.find_last_of("/\\:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

}  // namespace qv27
