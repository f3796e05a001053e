// Opening the input in either mode: the input word looked up in the current
// directory, a name that is no DOS name carried under its short alias, the file opened
// for reading and its size.
#ifndef QV27_CORE_INPUT_H_
#define QV27_CORE_INPUT_H_

#include <cstdint>
#include <string>

#include "format/record.h"
#include "platform/platform.h"

namespace qv27 {

// Opens SourceFile and returns its size; in decode mode the size is also XxFileSize.
// A missing, unreadable or empty input (unless empty_allowed) ends the run with its
// numbered error.
int64_t OpenInputFile(bool empty_allowed = false);

// The text on standard input for a decode: a regular file read where it stands (opened
// again by each call), else its copy in a temporary file, made by the first call and
// opened again by the later ones. *open is set once the handle is open, so that the
// clean-up closes it however the run ends.
void OpenStandardInputText(FileHandle* file, bool* open);

// The open input's record under name: its time to the nanosecond and its permission
// bits; a failed query ends the run as a failed date query does.
FileRecord InputRecord(std::string name);

// The CRC-32 of the next size bytes of file (named name in a failure's report), read
// through RawBuffer; a failed read ends the run as every read does.
uint32_t ReadCrc32(FileHandle file, const std::string& name, uint64_t size);
// The same of the open output's first size bytes, read back from its start.
uint32_t OutputCrc32(uint64_t size);

}  // namespace qv27

#endif  // QV27_CORE_INPUT_H_
