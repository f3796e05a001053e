// A child process's pipes and its end, on Windows, for the tests that run qv27.exe.
#ifndef QV27_TESTS_SUPPORT_WIN32_PROCESS_H_
#define QV27_TESTS_SUPPORT_WIN32_PROCESS_H_

#include <windows.h>

#include <string>

namespace qv27::test_support {

// Everything left to read from h, up to the end of the pipe.
inline std::string ReadAll(HANDLE h) {
  std::string data;
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) data.append(buf, n);
  return data;
}

// Waits for the process to end, closes its handles and returns its exit code.
inline int FinishProcess(PROCESS_INFORMATION& process) {
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(code);
}

}  // namespace qv27::test_support

#endif  // QV27_TESTS_SUPPORT_WIN32_PROCESS_H_
