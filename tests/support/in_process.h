// The whole program run in this process on the in-memory platform.
#ifndef QV27_TESTS_SUPPORT_IN_PROCESS_H_
#define QV27_TESTS_SUPPORT_IN_PROCESS_H_

#include "platform/fake_platform.h"

namespace qv27 {

// Runs the whole program on platform and returns its exit code.
int RunInProcess(FakePlatform& platform);

}  // namespace qv27

#endif  // QV27_TESTS_SUPPORT_IN_PROCESS_H_
