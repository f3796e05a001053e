// The command line: QV27 [E,D] <filename> <columns> <rows> [AD1..AD9], with the
// AD and R words anywhere after the file word in an encode.
#ifndef QV27_SHELL_COMMAND_LINE_H_
#define QV27_SHELL_COMMAND_LINE_H_

#include <string>
#include <string_view>

namespace qv27 {

// Fills the settings from the platform's words and, in encode mode, writes the
// delimiter and layout into the header template, identifier and end marker.
void ParseCommandLine();

// Exit code of a command line that cannot be used: the usage error of sysexits, apart
// from every numbered error.
inline constexpr int kExitBadCommandLine = 64;

// Prints the usage screen, writes "qv27: " and why to standard error and ends the run
// with kExitBadCommandLine: the command line cannot be used.
[[noreturn]] void ShowUsage(std::string_view why);

// The usage screen's bytes.
std::string_view UsageText();

// What -h and --help print after the usage screen: what this build adds to it.
std::string_view HelpText();

// What --version prints: "qv27 " and the build's version.
std::string VersionText();

}  // namespace qv27

#endif  // QV27_SHELL_COMMAND_LINE_H_
