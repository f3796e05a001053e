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

// True when the header's name field carries name as it stands: a DOS name whose first
// character is no "-", which the field's "-" fill would take for its own.
bool FieldCarries(std::string_view name);

// The short alias of name, which the name field cannot carry, in a directory whose
// other entries are others. A DOS name that begins with "-" is carried with that
// character as "_", upper-cased, unless another entry has that name ignoring case.
// Any other name (and such a one) gets upper case, blanks and all dots but the last
// dropped, every other character outside the DOS set "_", a "-" that starts the base
// "_"; the base cut to 6 characters (5 when n has two digits), "~", n and "." with the
// first 3 characters of the extension, if any. n is the smallest from 1 that no other
// entry has as its name or alias, ignoring case, the other names that take such an
// alias having taken theirs first in byte order.
std::string ShortAlias(std::string_view name, const std::vector<std::string>& others);

}  // namespace qv27

#endif  // QV27_CORE_SHORT_NAME_H_
