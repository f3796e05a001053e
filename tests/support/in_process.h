// The whole program run in this process on the in-memory platform.
#ifndef QV27_TESTS_SUPPORT_IN_PROCESS_H_
#define QV27_TESTS_SUPPORT_IN_PROCESS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fake_platform.h"

namespace qv27 {

// Runs the whole program on platform and returns its exit code.
int RunInProcess(FakePlatform& platform);

// An encoding run on a fresh in-memory platform: its exit code, and the platform
// after it (the XX block file in files, the console, the calls).
struct EncodeRun {
  int code = -1;
  FakePlatform fake;
  std::string output_name;  // the XX block file's name, as the run chose it
  // The XX block file written, empty when there is none.
  std::string Output() const;
};

// Encodes data as name, dated stamp, with the command line "E name" and options.
EncodeRun EncodeInProcess(const std::string& name, const std::string& data, uint32_t stamp,
                          const std::vector<std::string>& options = {});

}  // namespace qv27

#endif  // QV27_TESTS_SUPPORT_IN_PROCESS_H_
