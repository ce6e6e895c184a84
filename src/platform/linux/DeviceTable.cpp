/*
 * Numbers drives and assigns volume letters from a snapshot of /sys/class/block. ReadBlockListing
 * describes each entry, and the DeviceTable constructor sorts and filters that listing into two
 * vectors, indexed by drive number and by distance from C. Lookups use only those vectors, so a
 * later change to the devices shows only in a table built from a new listing.
 */
#include "platform/linux/DeviceTable.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string_view>

#include "platform/linux/Sysfs.h"

namespace salvorin::platform::linux_backend {
namespace {

constexpr char kFirstVolumeLetter = 'C';
constexpr char kLastVolumeLetter = 'Z';
// Sysfs counts in this unit whatever sector size the device itself has.
constexpr std::uint64_t kSysfsSectorBytes = 512;
const std::string kClassBlock = "/sys/class/block/";

// Tests the disk's name rather than the device's own, so partitions of an excluded disk go with
// it. A size that could not be read arrives as 0 and also excludes the device.
bool IsNoDrive(const BlockDevice& device) {
  const std::string_view disk = device.disk;
  return device.sizeBytes == 0 || disk.starts_with("ram") || disk.starts_with("zram") ||
         disk.starts_with("sr");
}

std::set<std::string> DisksWithPartitions(const std::vector<BlockDevice>& listing) {
  std::set<std::string> disks;
  for (const auto& device : listing)
    if (device.isPartition) disks.insert(device.disk);
  return disks;
}

std::string LinkTarget(const std::string& name) {
  std::array<char, 512> target{};
  // readlink adds no terminating zero, so the string is built from the returned length. A failed
  // read gives an empty target, which DescribeBlockDevice takes for a whole disk.
  const ssize_t n = ::readlink((kClassBlock + name).c_str(), target.data(), target.size());
  return n > 0 ? std::string(target.data(), static_cast<std::size_t>(n)) : std::string();
}

BlockDevice ReadBlockDevice(const std::string& name) {
  return DescribeBlockDevice(name, LinkTarget(name),
                             ReadUnsigned(kClassBlock + name + "/size").value_or(0));
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  ::closedir(listing);
  return names;
}

}  // namespace

DeviceTable::DeviceTable(std::vector<BlockDevice> listing) {
  // Directory order is arbitrary; sorting keeps numbers and letters repeatable for the same
  // devices. The order is by character, so sda10 comes before sda2.
  std::sort(listing.begin(), listing.end(),
            [](const BlockDevice& a, const BlockDevice& b) { return a.name < b.name; });
  // Taken from the unfiltered listing, so a disk whose only partition is empty still counts as
  // partitioned and gets no letter itself.
  const auto partitioned = DisksWithPartitions(listing);
  const std::size_t letters = kLastVolumeLetter - kFirstVolumeLetter + 1;
  for (const auto& device : listing) {
    if (IsNoDrive(device)) continue;
    if (!device.isPartition) drives_.push_back(device);
    // With sda, its partition sda1 and an unpartitioned sdb, the drives are sda and sdb, while C
    // is sda1 and D is sdb.
    const bool holdsVolume = device.isPartition || !partitioned.contains(device.name);
    if (holdsVolume && volumes_.size() < letters) volumes_.push_back(device);
  }
}

// The pointer leads into the table's own vector and is valid only while the table lives unchanged;
// the same holds for Volume.
const BlockDevice* DeviceTable::Drive(unsigned number) const {
  return number < drives_.size() ? &drives_[number] : nullptr;
}

const BlockDevice* DeviceTable::Volume(char letter) const {
  if (letter < kFirstVolumeLetter || letter > kLastVolumeLetter) return nullptr;
  const auto index = static_cast<std::size_t>(letter - kFirstVolumeLetter);
  return index < volumes_.size() ? &volumes_[index] : nullptr;
}

// The link of a disk ends in ".../block/<disk>"; a partition's in ".../<disk>/<partition>".
BlockDevice DescribeBlockDevice(const std::string& name, const std::string& linkTarget,
                                std::uint64_t sectors) {
  const std::string parent = std::filesystem::path(linkTarget).parent_path().filename();
  BlockDevice device;
  device.name = name;
  device.isPartition = !parent.empty() && parent != "block";
  device.disk = device.isPartition ? parent : name;
  device.sizeBytes = sectors * kSysfsSectorBytes;
  return device;
}

std::vector<BlockDevice> ReadBlockListing() {
  std::vector<BlockDevice> listing;
  for (const auto& name : NamesIn(kClassBlock)) listing.push_back(ReadBlockDevice(name));
  return listing;
}

std::string DeviceNumberOf(const BlockDevice& device) {
  return ReadFirstLine(kClassBlock + device.name + "/dev").value_or("");
}

bool IsOnRemovableDisk(const BlockDevice& device) {
  return ReadUnsigned(kClassBlock + device.disk + "/removable").value_or(0) == 1;
}

}  // namespace salvorin::platform::linux_backend
