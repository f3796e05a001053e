#include "platform/win32_platform.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
// windows.h names a macro after a call of the platform interface.
#undef WriteConsole

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "base/text.h"
#include "platform/dos_date.h"

namespace qv27 {
namespace {

// What the console control handler must undo. The handler runs on a thread of its
// own, so the main thread changes these only under the lock, and the handler keeps
// the lock until the process has ended.
constexpr size_t kNameCapacity = 256;
SRWLOCK undo_lock = SRWLOCK_INIT;
// The temporary files a run may hold at once: the output's, and the copy of a text
// read from standard input.
constexpr int kMaxTemps = 2;
bool temp_registered[kMaxTemps] = {};
wchar_t temp_path[kMaxTemps][kNameCapacity];
// Set while a key is awaited: the question's line is still open.
bool awaiting_key = false;
bool stdin_is_console = false;
bool stdout_is_console = false;
bool console_raw = false;
DWORD saved_console_mode = 0;

// The DOS attribute word as Windows keeps it: read-only, hidden, system, archive.
constexpr DWORD kDosAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// What a replaced file hands on to the file that takes its place.
constexpr DWORD kInheritedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

class UndoGuard {
 public:
  UndoGuard() { AcquireSRWLockExclusive(&undo_lock); }
  ~UndoGuard() { ReleaseSRWLockExclusive(&undo_lock); }
  UndoGuard(const UndoGuard&) = delete;
  UndoGuard& operator=(const UndoGuard&) = delete;
};

void RestoreConsole() {
  if (console_raw) {
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_console_mode);
    console_raw = false;
  }
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  AcquireSRWLockExclusive(&undo_lock);  // never released: the process ends here
  RestoreConsole();
  if (awaiting_key) {
    // The shell's prompt must not follow the question on its line.
    DWORD n = 0;
    if (stdout_is_console) {
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "\r\n", 2, &n, nullptr);
    } else if (stdin_is_console) {
      WriteFile(GetStdHandle(STD_ERROR_HANDLE), "\n", 1, &n, nullptr);
    }
  }
  // Removed once its handle is closed, which the end of the process does.
  for (int i = 0; i < kMaxTemps; ++i) {
    if (temp_registered[i]) DeleteFileW(temp_path[i]);
  }
  // Ctrl-C and Ctrl-Break end the run as SIGINT does on POSIX; closing the console
  // window as SIGHUP does.
  ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129);
  return TRUE;
}

// Forgets a temporary file's name once it is gone or moved into place; under the lock.
void ForgetTemp(const std::wstring& name) {
  for (int i = 0; i < kMaxTemps; ++i) {
    if (temp_registered[i] && name == temp_path[i]) temp_registered[i] = false;
  }
}

void CopyName(wchar_t* into, const std::wstring& name) {
  size_t n = std::min(name.size(), kNameCapacity - 1);
  std::wmemcpy(into, name.data(), n);
  into[n] = L'\0';
}

// Compares a wide name with an ASCII text, ignoring ASCII case.
bool EqualIgnoringAsciiCase(std::wstring_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(static_cast<wchar_t>(static_cast<unsigned char>(b[i])))) {
      return false;
    }
  }
  return true;
}

// The digits of the serial and printer ports: 0 to 9 and the superscripts 1, 2, 3.
bool IsPortDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || c == L'\u00b9' || c == L'\u00b2' || c == L'\u00b3';
}

// The names of devices, which open a device instead of a file whatever the
// extension or the directory. The name is the wide one, so that the superscripts
// are found in whichever code page the header's bytes were read.
bool IsDeviceName(const std::wstring& name) {
  std::wstring_view base(name);
  base = base.substr(0, base.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualIgnoringAsciiCase(base, device)) return true;
  }
  if (base.size() == 4 && IsPortDigit(base[3])) {
    return EqualIgnoringAsciiCase(base.substr(0, 3), "COM") ||
           EqualIgnoringAsciiCase(base.substr(0, 3), "LPT");
  }
  return false;
}

// A name of one entry in the current directory that Windows keeps as it is given:
// no directory or drive part, no wildcard or reserved character, no trailing dot or
// blank (which Windows would drop), and no device.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (char c : name) {
    auto code = static_cast<unsigned char>(c);
    if (code < 32 || std::strchr("<>:\"/\\|?*", c) != nullptr) return false;
  }
  return !IsDeviceName(WideName(name));
}

std::string TrimMessage(std::string text) {
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// Seconds from 1601-01-01 00:00 to the given date and time, with fields out of their
// ranges carried over as mktime does (a day 0 is the last day of the month before).
int64_t SecondsSince1601(const DateParts& d) {
  int64_t year = d.year;
  int64_t month = d.month - 1;  // 0-based, may be out of 0..11
  year += month >= 0 ? month / 12 : (month - 11) / 12;
  month = ((month % 12) + 12) % 12;
  // Days from 1601-01-01 to the first of the month, in the proleptic Gregorian calendar.
  int64_t y = year - (month < 2 ? 1 : 0);
  int64_t m = month < 2 ? month + 13 : month + 1;  // March-based month, 3..14
  int64_t days = 365 * y + y / 4 - y / 100 + y / 400 + (153 * (m - 3) + 2) / 5 + 1;
  const int64_t kDaysTo1601 = 365 * 1600 + 1600 / 4 - 1600 / 100 + 1600 / 400 + 306 + 1;
  days -= kDaysTo1601;
  days += d.day - 1;
  return ((days * 24 + d.hour) * 60 + d.minute) * 60 + d.second;
}

FILETIME FileTimeOf(int64_t seconds) {
  ULARGE_INTEGER value;
  value.QuadPart = static_cast<ULONGLONG>(seconds) * 10000000ULL;
  FILETIME ft;
  ft.dwLowDateTime = value.LowPart;
  ft.dwHighDateTime = value.HighPart;
  return ft;
}

class RealPlatform final : public Win32Platform {
 public:
  RealPlatform() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv != nullptr) {
      for (int i = 1; i < argc; ++i) words_.push_back(Utf8(argv[i]));
      LocalFree(argv);
    }
    DWORD mode = 0;
    stdin_is_console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    stdout_is_console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  }

  const std::vector<std::string>& Words() const override { return words_; }
  std::optional<std::string> Variable(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  }

  // The console stays in key mode from the question to the next output, as on POSIX.
  bool WriteConsole(std::string_view text) override {
    EndKeyWait();
    return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), text.size());
  }

  // Lines end as on POSIX: the console and every program reading a pipe take an LF.
  void WriteErrorLine(std::string_view line) override {
    std::string out(line);
    out += '\n';
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), out.data(), out.size());
  }

  void WriteError(std::string_view text) override {
    EndKeyWait();
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), text.data(), text.size());
  }

  bool IsTerminal(StdStream stream) override {
    return stream == StdStream::kInput ? stdin_is_console : stdout_is_console;
  }

  bool ErrorSharesOutput() override {
    if (stdout_is_console) return false;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (out == err) return true;
    // Two handles of one pipe are told apart from two pipes only by the kernel's
    // object (Windows 10 and later); a file also by its identity on its volume.
    using CompareHandles = BOOL(WINAPI*)(HANDLE, HANDLE);
    HMODULE kernel = GetModuleHandleW(L"kernelbase.dll");
    const auto compare = kernel == nullptr
                             ? nullptr
                             : reinterpret_cast<CompareHandles>(reinterpret_cast<void*>(
                                   GetProcAddress(kernel, "CompareObjectHandles")));
    if (compare != nullptr && compare(out, err)) return true;
    BY_HANDLE_FILE_INFORMATION a, b;
    return GetFileType(out) == FILE_TYPE_DISK && GetFileInformationByHandle(out, &a) != 0 &&
           GetFileInformationByHandle(err, &b) != 0 &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  }

  bool KeyWaiting() override {
    awaiting_key = true;
    if (!stdin_is_console) return false;
    EnterKeyMode();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // Events that carry no character (key releases, the mouse, focus) are dropped on
    // the way, so that only a typed character counts as waiting.
    for (;;) {
      INPUT_RECORD record;
      DWORD count = 0;
      if (!PeekConsoleInputW(in, &record, 1, &count) || count == 0) return false;
      if (IsCharacterKey(record)) return true;
      if (!ReadConsoleInputW(in, &record, 1, &count)) return false;
    }
  }

  int ReadKeyRaw() override {
    awaiting_key = true;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (stdin_is_console) {
      EnterKeyMode();
      for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(in, &record, 1, &count) || count == 0) return -1;
        if (IsCharacterKey(record)) {
          wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
          // Only the answer's letters matter; other characters stay other characters.
          return c < 256 ? c : 255;
        }
      }
    }
    unsigned char c = 0;
    DWORD n = 0;
    if (!ReadFile(in, &c, 1, &n, nullptr) || n != 1) return -1;
    return c;
  }

  bool GetAttr(const std::string& name, uint16_t* attr) override {
    *attr = 0;
    DWORD a = 0;
    std::wstring actual;
    if (!LookUp(name, &actual, &a)) return false;
    *attr = static_cast<uint16_t>(a & kDosAttributes);
    return true;
  }

  bool MayChangeAttr(const std::string& name) override {
    // Asking for the right to write the attributes changes nothing.
    HANDLE h = OpenByName(name, FILE_WRITE_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  }

  bool ListNames(std::vector<std::string>* names) override { return ListNamesIn("", names); }

  bool ListNamesIn(const std::string& directory, std::vector<std::string>* names) override {
    names->clear();
    // The current directory's entries are listed by the pattern alone.
    std::wstring pattern = directory.empty() ? L"" : WideName(directory);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' &&
        pattern.back() != L':') {
      pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return Fail();
    do {
      std::wstring_view name = entry.cFileName;
      if (name != L"." && name != L"..") names->push_back(Utf8(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return Fail(error);
    return true;
  }

  bool ListFolder(const std::string& path, FolderVisitor& visitor) override {
    if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    std::wstring folder = WideName(path);
    if (folder.back() != L'\\' && folder.back() != L'/' && folder.back() != L':') folder += L'\\';
    const std::wstring pattern = folder + L'*';
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return Fail();
    do {
      const std::wstring_view name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      DWORD attributes = entry.dwFileAttributes;
      uint64_t size = (uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow;
      // A link tells nothing of what it leads to: the target is asked.
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        WIN32_FILE_ATTRIBUTE_DATA target;
        const std::wstring full = folder + entry.cFileName;
        if (GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &target)) {
          attributes = target.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT};
          size = (uint64_t{target.nFileSizeHigh} << 32) | target.nFileSizeLow;
        }
      }
      EntryKind kind = EntryKind::kFile;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        kind = EntryKind::kFolder;
      } else if ((attributes & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        kind = EntryKind::kOther;
      }
      visitor.Entry(Utf8(entry.cFileName), kind,
                    kind == EntryKind::kFile ? static_cast<int64_t>(size) : 0);
    } while (FindNextFileW(search, &entry));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return Fail(error);
    return true;
  }

  NameStatus Probe(const std::string& name) override {
    // A name that Windows would change or take for a device can be no file of ours.
    if (!IsPlainName(name)) {
      Fail(ERROR_INVALID_NAME);
      return NameStatus::kBlocked;
    }
    std::wstring actual;
    DWORD a = 0;
    if (!LookUp(name, &actual, &a)) return NameStatus::kAbsent;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) return NameStatus::kFile;
    FailWith("is a directory");
    return NameStatus::kBlocked;
  }

  bool SameFile(const std::string& a, const std::string& b) override {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return Identity(a, &ia) && Identity(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  }

  bool Delete(const std::string& name) override {
    if (!IsPlainName(name)) return Fail(ERROR_INVALID_NAME);
    std::wstring wide = WideName(name);
    UndoGuard guard;
    if (!DeleteFileW(wide.c_str())) return Fail();
    ForgetTemp(wide);
    return true;
  }

  bool Replace(FileHandle file, const std::string& temp, const std::string& target) override {
    if (!IsPlainName(temp) || !IsPlainName(target)) return Fail(ERROR_INVALID_NAME);
    const std::wstring from = WideName(temp);
    // The existing entry keeps the spelling of its name. Without one, nothing may be
    // replaced: not even a file whose 8.3 short name Windows would take for the name.
    std::wstring to;
    DWORD old = INVALID_FILE_ATTRIBUTES;
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (LookUp(target, &to, &old)) {
      flags |= MOVEFILE_REPLACE_EXISTING;
    } else {
      to = WideName(target);
      old = INVALID_FILE_ATTRIBUTES;
    }
    const bool replaces_file = old != INVALID_FILE_ATTRIBUTES && !(old & FILE_ATTRIBUTE_DIRECTORY);
    HANDLE h = Get(file);
    // The replaced file's read-only, hidden and system attributes go onto the new
    // file through its handle, before it takes the name.
    if (replaces_file && (old & kInheritedAttributes) != 0 &&
        !SetHandleAttributes(h, old & kInheritedAttributes)) {
      return false;
    }
    UndoGuard guard;
    // Windows replaces no read-only file: its attribute comes off for the move, and
    // goes back on when the move fails.
    const bool read_only = replaces_file && (old & FILE_ATTRIBUTE_READONLY);
    const DWORD writable = old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (read_only &&
        !SetFileAttributesW(to.c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL)) {
      DWORD error = GetLastError();
      SetHandleAttributes(h, FILE_ATTRIBUTE_NORMAL);
      return Fail(error);
    }
    if (!MoveFileExW(from.c_str(), to.c_str(), flags)) {
      DWORD error = GetLastError();
      if (read_only) SetFileAttributesW(to.c_str(), old);
      // A read-only temporary file could not be removed.
      SetHandleAttributes(h, FILE_ATTRIBUTE_NORMAL);
      return Fail(error);
    }
    ForgetTemp(from);
    return true;
  }

  bool NameLeadsTo(const std::string& name, FileHandle file) override {
    BY_HANDLE_FILE_INFORMATION named, open_file;
    if (!Identity(name, &named)) return false;
    if (file < kFirstHandle || file >= kFirstHandle + kMaxHandles ||
        handles_[file - kFirstHandle] == INVALID_HANDLE_VALUE) {
      return Fail(ERROR_INVALID_HANDLE);
    }
    open_file = identities_[file - kFirstHandle];
    if (named.dwVolumeSerialNumber != open_file.dwVolumeSerialNumber ||
        named.nFileIndexHigh != open_file.nFileIndexHigh ||
        named.nFileIndexLow != open_file.nFileIndexLow) {
      return FailWith("the name leads to another file");
    }
    return true;
  }

  // Keeps an opened handle when it is a regular file on a disk, else closes it.
  bool KeepRegularFile(HANDLE h, FileHandle* file) {
    if (GetFileType(h) != FILE_TYPE_DISK) {
      CloseHandle(h);
      return FailWith("not a regular file");
    }
    if (!Keep(h, file)) {
      CloseHandle(h);
      return false;
    }
    return true;
  }

  bool OpenRead(const std::string& name, FileHandle* file) override {
    HANDLE h = OpenByName(name, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    return KeepRegularFile(h, file);
  }

  std::string_view DirectoryPart(std::string_view word) const override {
    return WindowsDirectoryPart(word);
  }

  bool PathExists(const std::string& path) override { return FindsOwnEntry(path); }

  bool OpenPath(const std::string& path, FileHandle* file, bool /*listed_file*/) override {
    if (!FindsOwnEntry(path)) return false;
    const std::wstring wide = WideName(path);
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return FailOpening(error, GetFileAttributesW(wide.c_str()));
    }
    return KeepRegularFile(h, file);
  }

  bool OpenStandardInput(FileHandle* file) override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (GetFileType(in) != FILE_TYPE_DISK) return false;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &h, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return Fail();
    }
    if (!Keep(h, file)) {
      CloseHandle(h);
      return false;
    }
    return true;
  }

  bool ReadStandardInput(void* data, size_t capacity, size_t* got) override {
    DWORD want = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
    DWORD n = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), data, want, &n, nullptr)) {
      // The writer of a pipe has closed it: the end of the text.
      if (GetLastError() != ERROR_BROKEN_PIPE) return Fail();
      n = 0;
    }
    *got = n;
    return true;
  }

  bool UseTerminalForKeys() override {
    HANDLE h = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail();
    DWORD mode = 0;
    if (!GetConsoleMode(h, &mode)) {
      CloseHandle(h);
      return FailWith("no console");
    }
    // The text has been read: the console takes standard input's place.
    if (!SetStdHandle(STD_INPUT_HANDLE, h)) {
      CloseHandle(h);
      return Fail();
    }
    stdin_is_console = true;
    return true;
  }

  bool CreateTemp(FileHandle* file, std::string* name) override {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    uint64_t seed = static_cast<uint64_t>(counter.QuadPart) ^
                    (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = ".qv27-";
      for (int i = 0; i < 6; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        candidate += kDigits[(seed >> 33) % 36];
      }
      std::wstring wide = WideName(candidate);
      UndoGuard guard;
      int slot = 0;
      while (slot < kMaxTemps && temp_registered[slot]) ++slot;
      if (slot == kMaxTemps) return Fail(ERROR_TOO_MANY_OPEN_FILES);
      // A new file or nothing: CREATE_NEW never opens one that is there already.
      // Deleting stays shared, so that the control handler can remove it while open.
      HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        return Fail(error);
      }
      if (!Keep(h, file)) {
        CloseHandle(h);
        DeleteFileW(wide.c_str());
        return false;
      }
      CopyName(temp_path[slot], wide);
      temp_registered[slot] = true;
      *name = candidate;
      return true;
    }
    return Fail(ERROR_FILE_EXISTS);
  }

  bool Read(FileHandle file, void* data, size_t count) override {
    HANDLE h = Get(file);
    auto* p = static_cast<char*>(data);
    while (count > 0) {
      DWORD n = 0;
      DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
      if (!ReadFile(h, p, want, &n, nullptr)) return Fail();
      if (n == 0) return FailWith("unexpected end of file");
      p += n;
      count -= n;
    }
    return true;
  }

  bool Write(FileHandle file, const void* data, size_t count) override {
    return WriteAll(Get(file), data, count);
  }

  // Every write goes to the file at once: nothing is held back.
  bool Flush(FileHandle) override { return true; }

  bool Seek(FileHandle file, int64_t offset) override {
    if (offset < 0) return Fail(ERROR_NEGATIVE_SEEK);
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (!SetFilePointerEx(Get(file), to, nullptr, FILE_BEGIN)) return Fail();
    return true;
  }

  bool Size(FileHandle file, int64_t* size) override {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(Get(file), &value)) return Fail();
    *size = value.QuadPart;
    return true;
  }

  bool Close(FileHandle file) override {
    HANDLE h = Get(file);
    if (h != INVALID_HANDLE_VALUE) handles_[file - kFirstHandle] = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return Fail();
    return true;
  }

  bool GetStamp(FileHandle file, uint32_t* stamp) override {
    FILETIME written;
    if (!GetFileTime(Get(file), nullptr, nullptr, &written)) return Fail();
    SYSTEMTIME utc, local;
    // The zone's rule for that date, daylight saving time included, as on POSIX.
    if (!FileTimeToSystemTime(&written, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
      return Fail();
    }
    // A DOS stamp holds the years 1980 to 2107 only.
    DateParts d{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
    if (d.year < 1980) d = DateParts{1980, 1, 1, 0, 0, 0};
    if (d.year > 2107) d = DateParts{2107, 12, 31, 23, 59, 58};
    FILETIME local_time;
    WORD date = 0, time = 0;
    if (!SystemTimeToFileTime(&local, &local_time)) return Fail();
    if (d.year == local.wYear && FileTimeToDosDateTime(&local_time, &date, &time)) {
      *stamp = (static_cast<uint32_t>(date) << 16) | time;
    } else {
      *stamp = PackStamp(d);
    }
    return true;
  }

  bool SetStamp(FileHandle file, uint32_t stamp) override {
    // The fields of a stamp from the headers are not range-tested; they are carried
    // over as on POSIX, so that both systems give a file the same date.
    FILETIME local_time = FileTimeOf(SecondsSince1601(UnpackStamp(stamp)));
    SYSTEMTIME local, utc;
    FILETIME written;
    if (!FileTimeToSystemTime(&local_time, &local) ||
        !TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
        !SystemTimeToFileTime(&utc, &written)) {
      return FailWith("the date cannot be represented");
    }
    if (!SetFileTime(Get(file), nullptr, nullptr, &written)) return Fail();
    return true;
  }

  // FILETIME counts 100-nanosecond steps from 1601; 1970 is 11,644,473,600 s later.
  static constexpr int64_t kStepsPerSecond = 10000000;
  static constexpr int64_t kSeconds1601To1970 = 11644473600;

  bool GetTime(FileHandle file, int64_t* seconds, uint32_t* nanoseconds) override {
    FILETIME written;
    if (!GetFileTime(Get(file), nullptr, nullptr, &written)) return Fail();
    const auto steps = static_cast<int64_t>((static_cast<uint64_t>(written.dwHighDateTime) << 32) |
                                            written.dwLowDateTime);
    *seconds = steps / kStepsPerSecond - kSeconds1601To1970;
    *nanoseconds = static_cast<uint32_t>(steps % kStepsPerSecond * 100);
    return true;
  }

  bool SetTime(FileHandle file, int64_t seconds, uint32_t nanoseconds) override {
    // FILETIME holds the times from 1601 on, in 63 bits: a time beyond is set to
    // the nearest end, as a file system sets a time beyond its own range.
    constexpr int64_t kLastSecond = INT64_MAX / kStepsPerSecond - kSeconds1601To1970 - 1;
    if (seconds < -kSeconds1601To1970 || seconds > kLastSecond) nanoseconds = 0;
    seconds = std::clamp(seconds, -kSeconds1601To1970, kLastSecond);
    const auto steps =
        static_cast<uint64_t>((seconds + kSeconds1601To1970) * kStepsPerSecond + nanoseconds / 100);
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFFU);
    written.dwHighDateTime = static_cast<DWORD>(steps >> 32);
    if (!SetFileTime(Get(file), nullptr, nullptr, &written)) return Fail();
    return true;
  }

  bool GetMode(FileHandle file, uint16_t* mode) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(Get(file), &info)) return Fail();
    *mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    return true;
  }

  bool SetMode(FileHandle file, uint16_t mode) override {
    // Only the read-only attribute stands for the bits: the owner-write bit clear.
    if ((mode & 0200) != 0) return true;
    return SetHandleAttributes(Get(file), FILE_ATTRIBUTE_READONLY);
  }

  bool AcceptsName(const std::string& name) override { return IsPlainName(name); }

  int64_t FreeSpace() override {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(L".", &available, nullptr, nullptr)) return -1;
    if (available.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(available.QuadPart);
  }

  std::string LastError() override { return last_error_; }

  [[noreturn]] void Exit(int code) override {
    {
      UndoGuard guard;
      RestoreConsole();
    }
    std::exit(code);
  }

 private:
  static constexpr FileHandle kFirstHandle = 3;
  static constexpr int kMaxHandles = 8;

  // True when path leads to an entry whose own name is its leaf: a short name of the
  // file system finds none, since the headers would carry that name.
  bool FindsOwnEntry(const std::string& path) {
    if (path.empty() || path.find_first_of("*?") != std::string::npos) {
      return Fail(ERROR_FILE_NOT_FOUND);
    }
    const std::wstring wide = WideName(path);
    WIN32_FIND_DATAW entry;
    HANDLE search =
        FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return Fail();
    FindClose(search);
    const size_t cut = wide.find_last_of(L"\\/:");
    const std::wstring leaf = cut == std::wstring::npos ? wide : wide.substr(cut + 1);
    if (CompareStringOrdinal(entry.cFileName, -1, leaf.c_str(), -1, TRUE) != CSTR_EQUAL) {
      return Fail(ERROR_FILE_NOT_FOUND);
    }
    return true;
  }

  bool Fail(DWORD error = GetLastError()) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n > 0 && text != nullptr) {
      last_error_ = TrimMessage(Utf8(std::wstring(text, n)));
    } else {
      last_error_ = "system error " + std::to_string(error);
    }
    if (text != nullptr) LocalFree(text);
    return false;
  }

  bool FailWith(const char* text) {
    last_error_ = text;
    return false;
  }

  // Takes an open file into the table, with the file's identity as it is at the open:
  // an open file keeps its volume and index, while what Wine tells of a handle whose
  // name has changed is not always so. The caller closes h when this fails.
  bool Keep(HANDLE h, FileHandle* file) {
    for (int i = 0; i < kMaxHandles; ++i) {
      if (handles_[i] == INVALID_HANDLE_VALUE) {
        if (!GetFileInformationByHandle(h, &identities_[i])) return Fail();
        handles_[i] = h;
        *file = kFirstHandle + i;
        return true;
      }
    }
    return Fail(ERROR_TOO_MANY_OPEN_FILES);
  }

  HANDLE Get(FileHandle file) const {
    if (file < kFirstHandle || file >= kFirstHandle + kMaxHandles) return INVALID_HANDLE_VALUE;
    return handles_[file - kFirstHandle];
  }

  bool WriteAll(HANDLE h, const void* data, size_t count) {
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
      DWORD n = 0;
      DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
      if (!WriteFile(h, p, want, &n, nullptr)) return Fail();
      if (n == 0) return Fail(ERROR_DISK_FULL);
      p += n;
      count -= n;
    }
    return true;
  }

  // Finds name in the current directory by its listing: the entry of exactly that
  // name, else the first in order that matches it ignoring case. Windows' own lookup
  // would also take a file's 8.3 short name for it, which could lead a name from the
  // headers to a file of another name.
  bool LookUp(const std::string& name, std::wstring* actual, DWORD* attributes) {
    if (!IsPlainName(name)) return Fail(ERROR_FILE_NOT_FOUND);
    const std::wstring wide = WideName(name);
    WIN32_FIND_DATAW entry;
    HANDLE search =
        FindFirstFileExW(L"*", FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return Fail();
    bool found = false, exact = false;
    do {
      if (wide == entry.cFileName) {
        exact = true;
      } else if (CompareStringOrdinal(entry.cFileName, -1, wide.c_str(), -1, TRUE) != CSTR_EQUAL ||
                 (found && *actual < entry.cFileName)) {
        continue;
      }
      *actual = entry.cFileName;
      *attributes = entry.dwFileAttributes;
      found = true;
    } while (!exact && FindNextFileW(search, &entry));
    FindClose(search);
    if (!found) return Fail(ERROR_FILE_NOT_FOUND);
    return true;
  }

  // The entry that LookUp finds, opened with access and shared with everyone;
  // INVALID_HANDLE_VALUE (and the reason kept) when there is none or it cannot be opened.
  HANDLE OpenByName(const std::string& name, DWORD access, DWORD flags) {
    std::wstring actual;
    DWORD a = 0;
    if (!LookUp(name, &actual, &a)) return INVALID_HANDLE_VALUE;
    HANDLE h =
        CreateFileW(actual.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) FailOpening(GetLastError(), a);
    return h;
  }

  // A directory opens only as one (the system says "Access denied"): say what it is.
  bool FailOpening(DWORD error, DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return FailWith("is a directory");
    }
    return Fail(error);
  }

  bool Identity(const std::string& name, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE h = OpenByName(name, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, info) != 0 || Fail();
    CloseHandle(h);
    return ok;
  }

  static bool IsCharacterKey(const INPUT_RECORD& record) {
    return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
           record.Event.KeyEvent.uChar.UnicodeChar != 0;
  }

  // The question is answered: what is written now starts after it.
  void EndKeyWait() {
    UndoGuard guard;
    awaiting_key = false;
    RestoreConsole();
  }

  // Keys without echo and without Enter; Ctrl-C stays with the control handler.
  void EnterKeyMode() {
    UndoGuard guard;
    if (console_raw) return;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(in, &saved_console_mode)) return;
    DWORD raw = saved_console_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                         ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT);
    raw |= ENABLE_PROCESSED_INPUT;
    if (SetConsoleMode(in, raw)) console_raw = true;
  }

  // Sets the attributes of an open file; its times stay as they are.
  bool SetHandleAttributes(HANDLE h, DWORD attributes) {
    FILE_BASIC_INFO info = {};
    info.FileAttributes = attributes;
    if (!SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) return Fail();
    return true;
  }

  std::vector<std::string> words_;
  HANDLE handles_[kMaxHandles] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                                  INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                                  INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  BY_HANDLE_FILE_INFORMATION identities_[kMaxHandles] = {};
  std::string last_error_;
};

// Opens each missing standard handle on NUL, as POSIX opens a closed descriptor on
// /dev/null: a missing input reads as its end, a missing output is a sink.
void FillStandardHandles() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    h = CreateFileW(L"NUL", which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE || !SetStdHandle(which, h)) ExitProcess(102);
  }
}

}  // namespace

std::wstring WideName(const std::string& name) {
  if (name.empty()) return std::wstring();
  const int size = static_cast<int>(name.size());
  UINT page = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int n = MultiByteToWideChar(page, flags, name.data(), size, nullptr, 0);
  if (n <= 0) {
    page = CP_OEMCP;
    flags = 0;
    n = MultiByteToWideChar(page, flags, name.data(), size, nullptr, 0);
  }
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(page, flags, name.data(), size, wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

Win32Platform& Win32Platform::Start() {
  FillStandardHandles();
  static RealPlatform platform;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  return platform;
}

}  // namespace qv27
