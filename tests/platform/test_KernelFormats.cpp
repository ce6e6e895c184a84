// Reading what the kernel hands out: identify strings in its byte order, escaped mount points.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "platform/linux/DiskQueries.h"
#include "platform/linux/Volumes.h"

namespace salvorin::platform::linux_backend {
namespace {

// Writes no terminator and no padding, so the bytes after the text keep what they held; the text
// must fit within the data.
void Put(IdentifyData& data, int byte, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) data[byte + i] = static_cast<std::uint8_t>(text[i]);
}

// Takes a fixed length, so zero bytes come along instead of ending the string.
std::string Take(const IdentifyData& data, int byte, int length) {
  return std::string(data.begin() + byte, data.begin() + byte + length);
}

TEST(IdentifyStrings, GoBackToTheDriveOrderAndNothingElseMoves) {
  IdentifyData data{};
  Put(data, 20, "SERIAL-0123456789ABC");
  Put(data, 46, "FW01.2.3");
  Put(data, 54, "MODEL X 1TB");
  // These bytes lie outside the three strings and must come through unswapped.
  Put(data, 120, "\x01\x02\x03\x04");

  RestoreDriveStringOrder(data);

  EXPECT_EQ(Take(data, 20, 20), "ESIRLA0-21436587A9CB");
  EXPECT_EQ(Take(data, 46, 8), "WF102.3.");
  // The text has 11 characters, so its last pair is 'B' and a zero byte, which swap too. The
  // explicit 12 keeps the literal from ending at that zero.
  EXPECT_EQ(Take(data, 54, 12), std::string("OMED L XT1\0B", 12));
  EXPECT_EQ(Take(data, 120, 4), "\x01\x02\x03\x04");
}

std::optional<std::string> MountPointIn(const std::string& mountinfo, const std::string& device) {
  std::istringstream lines(mountinfo);
  return MountPointOf(lines, device);
}

TEST(MountInfo, FindsTheMountPointOfADeviceNumber) {
  // The third field is the device number and the fifth the mount point, where \040 is a blank and
  // \134 a backslash. The 8:17 line stands before those of 8:1, so matching only the start of the
  // number would find the wrong mount.
  const std::string mountinfo =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "98 28 8:17 / /media/my\\040card\\134x rw - vfat /dev/sdb1 rw\n"
      "99 28 8:1 / /boot rw - ext4 /dev/sda1 rw\n"
      "100 28 8:1 / /srv/again rw - ext4 /dev/sda1 rw\n";
  EXPECT_EQ(MountPointIn(mountinfo, "8:17"), "/media/my card\\x");
  // Of two mounts of one device, the first listed is given.
  EXPECT_EQ(MountPointIn(mountinfo, "8:1"), "/boot");
  EXPECT_EQ(MountPointIn(mountinfo, "8:2"), std::nullopt);
}

// The kernel escapes only blanks, tabs, line ends and backslashes; other white space is part of
// the name.
TEST(MountInfo, MountPointKeepsTheWhiteSpaceTheKernelLeavesUnescaped) {
  // Reading fields with a stream's >> would cut these names at \v, \f or \r, and trimming white
  // space would lose the \v at the end of the second.
  const std::string mountinfo =
      "98 28 8:17 / /media/a\vb\fc\rd rw - vfat /dev/sdb1 rw\n"
      "99 28 8:18 / /media/e\v rw - vfat /dev/sdb2 rw\n";
  EXPECT_EQ(MountPointIn(mountinfo, "8:17"), "/media/a\vb\fc\rd");
  EXPECT_EQ(MountPointIn(mountinfo, "8:18"), "/media/e\v");
}

}  // namespace
}  // namespace salvorin::platform::linux_backend
