// Which block devices a file system that holds a path is built on.
#pragma once

#include <string>
#include <vector>

namespace salvorin::platform::linux_backend {

// The device the file system holding `path` (or its nearest existing parent) is mounted from,
// and every device beneath it (the partitions under a device-mapper volume), by their /dev
// names. Empty when that file system lies on no block device (tmpfs, a network share).
std::vector<std::string> BlockDevicesUnder(const std::string& path);

}  // namespace salvorin::platform::linux_backend
