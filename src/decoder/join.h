// Larger files sent in parts: the files of the text whose record says they are a
// part, grouped by the file they belong to (the record's name, whole size, number of
// parts and whole CRC-32), and the joining of each group into that file.
#ifndef QV27_DECODER_JOIN_H_
#define QV27_DECODER_JOIN_H_

#include <cstddef>
#include <optional>
#include <string>

#include "decoder/decoder_state.h"

namespace qv27 {

// After the scan: reads the record of every file of the text that has record blocks
// and groups the parts. A part is used when its offset and size fit the plan that
// most of its group's parts agree on (every part but the last of one size, each at
// its number's place, the last ending at the whole size), once per number.
void PlanJoins(DecoderState& decoder);

// The files in parts that the text holds, and the one that file i of the text is a
// part of, if any.
size_t JoinedCount(const Joins& joins);
std::optional<size_t> JoinedFileOf(const Joins& joins, size_t i);

// The name that joined file j is written under, as every message shows a name (ShownName).
std::string JoinedTitle(const Joins& joins, size_t j);
// The name that file i of the text is written under: its record's, when one is used,
// else the headers' (FileTitle).
std::string OutputTitle(const DecoderState& decoder, size_t i);

// Rebuilds joined file j: the report and error 23 when parts are missing, before
// anything is written or asked; else one output, asked about as any other, with every
// part checked and decoded into it at its offset, then the whole file's CRC-32
// checked (error 21 when it fails). The output is left complete for FinishFiles.
void DecodeJoinedFile(DecoderState& decoder, size_t j);

}  // namespace qv27

#endif  // QV27_DECODER_JOIN_H_
