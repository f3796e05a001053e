// The inputs of a decode: the text word and every word after it, each a file, a folder
// or standard input ("-"), read one after another as one text. A folder is listed once,
// before anything is read: a Maildir (it holds the folders cur and new) gives the files
// of cur, then of new, each by name; a folder whose files are all named by decimal
// numbers (MH) gives them in number order; any other folder its files by name. Names
// that start with a dot (the run's own temporary files among them), entries that are no
// regular file (links to one are followed) and subfolders are passed over. Each file
// after the first starts on a line of its own: the text holds one LF before it, and
// the mail decoder starts afresh there (see NextInputStart). A file that cannot be
// opened or read is named on standard error once and reads as 0 from there on.
#ifndef QV27_TEXT_INPUTS_H_
#define QV27_TEXT_INPUTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv27 {

struct Inputs;  // the inputs' part of the text layer's state

// The most files one decode reads, and what the table of them holds for each besides
// its name (whose bytes and one more it holds too).
inline constexpr size_t kMaxInputs = 1000000;
inline constexpr size_t kInputEntryBytes = 24;

// Opens the decode's inputs from the platform's words: word 2 as OpenInputFile opens it
// (error 1 when it names nothing, a folder listed), each later word read after the
// ones before when it names a file or folder, else passed over with one line on
// standard error. On Windows, whose shell leaves them to the program, '*' and '?' in the
// last part of a word are matched against its folder's entries, which stand in its
// place in name order (dot-names left out). Sets XxFileSize, the text's size; a text
// with no byte is error 2.
void OpenInputs(Inputs& inputs);

// Whether name matches the pattern of a Windows command line: '*' any run of
// characters, '?' any one, letters of either case alike.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// How many files the text is read from (the words' files and the folders' messages).
size_t InputCount(const Inputs& inputs);

// Called as the text is opened: true when it is the one OpenInputs opened and it is
// read through these calls (a folder, or more than one file); a text of one file, or
// one opened by other means since (a test's), is read from SourceFile as it stands.
bool ClaimInputs(Inputs& inputs);
// What the last ClaimInputs found.
bool InputsClaimed(const Inputs& inputs);

// count bytes of the inputs' text from offset on into `into`, offset + count at most
// the text's size.
void ReadInputs(Inputs& inputs, int64_t offset, uint8_t* into, size_t count);

// The offset after `offset` where the next file's text starts (the LF before it); a
// value past the text's end when none does.
int64_t NextInputStart(const Inputs& inputs, int64_t offset);

// The name of the file whose text holds offset, as messages show it.
std::string InputNameAt(const Inputs& inputs, int64_t offset);

}  // namespace qv27

#endif  // QV27_TEXT_INPUTS_H_
