// Which Linux block devices the Windows names stand for: physical drive N is the N-th whole disk,
// volume letters go from C upward to every partition and every disk without partitions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace salvorin::platform::linux_backend {

// One entry of /sys/class/block.
struct BlockDevice {
  std::string name;        // as in /dev
  std::string disk;        // the whole disk it belongs to; its own name for a whole disk
  bool isPartition = false;
  std::uint64_t sizeBytes = 0;
};

class DeviceTable {
 public:
  // Sorts by name and leaves out what is no drive: empty devices, RAM disks, optical drives.
  explicit DeviceTable(std::vector<BlockDevice> listing);

  const std::vector<BlockDevice>& Drives() const { return drives_; }
  // Nothing past the last drive.
  const BlockDevice* Drive(unsigned number) const;
  // Nothing for a letter without a volume; `letter` is upper case.
  const BlockDevice* Volume(char letter) const;

 private:
  std::vector<BlockDevice> drives_;
  std::vector<BlockDevice> volumes_;  // the first is C
};

// The entry of /sys/class/block/<name>, by where its link points and its size in 512-byte sectors.
BlockDevice DescribeBlockDevice(const std::string& name, const std::string& linkTarget,
                                std::uint64_t sectors);

// The block devices the system lists now. Probing every drive number and letter rebuilds the
// table hundreds of times, so this reads only a link and the size of each device.
std::vector<BlockDevice> ReadBlockListing();

// The device's number as "major:minor"; empty when sysfs no longer lists it.
std::string DeviceNumberOf(const BlockDevice& device);

// The removable flag of the device's disk.
bool IsOnRemovableDisk(const BlockDevice& device);

}  // namespace salvorin::platform::linux_backend
