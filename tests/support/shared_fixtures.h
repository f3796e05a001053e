// The fixtures the program, its Windows build under Wine and the page are all checked
// on: an mbox holding three files, three files to encode with their layouts, and a
// block damaged beyond repair. Each is made with this system's program (its block
// files), then given to each of the three, which must give the same bytes.
#ifndef QV27_TESTS_SUPPORT_SHARED_FIXTURES_H_
#define QV27_TESTS_SUPPORT_SHARED_FIXTURES_H_

#include <map>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace qv27::test_support {

// The files of a directory by name, but those listed.
std::map<std::string, std::string> FilesIn(const std::string& dir,
                                           const std::vector<std::string>& but);

// A text file sent quoted-printable (its 100-column lines cut by soft breaks), a file
// one of whose blocks arrived damaged and was sent again, and a file under a long name
// that its record block carries, in one mbox; the files it holds by name.
struct MboxOfThree {
  std::string box;
  std::map<std::string, std::string> files;
};
MboxOfThree MakeMboxOfThree(const ScratchDir& dir);

// A file to encode with its date (2026-12-24 08:30:12 local) and the words of the
// layout; Prepare writes it alone into a directory of its own under dir, returned.
struct EncodeCase {
  std::string name, data;
  std::string columns, rows, delimiter, recovery;
  std::vector<std::string> Words() const;
  std::string Prepare(const ScratchDir& dir) const;
};
// A short text; a long name (its record block) with another delimiter and recovery
// blocks; a file in two parts, each a block file of its own.
std::vector<EncodeCase> ThreeEncodeCases();

// A block file one of whose blocks has a data character changed (error 21, nothing
// rebuilt), and the same text after another file's block file (that file alone is
// rebuilt).
struct DamagedTexts {
  std::string alone, both;
  std::string hello;  // the other file's bytes, HELLO.TXT
};
DamagedTexts MakeDamagedTexts(const ScratchDir& dir);

// A file sent in three mails saved as .eml files (A.EML, B.EML quoted-printable,
// C.EML), a third of its blocks in each, given together: the mails by name and the
// file they hold.
struct ThreeMails {
  std::map<std::string, std::string> mails;
  std::string name, data;
};
ThreeMails MakeThreeMails(const ScratchDir& dir);

// The blocks of a block file, each from its header line on.
std::vector<std::string> Blocks(const std::string& xx, const std::string& ident = "*QV2701");

}  // namespace qv27::test_support

#endif  // QV27_TESTS_SUPPORT_SHARED_FIXTURES_H_
