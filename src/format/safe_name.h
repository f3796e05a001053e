// The one rule for names that come from the text: which of them may name a file, and
// how any name is shown on the console and on standard error.
#ifndef QV27_FORMAT_SAFE_NAME_H_
#define QV27_FORMAT_SAFE_NAME_H_

#include <string>
#include <string_view>

namespace qv27 {

// True when name may become the output's name on any system, one visible entry of the
// current directory that looks like no other: valid UTF-8 (shortest forms); none of the
// characters that kRefusedInNames (safe_name.cc) refuses, anywhere or at either end
// (controls, unassigned and private-use code points, line and paragraph separators,
// bidirectional controls, invisible characters, spaces at the ends, '/', '\' and their
// look-alikes); not "." or "..", not starting with '.'; 1 to 255 bytes. The platform
// refuses further names (devices on Windows) when the output is opened.
bool IsSafeName(std::string_view name);

// Why IsSafeName refuses name, as a message goes on ("starts with a dot (a hidden
// file)"); empty when it does not.
std::string_view NameFault(std::string_view name);

// name as every message shows it: each character that IsSafeName refuses where it stands
// is escaped as \xHH (a byte below 0x80, or one that is not UTF-8) or \uHHHH and
// \UHHHHHHHH (a code point), so that nothing of it acts on a terminal or hides; '/' and
// '\' stay, as they separate a path's names. A name without such a character is
// returned unchanged.
std::string ShownName(std::string_view name);

// A word from outside that names no file (a command-line word, a message id, a
// variable's value) as every message shows it: escaped as ShownName escapes a name,
// but for the blanks and joiners a name may not hold only at its ends.
std::string ShownWord(std::string_view word);

}  // namespace qv27

#endif  // QV27_FORMAT_SAFE_NAME_H_
