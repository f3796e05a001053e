// The platform on Windows: the current directory through the wide-character Win32
// calls, the console or whatever stands in for it, and a console control handler
// that ends the run on Ctrl-C or Ctrl-Break without leaving a partial file.
#ifndef QV27_PLATFORM_WIN32_PLATFORM_H_
#define QV27_PLATFORM_WIN32_PLATFORM_H_

#include <string>

#include "platform/platform.h"

namespace qv27 {

class Win32Platform : public Platform {
 public:
  // The one instance, with the command line taken from GetCommandLineW and the
  // console control handler installed.
  static Win32Platform& Start();

 protected:
  Win32Platform() = default;
};

// UTF-8 and the wide names of the file system. A name that is not UTF-8 (a DOS name
// from an old header) is read in the OEM code page, as DOS wrote it.
std::wstring WideName(const std::string& name);
std::string Utf8(const std::wstring& text);

}  // namespace qv27

#endif  // QV27_PLATFORM_WIN32_PLATFORM_H_
