// /proc/self/mountinfo as the kernel writes it, and as anything else might: up to the first NUL,
// a device number on the first line and the listing after it; the text after that NUL, up to the
// next, is a mount point, which the kernel would list with blanks, tabs, line ends and
// backslashes escaped, and which must come back as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "platform/linux/Volumes.h"

namespace {

using salvorin::fuzz::Require;

// The kernel writes these four as a backslash and three octal digits.
std::string KernelEscaped(const std::string& path) {
  std::string escaped;
  for (const char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      escaped += octal;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace backend = salvorin::platform::linux_backend;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string listing = input.substr(0, nul);
  const std::size_t firstLineEnd = listing.find('\n');
  const std::string device = listing.substr(0, firstLineEnd);
  const std::string lines =
      firstLineEnd == std::string::npos ? "" : listing.substr(firstLineEnd + 1);

  std::istringstream asGiven(lines);
  const auto found = backend::MountPointOf(asGiven, device);
  Require(!found || found->size() <= lines.size(), "a mount point is no longer than its line");
  if (nul == std::string::npos) return 0;

  // Mount points are absolute, so never empty, and hold no NUL.
  const std::string mountPoint = "/" + input.substr(nul + 1, input.find('\0', nul + 1) - nul - 1);
  std::istringstream withMount("36 35 259:7 / " + KernelEscaped(mountPoint) +
                               " rw,relatime shared:1 - vfat /dev/sdz1 rw\n" + lines);
  Require(backend::MountPointOf(withMount, "259:7") == mountPoint,
          "the mount point comes back as the kernel was given it");
  return 0;
}
