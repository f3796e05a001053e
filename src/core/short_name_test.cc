// DOS names and the short aliases of the names that are none.
#include "core/short_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv27 {
namespace {

using Names = std::vector<std::string>;

TEST(IsDosName, EightThreeOfTheDosSetOnceUpperCased) {
  struct Case {
    const char* name;
    bool dos;
  };
  // The two names made of marks cover all 16 marks of the set and fill the base to its limit of 8.
  // The second begins with "-", which IsDosName accepts and only FieldCarries refuses. "A.B.C"
  // fails because the split is at the first dot: the extension is then "B.C", and a dot is no DOS
  // character.
  const Case cases[] = {
      {"MYFILE.ZIP", true},  {"myfile.zip", true},
      {"README", true},      {"A", true},
      {"A.B", true},         {"12345678.123", true},
      {"!#$%&'()", true},    {"-@^_`{}~.~~~", true},
      {"MY-HOL~1.GZ", true}, {"", false},
      {".PROFILE", false},   {"A.", false},
      {"123456789", false},  {"ABC.DEFG", false},
      {"A.B.C", false},      {"PHOTOS.TAR.GZ", false},
      {"MY FILE", false},    {"A+B", false},
      {"A,B", false},        {"A;B", false},
      {"A=B", false},        {"A[B]", false},
      {"A\"B", false},       {"A*B", false},
      {"\xe9T\xe9", false},  {"A\tB", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDosName(c.name), c.dos) << "[" << c.name << "]";
  }
}

TEST(ShortAlias, FormedFromTheNameAlone) {
  struct Case {
    const char* name;
    const char* alias;
  };
  // With no other entries n is 1, which leaves 6 characters for the base. "a b+c.txt" loses its
  // blank and turns "+" into "_", giving base AB_C and AB_C~1.TXT. ".profile" has nothing before
  // its last dot, so its base is empty and the alias starts at "~"; "A." has nothing after it, so
  // the alias gets no dot.
  const Case cases[] = {
      {"my-holiday-photos-2026.tar.gz", "MY-HOL~1.GZ"},
      {"PHOTOS.TAR.GZ", "PHOTOS~1.GZ"},
      // Blanks and all dots but the last go; "+ , ; = [ ]" and others become "_".
      {"a b+c.txt", "AB_C~1.TXT"},
      {"x,y;z=[1].doc", "X_Y_Z_~1.DOC"},
      {"long name without ext", "LONGNA~1"},
      {"report.final.version.pdf", "REPORT~1.PDF"},
      {"a.b.c", "AB~1.C"},
      {"archive.tar.bz2x", "ARCHIV~1.BZ2"},
      {"ABCDEFGHIJ.Z", "ABCDEF~1.Z"},
      {"A.", "A~1"},
      {".profile", "~1.PRO"},
      {"\xe9t\xe9 caf\xe9.txt", "_T_CAF~1.TXT"},
      {"tab\there.c++", "TAB_HE~1.C__"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortAlias(c.name, {}), c.alias) << c.name;
  }
}

TEST(ShortAlias, TheNumberAvoidsTheOtherEntriesAndEarlierLongNames) {
  struct Case {
    const char* what;
    std::string name;
    Names others;
    const char* alias;
  };
  // Order in the others list does not matter, since the earlier names are sorted before they take
  // numbers. In the last case PHOTOS~1.JPE is a real entry, so photos-a.jpeg, which sorts before
  // ours, moves on to ~2 and leaves ~3 for photos-b.jpeg.
  const Case cases[] = {
      {"a long name after ours in byte order takes a later number",
       "my-holiday-photos-2026.tar.gz",
       {"my-holiday-photos-2027.tar.gz"},
       "MY-HOL~1.GZ"},
      {"a long name before ours takes the first number",
       "my-holiday-photos-2027.tar.gz",
       {"my-holiday-photos-2026.tar.gz"},
       "MY-HOL~2.GZ"},
      {"an entry under the alias itself, in any case",
       "my-holiday-photos-2026.tar.gz",
       {"my-hol~1.gz", "MY-HOL~2.GZ"},
       "MY-HOL~3.GZ"},
      {"another extension or stem takes nothing",
       "my-holiday-photos-2026.tar.gz",
       {"my-holiday-photos-2025.tar.bz2", "my-other.tar.gz", "MY-HOL~1.XX"},
       "MY-HOL~1.GZ"},
      {"byte order puts capitals first",
       "my-holiday-photos.tar.gz",
       {"My-Holiday-Photos.tar.gz", "MY-HOLIDAY-PHOTOS.TAR.GZ"},
       "MY-HOL~3.GZ"},
      {"a DOS name in lower case blocks only its own name",
       "abcdefgh-long.txt",
       {"abcdef~1.txt", "abcdefgh.txt"},
       "ABCDEF~2.TXT"},
      {"an earlier name that was pushed on pushes ours",
       "photos-b.jpeg",
       {"photos-a.jpeg", "PHOTOS~1.JPE"},
       "PHOTOS~3.JPE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortAlias(c.name, c.others), c.alias) << c.what;
  }
}

// The name field is filled with "-" on the left, so a name whose first character is
// "-" cannot travel as it stands: that character becomes "_", unless an entry has
// that name; then, as for every name that starts with "-", the alias begins with "_".
TEST(ShortAlias, ANameStartingWithADashTravelsWithAnUnderscore) {
  struct Case {
    const char* what;
    std::string name;
    Names others;
    const char* alias;
  };
  // In the last case _A.TXT exists, so "-a.txt" cannot keep its underscore form and needs a
  // number. "-A~1.TXT" can keep its own form, _A~1.TXT, which is therefore reserved as well, and
  // ours becomes _A~2.TXT.
  const Case cases[] = {
      {"a DOS name", "-A.TXT", {"A.TXT", "-B.TXT"}, "_A.TXT"},
      {"in lower case", "-a.txt", {}, "_A.TXT"},
      {"the dash alone", "-", {}, "_"},
      {"a dash and an extension", "-.BIN", {}, "_.BIN"},
      {"only the first dash", "--X-", {}, "_-X-"},
      {"its underscore name taken, in any case", "-A.TXT", {"_a.txt"}, "_A~1.TXT"},
      {"the dash alone, taken", "-", {"_"}, "_~1"},
      {"a dash and an extension, taken", "-.BIN", {"_.BIN"}, "_~1.BIN"},
      {"a long name", "-my-long-name.txt", {}, "_MY-LO~1.TXT"},
      {"a long name whose dash follows a blank", " -x y", {}, "_XY~1"},
      {"an earlier dashed name pushed onto its alias takes the number first",
       "-abcdef-long.txt",
       {"-ABCDE.TXT", "_abcde.txt"},
       "_ABCDE~2.TXT"},
      {"another entry's underscore name is no alias of ours",
       "-a.txt",
       {"_A.TXT", "-A~1.TXT"},
       "_A~2.TXT"},
  };
  for (const Case& c : cases) {
    // Each input must be one the field refuses, and its alias one the field accepts; otherwise the
    // alias would itself need an alias.
    EXPECT_FALSE(FieldCarries(c.name)) << c.what;
    EXPECT_EQ(ShortAlias(c.name, c.others), c.alias) << c.what;
    EXPECT_TRUE(FieldCarries(ShortAlias(c.name, c.others))) << c.what;
  }
  // A dash matters only in first place, and "~1", the alias form of an empty base without
  // extension, is carried too.
  for (const char* carried : {"A.TXT", "A-.TXT", "_", "~1", "MY-HOL~1.GZ"}) {
    EXPECT_TRUE(FieldCarries(carried)) << carried;
  }
}

TEST(ShortAlias, LongerNumbersKeepFewerCharactersOfTheBase) {
  Names others;
  for (int i = 0; i < 9; ++i) others.push_back("longnc-" + std::to_string(i) + "-long.txt");
  // The nine others sort before ours, as digits come before "x", and take LONGNC~1 to LONGNC~9.
  // The number 10 has two digits, so the base is cut to 5 characters to keep the whole at 8.
  EXPECT_EQ(ShortAlias("longnc-x-long.txt", others), "LONGN~10.TXT");
  // Names of another six-character stem share the five-character one: the tenth
  // "longnb" name has taken LONGN~10 first.
  for (int i = 0; i < 10; ++i) others.push_back("longnb-" + std::to_string(i) + "-long.txt");
  // The counter for the LONGNC stem still stands at 9 when ours is reached, so 10 is tried first;
  // it is the set of taken aliases that refuses it and moves ours to 11.
  EXPECT_EQ(ShortAlias("longnc-x-long.txt", others), "LONGN~11.TXT");

  Names many;
  // Numbers from 1000 to 1119 keep these names before "many-entries-2000" in byte order, so they
  // use up 1 to 120. With three digits in 121 only 4 characters of the base remain.
  for (int i = 0; i < 120; ++i) many.push_back("many-entries-" + std::to_string(1000 + i));
  EXPECT_EQ(ShortAlias("many-entries-2000", many), "MANY~121");
}

}  // namespace
}  // namespace qv27
