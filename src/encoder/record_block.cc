#include "encoder/record_block.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/finish.h"
#include "core/kernels.h"
#include "core/state.h"
#include "format/block.h"
#include "format/tables.h"

namespace qv27 {

int32_t RecordTextLength(const FileRecord& record, uint16_t columns) {
  const auto chars = static_cast<int32_t>(EncodeRecord(record).size() / kGroupBytes * kGroupChars);
  const int32_t lines = (chars + columns - 1) / columns;
  return kHeaderLength + chars + 2 * lines + kEndMarkerLength;
}

void WriteRecordBlock(const FileRecord& record) {
  const std::vector<uint8_t> payload = EncodeRecord(record);
  HeaderLine header = State.Texts.HeaderTemplate;
  std::copy(kRecordTail.begin(), kRecordTail.end(), header.begin() + 1);
  SetCrcField(header, CrcUpdate(0, payload.data(), payload.size()));
  SetNumberField(header, 1);
  SetTotalField(header, 1);
  // The largest record (a 255-byte name, a part's fields) takes 400 characters.
  static std::array<uint8_t, 1024> text;
  size_t pos = kHeaderLength;
  std::copy(header.begin(), header.end(), text.begin());
  const size_t line_groups = State.ColumnCount / kGroupChars;
  const size_t groups = payload.size() / kGroupBytes;
  for (size_t done = 0; done < groups;) {
    const size_t line = std::min(line_groups, groups - done);
    EncodeGroups(payload.data() + kGroupBytes * done, line, reinterpret_cast<char*>(&text[pos]));
    pos += kGroupChars * line;
    text[pos++] = '\r';
    text[pos++] = '\n';
    done += line;
  }
  std::copy(State.Texts.EndMarker.begin(), State.Texts.EndMarker.end(), text.begin() + pos);
  if (!Os().Write(State.OutputFile, text.data(), pos + kEndMarkerLength)) {
    StopOnIoFailure(IoStep::kWrite, State.OutputName);
  }
}

}  // namespace qv27
