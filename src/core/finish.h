// Numbered errors, the clean-up that ends every run, and the stop for failed
// input/output steps.
#ifndef QV27_CORE_FINISH_H_
#define QV27_CORE_FINISH_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace qv27 {

// Exit codes of the clean-up itself.
inline constexpr int kExitDateFailed = 20;
inline constexpr int kExitFileErased = 21;
// Exit codes of an input/output step that failed where no numbered error applies.
inline constexpr int kExitReadFailed = 100;
inline constexpr int kExitWriteFailed = 101;
inline constexpr int kExitOtherIoFailed = 102;

// The numbered errors; each number is also the run's exit code.
enum class ErrorCode : uint8_t {
  kStopped = 0,  // the decoder's orderly stop after a refused overwrite; no message
  kFileNotFound = 1,
  kEmptyFile = 2,
  kAttributeFailed = 3,
  kInputUnreadable = 4,
  kBlocksTooSmall = 5,
  kNoSpaceToEncode = 6,
  kCreationFailed = 7,
  kOverwritesInput = 8,
  kHeaderNotFound = 9,
  kBadHeader = 10,
  kSizesDiffer = 11,
  kDatesDiffer = 12,
  kLayoutsDiffer = 13,
  kNamesDiffer = 14,
  kNoSpaceToDecode = 15,
  kOverwritesBlockFile = 16,
  kBadDate = 17,
  kCrcFailure = 18,
  kNumberAboveTotal = 19,
  kTotalsDiffer = 22,       // no message: the set checks have written their report
  kBlocksMisnumbered = 23,  // no message: the set checks have written their report
  kFileTooLarge = 24,
};

// The message of error n, empty for numbers that have none.
std::string_view ErrorMessage(ErrorCode n);

// Writes error n's message followed by value (the name or block number it names,
// shown as ShownName shows names), runs FinishFiles and ends the run with exit code
// n. When standard output is no terminal, the message line also goes to standard
// error, as one line; for a number without a message (22, 23) value is the line's
// reason there. A hint's console line follows the message line on standard output;
// its mirror, then its line, follow the reason on standard error (the line always,
// the mirror when standard output is no terminal).
struct ErrorHint {
  std::string_view line{};
  // The line is the error's own reason: standard error gets it in place of the mirror.
  bool replaces_mirror = false;
  std::string_view console{};
  // A console line of the report (written here as console, or before): mirrored to
  // standard error after the reason, as the message line is.
  std::string_view mirror{};
};
[[noreturn]] void ReportError(ErrorCode n, std::string_view value = {}, ErrorHint hint = {});
[[noreturn]] void ReportError(ErrorCode n, uint32_t number);
// Error 10 at the end of a fixed table: the console line of error 10 (the block shown
// as for a header the scan cannot take) and, on standard error, the limit and its
// value: "qv27: more than 999 files in the text" for ReportLimit(999, "files in the text").
[[noreturn]] void ReportLimit(uint64_t most, std::string_view what);
// A message line of the console, also written to standard error when standard output
// is no terminal (a log, a pipe), where a script or the one who runs it sees it; its
// leading blanks are left out there, and a blank line is not written.
void MirrorToError(std::string_view line);

// Error 23 for a file joined from parts when some are missing, after the report that
// names them: its summary on standard error says so, not that blocks are.
[[noreturn]] void ReportPartsMissing();

// The input being read when a decode reads several and it is not the first: one open
// at a time, closed by the clean-up with the first.
struct OtherInput {
  int file = -1;  // a FileHandle
  bool open = false;
  std::string name;  // as a failure's report names it
};
OtherInput& OtherInputFile();

// Closes both files, moves a complete output into place (or drops it) and ends the
// last line. Ends the run itself with 20 or 21.
void FinishFiles();
// The output's part of FinishFiles: a complete output moved into place, any other
// dropped. The input stays open.
void FinishOutput();

// A failed input/output step: one line to standard error naming the step, the
// file (as ShownName shows it) and the reason, the temporary output removed, then
// exit 100 (read), 101 (write) or 102 (anything else).
enum class IoStep { kRead, kWrite, kSeek, kSize, kClose, kDate, kMode, kRename, kCheck, kDelete };
[[noreturn]] void StopOnIoFailure(IoStep step, const std::string& file);

// Ends the run with code after a normal end or an abort; never returns. While
// SeveralFiles is set it ends only the file being decoded: FileEnded carries the
// code to the loop over the files.
[[noreturn]] void EndProgram(int code);
struct FileEnded {
  int code;
};

}  // namespace qv27

#endif  // QV27_CORE_FINISH_H_
