// Labels, mount points and free space of volumes and of the file systems that hold paths.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "platform/linux/DeviceTable.h"
#include "platform/linux/SysResult.h"

namespace salvorin::platform::linux_backend {

// The file system's label on the device; empty when it has none or no known file system.
SysResult<std::string> VolumeLabel(const std::string& devicePath);

// Where the device numbered `majorMinor` ("8:1") is mounted, read from a mountinfo listing.
std::optional<std::string> MountPointOf(std::istream& mountinfo, const std::string& majorMinor);

struct FreeSpace {
  std::int64_t availableToCaller = 0;
  std::int64_t total = 0;
  std::int64_t totalFree = 0;
};

// The file system that holds `path`, or its nearest existing parent.
SysResult<FreeSpace> FreeSpaceOfPath(const std::string& path);

// A mounted volume answers for its file system; an unmounted one gives its device size as the
// total and -1 for both free values.
SysResult<FreeSpace> FreeSpaceOfVolume(const BlockDevice& volume);

}  // namespace salvorin::platform::linux_backend
