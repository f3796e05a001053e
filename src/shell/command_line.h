// The command line: QV27 [E,D] <filename> <columns> <rows> [AD1..AD9].
#ifndef QV27_SHELL_COMMAND_LINE_H_
#define QV27_SHELL_COMMAND_LINE_H_

#include <string>
#include <string_view>

namespace qv27 {

// Fills the settings from the platform's words and, in encode mode, writes the
// delimiter and layout into the header template, identifier and end marker.
void ParseCommandLine();

// Exit code of a command line that cannot be used.
inline constexpr int kExitBadCommandLine = 2;

// Prints the usage screen and ends the run with exit code 2: the command line cannot
// be used.
[[noreturn]] void ShowUsage();

// The usage screen's bytes.
std::string_view UsageText();

// What -h and --help print after the usage screen: what this build adds to it.
std::string_view HelpText();

// What --version prints: "qv27 " and the build's version.
std::string VersionText();

}  // namespace qv27

#endif  // QV27_SHELL_COMMAND_LINE_H_
