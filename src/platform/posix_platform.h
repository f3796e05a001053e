// The platform on a POSIX system: the current directory, standard input and
// output, and signals that end the run without leaving a partial file.
#ifndef QV27_PLATFORM_POSIX_PLATFORM_H_
#define QV27_PLATFORM_POSIX_PLATFORM_H_

#include "platform/platform.h"

namespace qv27 {

class PosixPlatform : public Platform {
 public:
  // The one instance. Before anything is opened, closed standard descriptors are
  // opened on /dev/null and the signal handlers installed.
  static PosixPlatform& Start(int argc, char** argv);

 protected:
  PosixPlatform() = default;
};

}  // namespace qv27

#endif  // QV27_PLATFORM_POSIX_PLATFORM_H_
