// What /sys/class/block tells of each block device, as a kernel, a driver or a stale listing may
// give it: the fields are NUL-separated, three to a device (its name, where its link points, its
// size attribute's text). Sizes read as plain decimals or not at all, and the drive numbers and
// volume letters follow their rules whatever the listing holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/linux/DeviceTable.h"
#include "platform/linux/Sysfs.h"

namespace {

namespace backend = salvorin::platform::linux_backend;
using salvorin::fuzz::Require;

// Takes digits and nothing else, so an empty line, a sign, a blank or a value past 64 bits gives
// nullopt, while leading zeros pass. CheckTable's listing gets its sizes from UnsignedDecimal,
// which has to agree with this.
std::optional<std::uint64_t> ReferenceDecimal(std::string_view line) {
  if (line.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap without a sign of it. With
    // value at 1844674407370955161, a digit 5 still fits and gives the largest 64-bit number; a
    // digit 6 lowers the limit to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The prefixes are looked for in the disk's name, not the device's own, so a partition is ruled
// out along with its disk.
bool IsNoDrive(const backend::BlockDevice& device) {
  const std::string_view disk = device.disk;
  return device.sizeBytes == 0 || disk.starts_with("ram") || disk.starts_with("zram") ||
         disk.starts_with("sr");
}

void CheckTable(const std::vector<backend::BlockDevice>& listing) {
  const backend::DeviceTable table(listing);
  // Names of the disks that some partition in the listing claims, whether or not such a disk is
  // listed itself.
  std::set<std::string> partitioned;
  for (const auto& device : listing)
    if (device.isPartition) partitioned.insert(device.disk);

  const auto& drives = table.Drives();
  for (std::size_t n = 0; n < drives.size(); ++n) {
    // Compares addresses: Drive has to hand out the element of Drives() itself, not an equal copy.
    Require(table.Drive(static_cast<unsigned>(n)) == &drives[n], "drive N is the N-th drive");
    Require(!drives[n].isPartition && !IsNoDrive(drives[n]), "a drive is a whole disk");
    // Equal neighbours are allowed, since a listing may name a device twice.
    Require(n == 0 || drives[n - 1].name <= drives[n].name, "drives go in name order");
  }
  Require(table.Drive(static_cast<unsigned>(drives.size())) == nullptr, "no drive past the last");

  Require(table.Volume('A') == nullptr && table.Volume('B') == nullptr, "letters begin at C");
  std::vector<const backend::BlockDevice*> volumes;
  for (char letter = 'C'; letter <= 'Z' && table.Volume(letter) != nullptr; ++letter)
    volumes.push_back(table.Volume(letter));
  // Goes on from the first letter without a volume: after two volumes that is 'E'. After all 24 it
  // is the character past 'Z', and the loop does not run.
  for (char letter = static_cast<char>('C' + volumes.size()); letter <= 'Z'; ++letter)
    Require(table.Volume(letter) == nullptr, "letters are given without gaps");
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    Require(!IsNoDrive(*volumes[i]), "a volume is a drive's");
    Require(volumes[i]->isPartition || !partitioned.contains(volumes[i]->name),
            "a volume is a partition or a disk without partitions");
    Require(i == 0 || volumes[i - 1]->name <= volumes[i]->name, "letters go in name order");
  }
  Require(table.Volume('c') == nullptr, "letters are upper case");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> fields = salvorin::fuzz::NulSeparated(data, size);
  std::vector<backend::BlockDevice> listing;
  // One or two fields left over at the end make no device: of seven fields, the seventh is
  // ignored.
  for (std::size_t at = 0; at + 2 < fields.size(); at += 3) {
    const std::string& name = fields[at];
    const std::string line = backend::FirstLine(fields[at + 2]);
    Require(fields[at + 2].starts_with(line) && line.find('\n') == std::string::npos,
            "the first line is the attribute up to its first line end");
    const auto sectors = backend::UnsignedDecimal(line);
    // Compares the optionals, so both readers must refuse the same lines as well as agree on the
    // values.
    Require(sectors == ReferenceDecimal(line), "a size is a plain decimal of 64 bits");

    // A size that can't be read goes in as zero sectors, so the device still joins the listing.
    const auto device = backend::DescribeBlockDevice(name, fields[at + 1], sectors.value_or(0));
    Require(device.name == name && (device.isPartition || device.disk == name),
            "a whole disk is its own disk");
    listing.push_back(device);
  }
  CheckTable(listing);
  return 0;
}
