/*
 * Puts the row count and the input's date into the header template shared through State, and picks
 * the name under which the input's record is made.
 */
#include "encoder/file_fields.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/finish.h"
#include "core/input.h"
#include "core/state.h"
#include "format/block.h"
#include "format/tables.h"
#include "platform/dos_date.h"

namespace qv27 {

void SetRowField(uint16_t rows) {
  const std::string_view cell = CountText(rows);
  // Overwrites characters in place, so the template keeps its length.
  std::copy(cell.begin(), cell.end(), State.Texts.HeaderTemplate.begin() + kRowField);
}

void TakeInputDate() {
  if (!Os().GetStamp(State.SourceFile, &State.FileStamp)) {
    StopOnIoFailure(IoStep::kDate, State.SourceName);
  }
  State.DateRecord = UnpackStamp(State.FileStamp);
  State.DateText = DateTextOf(State.DateRecord);
  SetDateField(State.Texts.HeaderTemplate, State.DateText);
}

FileRecord OwnRecord() {
  constexpr size_t kLongestRecordName = 255;
  const std::string& own = State.SourceOwnName.empty() ? State.SourceEntry : State.SourceOwnName;
  // A name of 255 bytes is kept; one of 256 gives way to State.SourceName.
  return InputRecord(own.size() <= kLongestRecordName ? own : State.SourceName);
}

}  // namespace qv27
