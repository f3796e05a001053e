// The decoder's console texts, a three-block fixture and the one table of the block
// files the decoder refuses and of the names it takes from headers, run both by the
// in-memory tests and by the real binary's tests.
#ifndef QV27_TESTS_SUPPORT_DECODE_CASES_H_
#define QV27_TESTS_SUPPORT_DECODE_CASES_H_

#include <string>
#include <utility>
#include <vector>

#include "support/decode_wrap.h"

namespace qv27::test_support {

// The decoder's phase lines, each up to where the next phase starts.
extern const std::string kIdentifying;
extern const std::string kScanning;
extern const std::string kChecking;
extern const std::string kChecked;

// The decoding progress line of a run of blocks blocks, without its line end.
std::string DecodeProgress(int blocks);

// A text of several files: the scan's lines, then before each file's own report the
// line naming file i (from 1) of count, and at the end the count of files rebuilt.
extern const std::string kScanned;
std::string FileLine(int i, int count, const std::string& name);
std::string RebuiltLine(int rebuilt, int count);
// The report of a file rebuilt from blocks blocks, among several.
std::string RebuiltReport(int blocks);

// The console of a run that ends in an error's message line after before (message
// empty for the numbers without one: 0, 22 and 23).
std::string Failed(const std::string& before, const std::string& message);

// The bytes of the three-block fixture: 1,000 bytes, at 60 x 10 blocks of 405, 405
// and 190 bytes, named R.BIN and dated 5 March 2004.
std::string ThreeBlockData();

// The fixture's XX block file cut into its blocks, chosen and edited by a test.
struct ThreeBlocks {
  std::string data;
  BlockText b;

  // Cuts xx, the fixture's XX block file (written by either runner's encoder).
  explicit ThreeBlocks(const std::string& xx);
  // Block n, 1 to 3.
  const std::string& Block(int n) const { return b.blocks[n - 1]; }
  // The lead, then blocks.
  std::string Of(const std::vector<std::string>& blocks) const;
  // Block n with its number and total fields rewritten.
  std::string Numbered(int n, int number, int total) const;
  // The blocks in order (numbers 1 to 3), each with the same header bytes rewritten.
  std::string AllWith(const std::vector<std::pair<size_t, std::string>>& edits,
                      const std::vector<int>& order = {1, 2, 3}) const;
  std::string AllWith(size_t offset, const std::string& text) const {
    return AllWith({{offset, text}});
  }
};

// The fixture, encoded on the in-memory platform.
ThreeBlocks EncodeThreeBlocks();

// A block file the decoder refuses: its exit code and exact console. Nothing may be
// left behind but the block file, unchanged.
struct RefusalCase {
  const char* what;
  std::string text;
  int code;
  std::string console;
  // Standard error, when it is more than the mirror of the console's last error (a
  // line for each file of several that failed).
  std::string errors = "";
};
std::vector<RefusalCase> DecoderRefusals(const ThreeBlocks& f);

// A header name field (12 characters) and the leaf the rebuilt file gets in the
// current directory; an empty leaf means error 7, "  FILE CREATION ERROR".
struct NameCase {
  std::string field;
  std::string leaf;
};
extern const std::vector<NameCase> kHeaderNameCases;

}  // namespace qv27::test_support

#endif  // QV27_TESTS_SUPPORT_DECODE_CASES_H_
