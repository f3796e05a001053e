// Damage to a block file on its way, as the recovery harnesses deal it: whole blocks
// lost, lines lost or changed, single characters changed, lost or added, and recovery
// blocks of another version of the file (same name, size, date and layout) or of zeros
// with a valid checksum; then the verdict on what a decode of it left behind.
// The round-trip fuzz target draws the choices from its input, the property test from
// a seeded generator.
#ifndef QV27_TESTS_SUPPORT_BLOCK_DAMAGE_H_
#define QV27_TESTS_SUPPORT_BLOCK_DAMAGE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qv27::test_support {

// Returns a choice in [0, bound) (bound >= 1).
using Chooser = std::function<uint32_t(uint32_t bound)>;

struct DamagedText {
  std::string text;
  std::string description;  // each damage in words, for the failure message
  // Only whole blocks were lost and recovery blocks replaced, the records are whole, and
  // the genuine recovery blocks left are enough: the decode must rebuild the file.
  bool mendable = false;
  // A header line was changed: its blocks may form another file, whose failure does not
  // end this one.
  bool header_changed = false;
  // A record block of the file arrived whole: its checks hold whatever else was lost.
  bool record_whole = false;
  // The first damage dealt to a record block, so that its name and time may be gone.
  bool record_touched = false;
  int lost_data = 0;             // data blocks deleted whole
  int other_version_blocks = 0;  // recovery blocks of the other version dealt
  // The data blocks' checksum fields and their payload size, for the verdict.
  std::vector<uint16_t> block_crcs;
  size_t block_bytes = 0;
};

// Deals up to recovery + 2 damages, each to another block of xx (an XX block file of
// one file, as the encoder wrote it, CR LF ended). foreign gives the XX block file of
// another version of that file, called only when a damage needs it.
DamagedText DamageBlocks(const std::string& xx, int recovery,
                         const std::function<std::string()>& foreign, const Chooser& choose);

// What a decode of damaged left: its exit code, and every file it wrote (name, bytes).
// Empty when every promise holds, else the one broken: a run that exits 0 wrote the
// exact bytes; a run that fails leaves nothing; a mendable text is rebuilt. When no
// record arrived, two outcomes the blocks alone cannot tell from the right one pass: a
// block whose wrong bytes pass the 16-bit checksum its header carries, and the bytes of
// other_version (the version whose recovery blocks were dealt; empty when none was)
// when two of its recovery blocks were, so that one rebuilt and another confirmed; and
// when a header was changed, a size within the file's last group of three bytes.
std::string DecodeVerdict(const DamagedText& damaged, const std::string& original,
                          const std::string& other_version, int exit_code,
                          const std::map<std::string, std::string>& written);

}  // namespace qv27::test_support

#endif  // QV27_TESTS_SUPPORT_BLOCK_DAMAGE_H_
