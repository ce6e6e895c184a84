// The Windows names of drives and volumes, taken apart.
#pragma once

#include <optional>
#include <string_view>

namespace salvorin::platform::linux_backend {

// True for every name in the device namespace ("\\.\..."), known or not.
bool IsDeviceName(std::string_view name);

// N of "\\.\PhysicalDriveN" in any case; decimal without leading zeros.
std::optional<unsigned> PhysicalDriveNumber(std::string_view name);

// The upper-case letter of "\\.\X:".
std::optional<char> VolumeDeviceLetter(std::string_view name);

// The upper-case letter of a volume root: "X:\" or "X:".
std::optional<char> VolumeRootLetter(std::string_view rootPath);

// The registry key that holds the count of physical drives, with or without its leading
// backslash, in any case; and that count's value name.
bool IsDiskEnumKey(std::string_view key);
bool IsDiskCountValue(std::string_view valueName);

}  // namespace salvorin::platform::linux_backend
