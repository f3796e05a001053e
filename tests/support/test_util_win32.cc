// The helpers that run and inspect the real binary on Windows (or under Wine).
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "support/test_util.h"
#include "support/win32_process.h"

namespace qv27::test_support {
namespace {

// Starts qv27.exe with its standard handles on pipes, returns its output and exit code, and sets
// or reads file dates and attributes through Win32 calls. Names and arguments arrive as UTF-8 and
// are widened first for the wide system calls. RunQv27 joins the quoted arguments into one command
// line; then one thread feeds the input, another reads standard error and the caller reads
// standard output. Both threads are joined before the process is waited for and its exit code
// taken.
std::wstring Wide(const std::string& utf8) { return PathOf(utf8).wstring(); }

std::string Utf8Of(const std::wstring& wide) {
  std::u8string u8 = std::filesystem::path(wide).u8string();
  return std::string(u8.begin(), u8.end());
}

// One word of a command line as CommandLineToArgvW and the C run-time read it back:
// in quotes, with a quote escaped and the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& word) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : word) {
    // Backslashes are only counted at first, because how many to write depends on the character
    // after them.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 2 * 1 + 1 = 3, which reads back as a backslash and a
    // plain quote; before another character the count stays as it was.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  out += L'"';
  return out;
}

std::wstring ProgramPath() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  // The + 1 keeps the separator; with none found, npos + 1 wraps to 0 and the bare name qv27.exe
  // is left.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"qv27.exe";
}

FILETIME FileTimeFromLocal(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(year);
  local.wMonth = static_cast<WORD>(month);
  local.wDay = static_cast<WORD>(day);
  local.wHour = static_cast<WORD>(hour);
  local.wMinute = static_cast<WORD>(minute);
  local.wSecond = static_cast<WORD>(second);
  SYSTEMTIME utc;
  FILETIME ft;
  // The null zone means the current one, with daylight saving time judged for the given date
  // rather than for today.
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ft)) {
    throw std::runtime_error("the date cannot be represented");
  }
  return ft;
}

}  // namespace

ScratchDir::ScratchDir() {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0) throw std::runtime_error("no temporary directory");
  LARGE_INTEGER counter;
  for (int attempt = 0; attempt < 100; ++attempt) {
    QueryPerformanceCounter(&counter);
    std::wstring path = std::wstring(temp, n) + L"qv27-test-" +
                        std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(counter.QuadPart % 1000000007);
    // The call fails when the name exists, so success means a new directory; otherwise the next
    // attempt reads the counter again for another name.
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = Utf8Of(path);
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

RunResult RunQv27(const std::string& dir, const std::vector<std::string>& args,
                  const std::string& stdin_data) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  if (!CreatePipe(&in_read, &in_write, &inherit, 0) ||
      !CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    throw std::runtime_error("CreatePipe");
  }
  // Only the child's ends are inherited, so that each pipe ends with the child.
  for (HANDLE mine : {in_write, out_read, err_read})
    SetHandleInformation(mine, HANDLE_FLAG_INHERIT, 0);

  const std::wstring program = ProgramPath();
  // The child takes its argv[0] from the command line, so the program's name must be its first
  // word although the path is also passed by itself.
  std::wstring command = Quoted(program);
  for (const std::string& arg : args) command += L" " + Quoted(Wide(arg));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process;
  const std::wstring cwd = Wide(dir);
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      cwd.c_str(), &startup, &process)) {
    throw std::runtime_error("cannot start qv27.exe: error " + std::to_string(GetLastError()));
  }
  // While the test held copies of the write ends, ReadAll would wait forever for the end of the
  // output.
  for (HANDLE theirs : {in_read, out_write, err_write}) CloseHandle(theirs);

  RunResult result;
  // Feeding from a thread of its own lets the output be read meanwhile; otherwise a large input
  // and a large output could each fill a pipe and leave both sides waiting.
  std::thread feeder([&] {
    DWORD n = 0;
    size_t written = 0;
    // The child may stop reading early; the write then fails and the feeding ends.
    while (written < stdin_data.size() &&
           ::WriteFile(in_write, stdin_data.data() + written,
                       static_cast<DWORD>(stdin_data.size() - written), &n, nullptr)) {
      written += n;
    }
    // Closing the write end is what tells the child that its input is over, also when stdin_data
    // is empty.
    CloseHandle(in_write);
  });
  std::thread errors([&] { result.err = ReadAll(err_read); });
  result.out = ReadAll(out_read);
  errors.join();
  feeder.join();
  // The wait comes after the pipes are drained, since a child blocked on a full pipe would never
  // end.
  result.exit_code = FinishProcess(process);
  CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
}

void SetLocalMtime(const std::string& path, int year, int month, int day, int hour, int minute,
                   int second) {
  FILETIME ft = FileTimeFromLocal(year, month, day, hour, minute, second);
  // The right to write attributes is enough to set dates, even on a read-only file, and
  // FILE_FLAG_BACKUP_SEMANTICS lets the call open directories too.
  HANDLE h = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // The null leaves the creation time alone; the last access and last write times both get the new
  // date.
  bool ok = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, &ft, &ft);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot set the date of " + path);
}

time_t Mtime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
    throw std::runtime_error("cannot stat " + path);
  }
  // The two 32-bit halves join into one 64-bit count; 116444736000000000 gives 0, the start of
  // 1970.
  ULARGE_INTEGER t;
  t.LowPart = data.ftLastWriteTime.dwLowDateTime;
  t.HighPart = data.ftLastWriteTime.dwHighDateTime;
  // 100-nanosecond steps since 1601 to seconds since 1970.
  return static_cast<time_t>(t.QuadPart / 10000000ULL) - 11644473600LL;
}

unsigned Mode(const std::string& path) {
  DWORD a = GetFileAttributesW(Wide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("cannot stat " + path);
  // The read-only attribute alone decides the result, so 0444 and 0666 are the two possible
  // values.
  return (a & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
}

}  // namespace qv27::test_support
