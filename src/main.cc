/*
 * Starts the platform layer for the system it is built on and runs the program there.
 */
#include "shell/driver.h"

#ifdef _WIN32
#include "platform/win32_platform.h"

int main() { qv27::RunProgram(qv27::Win32Platform::Start()); }
#else
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  qv27::PosixPlatform& platform = qv27::PosixPlatform::Start(argc, argv);
  qv27::RunProgram(platform);
}
#endif
