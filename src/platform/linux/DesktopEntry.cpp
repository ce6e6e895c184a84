#include "platform/linux/DesktopEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/linux/FileOps.h"

namespace salvorin::platform::linux_backend {
namespace {

constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// A string value: backslash and the control characters escaped, a leading blank kept.
std::string StringValue(const std::string& text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  if (!value.empty() && value.front() == ' ') value.replace(0, 1, "\\s");
  return value;
}

// One word of the command line, quoted when it must be and with its field codes disarmed.
std::string ExecWord(const std::string& word) {
  const bool needsQuotes = word.empty() || word.find_first_of(kReservedInExec) != std::string::npos;
  std::string quoted = needsQuotes ? "\"" : "";
  for (const char c : word) {
    if (needsQuotes && kEscapedInQuotes.find(c) != std::string_view::npos) quoted += '\\';
    quoted += c == '%' ? std::string("%%") : std::string(1, c);
  }
  return needsQuotes ? quoted + '"' : quoted;
}

std::string ExecLine(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& word : command) line += (line.empty() ? "" : " ") + ExecWord(word);
  return line;
}

std::string Key(const char* name, const std::string& value) {
  return std::string(name) + "=" + StringValue(value) + "\n";
}

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), IsControl);
}

// StringValue writes newline, tab and carriage return as escapes; any other control character
// would stand in the file as it is.
bool HasUnescapableControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return IsControl(c) && c != '\n' && c != '\t' && c != '\r';
  });
}

// Desktops start only launchers that carry the execute bit: whoever may read it may run it.
int MakeExecutable(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  const mode_t readers = status.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  return ::fchmod(fd, (status.st_mode & 07777) | (readers >> 2)) == 0 ? 0 : errno;
}

}  // namespace

// Desktop-entry strings hold no raw control character, and the program of Exec holds none at all.
bool CanBeWritten(const Launcher& launcher) {
  if (launcher.command.empty() || HasControl(launcher.command.front())) return false;
  const std::vector<std::string> texts = {launcher.name, launcher.workingDirectory,
                                          launcher.comment, launcher.icon};
  return std::none_of(texts.begin(), texts.end(), HasUnescapableControl) &&
         std::none_of(launcher.command.begin(), launcher.command.end(), HasUnescapableControl);
}

std::string DesktopEntryText(const Launcher& launcher) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += Key("Name", launcher.name);
  text += Key("Exec", ExecLine(launcher.command));
  if (!launcher.workingDirectory.empty()) text += Key("Path", launcher.workingDirectory);
  if (!launcher.comment.empty()) text += Key("Comment", launcher.comment);
  if (!launcher.icon.empty()) text += Key("Icon", launcher.icon);
  return text;
}

int WriteDesktopEntry(const std::string& file, const Launcher& launcher) {
  if (!CanBeWritten(launcher)) return EINVAL;
  const auto opened = OpenLikeWindows(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (!opened) return opened.error();
  std::FILE* out = ::fdopen(*opened, "w");
  if (out == nullptr) {
    const int error = errno;
    ::close(*opened);
    return error;
  }
  const std::string text = DesktopEntryText(launcher);
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  int writeError = written ? 0 : errno;
  if (writeError == 0) writeError = MakeExecutable(*opened);
  if (std::fclose(out) != 0 && writeError == 0) return errno;
  return writeError;
}

}  // namespace salvorin::platform::linux_backend
