// Opening the output in either mode: the read-only attribute, the existence
// test, the overwrite prompt and the temporary file the output is written to.
#ifndef QV27_CORE_OUTPUT_H_
#define QV27_CORE_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/record.h"

namespace qv27 {

// Opens a temporary file for OutputName in the current directory, asking first
// when a file of that name exists. A refusal or failure ends the run.
void OpenOutputFile();

// The checks and the question of OpenOutputFile without the temporary file: a
// read-only output of another user, an output that is the input itself, an existing
// output that the answer keeps. A refusal or failure ends the run.
void ConfirmOutputName();
// The test, given by whoever lists a decode's inputs, whether an output's name leads to
// one of them besides the first; RefuseUnusableOutput refuses such an output. The test
// is called with the context given with it (the inputs it looks at).
using LeadsToInput = bool (*)(const void* context, const std::string& name);
void SetOtherInputTest(LeadsToInput test, const void* context);

// The refusals of ConfirmOutputName alone; true when an output of that name exists.
bool RefuseUnusableOutput();
// The question of ConfirmOutputName alone, for an output that exists and passed the
// refusals: an answer other than Y ends the run.
void AskToOverwrite();
// The temporary file for OutputName, whose name was confirmed.
void CreateTempOutput();
// Decode, before the output is opened, with OutputName the name from the headers:
// the output takes the record's name when it is safe and the platform accepts it
// (else it keeps OutputName, and standard error says so; error 7 when OutputName does
// not pass the safe-name rule either), and once complete the record's time and, unless
// it replaces an existing file, its permission bits.
void UseRecordForOutput(const FileRecord& record);

// The open output written, moved to place and flushed: a failure ends the run naming
// the output.
void WriteOutput(const void* data, size_t count);
void SeekOutput(int64_t place);
void FlushOutput();

// OutputName from SourceName: up to its first dot and "XX", else its first 8
// characters and ".XX".
void BuildOutputName();

}  // namespace qv27

#endif  // QV27_CORE_OUTPUT_H_
