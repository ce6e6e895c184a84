/*
 * Recognises device, volume and registry names by their text alone, without asking the system
 * whether the thing exists. The device parsers first require the device prefix and then match what
 * follows it as a whole, so trailing characters make them return nothing. Letters come back in
 * upper case whichever case was given.
 */
#include "platform/linux/DeviceNames.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace salvorin::platform::linux_backend {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kPhysicalDrive = "physicaldrive";

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<char> DriveLetter(char c) {
  // The cast matters: a negative char passed to the character functions is undefined behaviour.
  if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::optional<unsigned> PlainDecimal(std::string_view digits) {
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  for (const char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so the wider value cannot overflow itself: 4294967295 passes where
    // unsigned has 32 bits, and 4294967296 is refused.
    if (value > std::numeric_limits<unsigned>::max()) return std::nullopt;
  }
  return static_cast<unsigned>(value);
}

}  // namespace

bool IsDeviceName(std::string_view name) { return name.starts_with(kDevicePrefix); }

std::optional<unsigned> PhysicalDriveNumber(std::string_view name) {
  if (!IsDeviceName(name)) return std::nullopt;
  const auto rest = name.substr(kDevicePrefix.size());
  // A name that ends right after the prefix word has no number and is refused here.
  if (rest.size() <= kPhysicalDrive.size() ||
      !EqualsIgnoringCase(rest.substr(0, kPhysicalDrive.size()), kPhysicalDrive))
    return std::nullopt;
  return PlainDecimal(rest.substr(kPhysicalDrive.size()));
}

std::optional<char> VolumeDeviceLetter(std::string_view name) {
  if (!IsDeviceName(name)) return std::nullopt;
  const auto rest = name.substr(kDevicePrefix.size());
  if (rest.size() != 2 || rest[1] != ':') return std::nullopt;
  return DriveLetter(rest[0]);
}

std::optional<char> VolumeRootLetter(std::string_view rootPath) {
  const bool bare = rootPath.size() == 2;
  const bool rooted = rootPath.size() == 3 && rootPath[2] == '\\';
  // The length test comes first, so that index 1 exists when it is read.
  if (!(bare || rooted) || rootPath[1] != ':') return std::nullopt;
  return DriveLetter(rootPath[0]);
}

bool IsDiskEnumKey(std::string_view key) {
  if (key.starts_with('\\')) key.remove_prefix(1);
  return EqualsIgnoringCase(key, "SYSTEM\\CurrentControlSet\\Services\\Disk\\Enum");
}

bool IsDiskCountValue(std::string_view valueName) { return EqualsIgnoringCase(valueName, "Count"); }

}  // namespace salvorin::platform::linux_backend
