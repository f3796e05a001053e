// Searches, conversions and text edits in the forms the command line and the
// headers need. Positions are 1-based; 0 means not found.
#ifndef QV27_SHELL_TEXT_H_
#define QV27_SHELL_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv27 {

// The value TextToLong gives for characters that are not a number.
inline constexpr int32_t kNotANumber = -1111111111;

// Position of the first byte equal to value among the first count bytes.
uint16_t ScanByte(const void* run, uint16_t count, uint8_t value);
// Position of the first occurrence of pattern lying wholly in the first length bytes;
// every start is tried in order, comparing byte for byte.
uint16_t FindText(const void* run, uint16_t length, std::string_view pattern);
// The same answer as FindText for runs of any length, found with a fast search.
size_t FindTextFast(const void* run, size_t length, std::string_view pattern);
// The same again for a pattern whose first byte is common (a line end, say), where a
// search for that byte alone would stop every few dozen bytes: both its first and
// last bytes are looked for at once from the start.
size_t FindPairedText(const void* run, size_t length, std::string_view pattern);
// Blanks, an optional sign, then decimal digits or '$' and hex digits, and nothing else.
int32_t TextToLong(const char* chars, uint8_t count);
// Decimal digits of value right-aligned by blanks in a field of width (at most 12).
std::string LongToText(int32_t value, uint8_t width);
// Upper-cases 'a' to 'z' only.
std::string UpperText(std::string_view text);
std::string ReplaceChar(std::string_view text, char old_char, char new_char);
// The width of a block number on the progress line: "   7", "  42".
inline constexpr uint8_t kProgressWidth = 4;

// Drops everything up to and including the last '/', '\' or ':' of name.
std::string_view LeafName(std::string_view name);

// Writes text to standard output. After a failed write, named once on standard error,
// nothing more is written there and the run goes on.
void WriteText(std::string_view text);

// True when a key is waiting (typed ahead) at the keyboard.
bool KeyWaiting();
// One key without echo; -1 when the input has ended.
int ReadKeyRaw();
// Drops typed-ahead keys, then waits for Y or N in either case. The end of the
// input counts as N, so a script can never overwrite by default.
bool AskYesNo();

}  // namespace qv27

#endif  // QV27_SHELL_TEXT_H_
