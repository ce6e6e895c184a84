// Which block devices become physical drives and which get volume letters, from listings as sysfs
// could give them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/DeviceTable.h"

namespace salvorin::platform::linux_backend {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// A whole disk names itself as its disk. The default size only has to be other than zero, as an
// empty device is no drive.
BlockDevice Disk(const std::string& name, std::uint64_t size = kMiB) {
  return {name, name, false, size};
}

BlockDevice Partition(const std::string& name, const std::string& disk) {
  return {name, disk, true, kMiB};
}

// Stops at the first number without a drive, so it relies on the numbers having no gaps.
std::vector<std::string> DriveNames(const DeviceTable& table) {
  std::vector<std::string> names;
  for (unsigned n = 0; const BlockDevice* drive = table.Drive(n); ++n) names.push_back(drive->name);
  return names;
}

// Gives 26 places, 'A' at index 0 and 'C' at index 2, with "-" for a letter that has no volume.
std::vector<std::string> VolumeNames(const DeviceTable& table) {
  std::vector<std::string> names;
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    names.push_back(table.Volume(letter) ? table.Volume(letter)->name : "-");
  return names;
}

TEST(DeviceTable, NumbersWholeDisksAndLettersVolumesInNameOrder) {
  const DeviceTable table({
      Partition("sda2", "sda"), Disk("sr0"), Disk("loop10"), Disk("sdb"), Disk("zram0"),
      Disk("loop1"), Disk("ram0"), Partition("sda1", "sda"), Disk("loop0", 0), Disk("sda"),
      Partition("sda10", "sda"), Disk("loop2"),
  });

  // Names sort as text, so loop10 comes before loop2. The empty loop0 and the sr, ram and zram
  // devices get no number.
  EXPECT_EQ(DriveNames(table), (std::vector<std::string>{"loop1", "loop10", "loop2", "sda", "sdb"}));
  const std::vector<std::string> volumes = VolumeNames(table);
  // sda is a drive but gets no letter, because its partitions take them; sdb has none and gets one
  // itself.
  EXPECT_EQ(std::vector<std::string>(volumes.begin(), volumes.begin() + 9),
            (std::vector<std::string>{"-", "-", "loop1", "loop10", "loop2", "sda1", "sda10",
                                      "sda2", "sdb"}));
  EXPECT_EQ(volumes[9], "-");
}

TEST(DeviceTable, GivesLettersUpToZOnly) {
  std::vector<BlockDevice> listing;
  // Two-digit numbers throughout make text order and number order the same. The 24 letters from C
  // to Z go to loop10 up to loop33, and the last six disks stay drives without a letter.
  for (int n = 10; n < 40; ++n) listing.push_back(Disk("loop" + std::to_string(n)));
  const DeviceTable table(listing);

  EXPECT_EQ(table.Drives().size(), 30u);
  EXPECT_EQ(table.Volume('C')->name, "loop10");
  EXPECT_EQ(table.Volume('Z')->name, "loop33");
  EXPECT_EQ(table.Drive(30), nullptr);
  EXPECT_EQ(table.Volume('a'), nullptr);
}

TEST(DeviceTable, EmptyListingHasNoDrives) {
  const DeviceTable table({});
  EXPECT_EQ(table.Drive(0), nullptr);
  EXPECT_EQ(table.Volume('C'), nullptr);
}

}  // namespace
}  // namespace salvorin::platform::linux_backend
