#include "platform/posix_platform.h"
#include "shell/driver.h"

int main(int argc, char** argv) {
  qv27::PosixPlatform& platform = qv27::PosixPlatform::Start(argc, argv);
  qv27::RunProgram(platform);
}
