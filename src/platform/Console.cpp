#include "platform/Console.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace salvorin::platform {

#ifdef _WIN32
// The progress line redraws itself with VT escapes, which a Windows console obeys only once asked
// to; a console that cannot be asked (before Windows 10) and anything that is not a console (a
// file, a pipe, NUL, which _isatty counts as a terminal) get no progress line.
bool StandardErrorIsTerminal() {
  const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(standardError, &mode)) return false;
  return SetConsoleMode(standardError, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}
// CommandLineArguments lives in PlatformWin32.cpp, beside the conversions from UTF-16.
#else
bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }
#endif

}  // namespace salvorin::platform
