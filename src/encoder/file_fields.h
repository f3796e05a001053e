// What every block of an encode carries of the input and its layout, set once in the
// header template for the file (or for all of its parts), and the input's own record.
#ifndef QV27_ENCODER_FILE_FIELDS_H_
#define QV27_ENCODER_FILE_FIELDS_H_

#include <cstdint>

#include "format/record.h"

namespace qv27 {

// Writes rows into the header template's row field.
void SetRowField(uint16_t rows);

// The input's time as FileStamp, DateRecord and DateText, and in the header template's
// date field; a failed call ends the run.
void TakeInputDate();

// The input's own name, time and mode: its name as it has it (a name beyond the
// record's 255 bytes, possible on Windows, travels as the alias).
FileRecord OwnRecord();

}  // namespace qv27

#endif  // QV27_ENCODER_FILE_FIELDS_H_
