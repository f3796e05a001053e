// DOS names, and the short aliases under which the program carries any other name.
#ifndef QV27_CORE_SHORT_NAME_H_
#define QV27_CORE_SHORT_NAME_H_

#include <string>
#include <string_view>
#include <vector>

namespace qv27 {

// True when name, once upper-cased, is a base of 1 to 8 characters, optionally a dot
// and 1 to 3 more, each a letter, a digit or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool IsDosName(std::string_view name);

// The short alias of name, which is no DOS name, in a directory whose other entries
// are others: upper case, blanks and all dots but the last dropped, every other
// character outside the DOS set "_"; the base cut to 6 characters (5 when n has two
// digits), "~", n and "." with the first 3 characters of the extension, if any. n is
// the smallest from 1 that no other entry has as its name or alias, ignoring case,
// the other names that are no DOS names having taken theirs first in byte order.
std::string ShortAlias(std::string_view name, const std::vector<std::string>& others);

}  // namespace qv27

#endif  // QV27_CORE_SHORT_NAME_H_
