/*
 * Turns a file record into a complete one-block text and predicts that text's length. The framing
 * step is separate, so a caller with its own header and payload can use it too; it builds the text
 * in the shared TextBuffer and outputs it in one call.
 */
#include "encoder/record_block.h"

#include <algorithm>
#include <vector>

#include "core/finish.h"
#include "core/kernels.h"
#include "core/output.h"
#include "core/state.h"
#include "format/block.h"
#include "format/tables.h"

namespace qv27 {

int32_t RecordTextLength(const FileRecord& record, uint16_t columns) {
  const auto chars = static_cast<int32_t>(EncodeRecord(record).size() / kGroupBytes * kGroupChars);
  // Rounds up, so a short last line still counts its CR LF: 100 characters at 64 columns make 2
  // lines.
  const int32_t lines = (chars + columns - 1) / columns;
  return kHeaderLength + chars + 2 * lines + kEndMarkerLength;
}

void WriteFramedBlock(const HeaderLine& header, const uint8_t* payload, size_t groups) {
  uint8_t* text = State.TextBuffer.data();
  size_t pos = kHeaderLength;
  std::copy(header.begin(), header.end(), text);
  // Whole groups only, so the length computed above matches when the column count is a multiple of
  // kGroupChars. It must be at least kGroupChars, or done would never advance.
  const size_t line_groups = State.ColumnCount / kGroupChars;
  for (size_t done = 0; done < groups;) {
    const size_t line = std::min(line_groups, groups - done);
    EncodeGroups(payload + kGroupBytes * done, line, reinterpret_cast<char*>(text + pos));
    pos += kGroupChars * line;
    text[pos++] = '\r';
    text[pos++] = '\n';
    done += line;
  }
  std::copy(State.Texts.EndMarker.begin(), State.Texts.EndMarker.end(), text + pos);
  WriteOutput(text, pos + kEndMarkerLength);
}

void WriteRecordBlock(const FileRecord& record) {
  const std::vector<uint8_t> payload = EncodeRecord(record);
  HeaderLine header = State.Texts.HeaderTemplate;
  // Offset 0 keeps the template's delimiter.
  std::copy(kRecordTail.begin(), kRecordTail.end(), header.begin() + 1);
  SetCrcField(header, BlockCrc(payload));
  SetNumberField(header, 1);
  SetTotalField(header, 1);
  WriteFramedBlock(header, payload.data(), payload.size() / kGroupBytes);
}

}  // namespace qv27
