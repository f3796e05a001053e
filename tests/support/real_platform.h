// The POSIX platform for the tests that run it on real files, in a scratch directory
// made the current one.
#ifndef QV27_TESTS_SUPPORT_REAL_PLATFORM_H_
#define QV27_TESTS_SUPPORT_REAL_PLATFORM_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "platform/posix_platform.h"
#include "support/test_util.h"

namespace qv27::test_support {

// The one instance a process may make, shared by every test that needs it.
inline Platform& Real() {
  static char arg0[] = "qv27";
  static char* argv[] = {arg0, nullptr};
  static Platform& platform = PosixPlatform::Start(1, argv);
  return platform;
}

// A scratch directory as the current directory for the test's length.
class InScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_), 0); }

  ScratchDir dir_;

 private:
  char saved_[PATH_MAX];
};

}  // namespace qv27::test_support

#endif  // QV27_TESTS_SUPPORT_REAL_PLATFORM_H_
