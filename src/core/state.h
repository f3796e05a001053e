// The program's whole state: one struct, one instance, built anew in place by
// ResetState; and the sizes of its buffers, each checked against its worst case.
#ifndef QV27_CORE_STATE_H_
#define QV27_CORE_STATE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "format/record.h"
#include "format/tables.h"
#include "platform/dos_date.h"
#include "platform/platform.h"

namespace qv27 {

// The plain bytes of one encoding chunk or one decoding pass: 15 KiB.
inline constexpr uint16_t kRawBufferSize = 15360;
// The XX text of one chunk or pass: a full raw buffer's text with its line ends and
// block frames, and room to spare (the encoder's worst chunk is checked beside its
// budget, in encoder/encode.h).
inline constexpr uint16_t kTextBufferSize = 24800;
// The most XX text one scan window holds: any whole block the encoder writes.
inline constexpr uint16_t kWindowLimit = 20400;

// The text of a whole block of the layout: header, data lines with their line ends,
// end marker.
constexpr int32_t BlockTextLength(int32_t columns, int32_t rows) {
  return kHeaderLength + (rows - 1) * (columns + 2) + kEndMarkerLength;
}
// The largest block text and the most bytes one block carries, over every layout.
inline constexpr int32_t kLargestBlockText = BlockTextLength(kMaxColumns, kMaxRows);
inline constexpr int32_t kLargestBlockBytes = kLargestBlockChars / kGroupChars * kGroupBytes;
static_assert(kLargestBlockText <= kWindowLimit, "a scan window holds any whole block");
static_assert(kWindowLimit <= kTextBufferSize, "a scan window is loaded into TextBuffer");
static_assert(kLargestBlockBytes <= kRawBufferSize, "a decoding pass holds any one block");

// The output and the flags the clean-up reads of it. A file joined from parts keeps
// them through the decodes of its parts.
struct OutputState {
  std::string OutputName;
  FileHandle OutputFile = kNoFile;
  bool OutputOpen = false;
  uint16_t OutputAttr = 0;  // the existing output's, read and never changed
  // Decode: the output replaces an existing file (which hands on its bits), and the
  // record whose time and bits a new output takes.
  bool OutputReplaces = false;
  std::optional<FileRecord> OutputRecord;
  // Decode: the name from the headers (or the parts' alias) under which a record
  // was taken; the line about the record's time names the file by it.
  std::string OutputAlias;
  // The output is written to TempName and moved onto OutputName only when the
  // pass has written all of it.
  std::string TempName;
  bool TempPending = false;  // TempName exists on disk and is ours to remove
};

// What the encode or the decode of one file (or one part) works out and counts: its
// outcome, its date, its sizes and counters.
struct FileProgress {
  bool CrcFailed = false;
  bool OutputComplete = false;

  // Dates.
  uint32_t FileStamp = 0;
  bool FileStampWorkedOut = false;
  DateParts DateRecord;
  std::array<char, 6> DateText{};

  // Sizes and counters.
  int32_t DataSize = 0;
  int32_t BytesDone = 0;
  uint16_t BlockNumber = 0;
  uint16_t BlockTotal = 0;
  uint16_t BlockChars = 0;
  uint16_t BlockBytes = 0;
  uint16_t RawPos = 0;
};

// What every job shares: the settings, the input and the output with their flags, the
// file's progress, the two buffers and the console. Each job's own state is declared
// in its folder and handed in by the driver.
struct ProgramState : OutputState, FileProgress {
  // Settings.
  bool EncodeMode = false;
  uint16_t ColumnCount = kDefaultColumns;
  uint16_t RowCount = kDefaultRows;
  char Delimiter = '*';
  // Encode: the recovery blocks written after the data blocks (the R1 to R9 word).
  uint16_t RecoveryCount = 0;
  // Encode: the row word was given (a file in parts otherwise takes the rows whose
  // blocks carry the most).
  bool RowsGiven = false;
  std::string SourceName;
  // The input word: its whole name without the directory part, as typed; the
  // directory part as typed; and the name under which the input was found, which
  // differs from SourceName when the input is carried under a short alias.
  std::string SourceWord;
  std::string SourceDirectory;
  std::string SourceEntry;
  // The input's own name as its directory holds it: always in an encode, and in a
  // decode when the name field carries it under an alias; empty otherwise.
  std::string SourceOwnName;
  // Decode mode's "-": the text comes from standard input, copied to InputTempName
  // when it is no regular file.
  bool InputFromStdin = false;
  std::string InputTempName;
  bool InputTempPending = false;  // InputTempName exists on disk and is ours to remove
  // A write to standard output failed: the run goes on without it.
  bool ConsoleLost = false;
  // Standard output's last text did not end its line (a progress text).
  bool ConsoleLineOpen = false;
  // The text holds several files: an error or the clean-up ends the file being
  // decoded, not the run, and the input stays open for the next.
  bool SeveralFiles = false;

  // The input and the flags the clean-up reads.
  FileHandle SourceFile = kNoFile;
  bool SourceOpen = false;
  uint16_t SourceAttr = 0;
  // The text's size: the file's, and the split messages put together behind it. File
  // offsets are 64-bit so that texts past 2 GiB are read safely.
  int64_t XxFileSize = 0;

  // Buffers.
  std::array<uint8_t, kRawBufferSize> RawBuffer{};
  std::array<uint8_t, kTextBufferSize> TextBuffer{};
  uint16_t ChunkLength = 0;

  // Format texts that the command line rewrites.
  FormatTexts Texts;
};

extern ProgramState State;

// Gives every item its start value.
void ResetState();

// The next file of the text: its output and its progress start from fresh values (the
// decoder's own part of the file is its own).
void ResetFileState();
// The next part of a file joined from parts: its progress afresh, the output kept.
void ResetFileProgress();

// The platform every routine of the core goes through.
Platform& Os();
void UsePlatform(Platform* platform);

}  // namespace qv27

#endif  // QV27_CORE_STATE_H_
