// Opening the input in either mode: the input word looked up in the current
// directory, a name that is no DOS name carried under its short alias, the file opened
// for reading and its size.
#ifndef QV27_CORE_INPUT_H_
#define QV27_CORE_INPUT_H_

#include <cstdint>

namespace qv27 {

// Opens SourceFile and returns its size; in decode mode the size is also XxFileSize.
// A missing, unreadable or empty input ends the run with its numbered error.
int64_t OpenInputFile();

}  // namespace qv27

#endif  // QV27_CORE_INPUT_H_
