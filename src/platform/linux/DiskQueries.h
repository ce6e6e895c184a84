// What an open disk, volume or image file can tell about itself.
#pragma once

#include <array>
#include <cstdint>

#include "platform/linux/SysResult.h"

namespace salvorin::platform::linux_backend {

struct DiskSize {
  std::uint64_t bytes = 0;
  bool removable = false;
};

// A block device's size and its disk's removable flag; a regular file's length, never removable.
SysResult<DiskSize> SizeOfOpenDisk(int fd);

using IdentifyData = std::array<std::uint8_t, 512>;

// The ATA IDENTIFY DEVICE data, laid out as the drive sends it.
SysResult<IdentifyData> IdentifyDevice(int fd);

// The kernel hands out the serial, firmware and model strings with each word's bytes in reading
// order; the drive sends the first character of a pair in the word's high byte. Puts them back.
void RestoreDriveStringOrder(IdentifyData& data);

}  // namespace salvorin::platform::linux_backend
