#include "core/state.h"

#include <memory>

namespace qv27 {

ProgramState State;

namespace {
Platform* current_platform = nullptr;
}  // namespace

// Built again in place: assigning a fresh state would first build all 44 KB of it on
// the stack and then copy it over, touching every page twice.
void ResetState() {
  std::destroy_at(&State);
  std::construct_at(&State);
}

void ResetFileState() {
  ProgramState& s = State;
  s.OutputName.clear();
  s.OutputFile = kNoFile;
  s.OutputOpen = false;
  s.OutputAttr = 0;
  s.OutputReplaces = false;
  s.OutputRecord.reset();
  s.OutputAlias.clear();
  s.CrcFailed = false;
  s.TempName.clear();
  s.TempPending = false;
  s.OutputComplete = false;
  s.RebuildNeeded = false;
  s.KnownCrc.reset();
  s.OutputCrc = 0;
  s.OutputBase = 0;
  s.OutputJoined = false;
  s.SizeMismatchBlock = s.DateMismatchBlock = s.LayoutMismatchBlock = s.NameMismatchBlock = 0;
  s.FileStamp = 0;
  s.FileStampWorkedOut = false;
  s.DateRecord = DateParts{};
  s.DateText = {};
  s.DataSize = 0;
  s.BytesDone = 0;
  s.BlockNumber = s.BlockTotal = 0;
  s.HeadersFound = 0;
  s.BlockChars = s.BlockBytes = 0;
  s.RawPos = s.ScanPos = 0;
  s.HeaderFileSize = 0;
  s.HeaderName = {};
  s.HeaderChars = 0;
  s.FirstDateText = {};
  s.FirstHeaderName = {};
  s.LargestTotal = 0;
  s.HeaderCrc = {};
  s.HeaderOffset = {};
  s.EncodedLength = {};
  s.CopyCount = {};
  s.TotalCount = {};
  s.SurplusCopies = 0;
  s.TotalFaults = 0;
  s.PhysicalOrder = {};
  s.LoadLength = {};
  s.TextReach = {};
  s.WindowStart = {};
  s.BlocksLoaded = 0;
  s.PassBytes = 0;
}

Platform& Os() { return *current_platform; }

void UsePlatform(Platform* platform) { current_platform = platform; }

}  // namespace qv27
