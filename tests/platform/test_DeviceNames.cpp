// The Windows device and volume names, taken apart.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/DeviceNames.h"

namespace salvorin::platform::linux_backend {
namespace {

// Each name goes through both parsers, so a drive's name must also give no volume letter and the
// other way round; nullopt in both marks a name that neither accepts.
struct NameCase {
  std::string name;
  std::optional<unsigned> drive;
  std::optional<char> volume;
};

TEST(DeviceNames, TakesDriveNumbersAndVolumeLettersApart) {
  // Letter case is ignored, and a volume letter comes back upper case. A drive number has no
  // leading zero, sign or trailing text, and must fit: 99999999999 is past the 4294967295 of a
  // 32-bit unsigned.
  const NameCase cases[] = {
      {R"(\\.\PhysicalDrive0)", 0u, std::nullopt},
      {R"(\\.\physicaldrive17)", 17u, std::nullopt},
      {R"(\\.\PHYSICALDRIVE255)", 255u, std::nullopt},
      {R"(\\.\PhysicalDrive)", std::nullopt, std::nullopt},
      {R"(\\.\PhysicalDrive01)", std::nullopt, std::nullopt},
      {R"(\\.\PhysicalDrive1x)", std::nullopt, std::nullopt},
      {R"(\\.\PhysicalDrive-1)", std::nullopt, std::nullopt},
      {R"(\\.\PhysicalDrive99999999999)", std::nullopt, std::nullopt},
      {R"(PhysicalDrive0)", std::nullopt, std::nullopt},
      {R"(\\.\c:)", std::nullopt, 'C'},
      {R"(\\.\Z:)", std::nullopt, 'Z'},
      {R"(\\.\C:\)", std::nullopt, std::nullopt},
      {R"(\\.\1:)", std::nullopt, std::nullopt},
      {R"(\\?\C:)", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PhysicalDriveNumber(c.name), c.drive) << c.name;
    EXPECT_EQ(VolumeDeviceLetter(c.name), c.volume) << c.name;
  }
}

TEST(DeviceNames, ReadsTheLetterOfAVolumeRoot) {
  // Here the final backslash may be present or absent, while VolumeDeviceLetter refuses it. A
  // forward slash or anything after the root gives no letter.
  const std::pair<std::string, std::optional<char>> cases[] = {
      {R"(C:\)", 'C'}, {"d:", 'D'},           {R"(e:\)", 'E'},
      {"C:/", std::nullopt}, {R"(C:\x)", std::nullopt}, {R"(1:\)", std::nullopt},
      {"C", std::nullopt},   {"/tmp", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& [root, letter] : cases) EXPECT_EQ(VolumeRootLetter(root), letter) << root;
}

}  // namespace
}  // namespace salvorin::platform::linux_backend
