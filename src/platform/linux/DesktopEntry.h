// The launcher a shell shortcut becomes on Linux: a freedesktop desktop entry of type
// Application.
#pragma once

#include <string>
#include <vector>

namespace salvorin::platform::linux_backend {

struct Launcher {
  std::string name;
  std::vector<std::string> command;  // the program, then its arguments
  std::string workingDirectory;
  std::string comment;
  std::string icon;
};

// The entry's text. Each word of Exec is quoted where it holds a reserved character, with '"',
// '`', '$' and '\' escaped inside the quotes and '%' doubled; every value is then escaped as a
// desktop-entry string, so a backslash in an argument is written four times.
std::string DesktopEntryText(const Launcher& launcher);

// False for a launcher no entry can hold: a control character in the program, or one other than
// newline, tab and carriage return in any other field.
bool CanBeWritten(const Launcher& launcher);

// Writes the entry to `file`, replacing what was there, with the execute bit for whoever may read
// it; 0, or the errno that stopped it. EINVAL, with nothing written, for a launcher that cannot
// be written.
int WriteDesktopEntry(const std::string& file, const Launcher& launcher);

}  // namespace salvorin::platform::linux_backend
