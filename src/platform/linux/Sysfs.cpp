/*
 * Reads short kernel files with one successful read into a fixed buffer and parses numbers
 * strictly. ReadUnsigned joins the two steps, so a file that cannot be read and a malformed number
 * give the same empty answer.
 */
#include "platform/linux/Sysfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

namespace salvorin::platform::linux_backend {

std::string FirstLine(std::string_view text) {
  // Without a newline find gives npos, and substr then takes the whole text.
  return std::string(text.substr(0, text.find('\n')));
}

std::optional<std::uint64_t> UnsignedDecimal(std::string_view line) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  // Parsing must end exactly at the line's end: "12 kB" stops after 12 and is refused. An empty
  // line, a sign or a leading blank fails in from_chars itself.
  if (error != std::errc{} || end != line.data() + line.size()) return std::nullopt;
  return value;
}

// Attributes are a line or two; one read takes them whole.
std::optional<std::string> ReadFirstLine(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 256> buffer{};
  ssize_t n;
  do {
    n = ::read(fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return std::nullopt;
  return FirstLine(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
}

std::optional<std::uint64_t> ReadUnsigned(const std::string& path) {
  const auto line = ReadFirstLine(path);
  return line ? UnsignedDecimal(*line) : std::nullopt;
}

// stat follows links, so a link that leads nowhere counts as missing.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace salvorin::platform::linux_backend
