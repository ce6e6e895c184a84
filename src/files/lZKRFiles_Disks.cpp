// Free and total space of drives and file systems, and the cylinder-and-sector word.
#include <cctype>
#include <optional>

#include "files/lZKRFiles.h"

namespace salvorin::files {
namespace {

constexpr std::uint8_t kLastDriveNumber = 26;  // Z

struct DiskSpace {
  std::int64_t freeForCaller = -1;
  std::int64_t total = -1;
};

// An empty path asks for the current folder's drive.
DiskSpace SpaceOf(const std::string& path) {
  std::int64_t available = 0, total = 0, totalFree = 0;
  if (!platform::Current().GetDiskFreeSpaceEx(path, &available, &total, &totalFree)) return {};
  return {available, total};
}

// The root "X:\" of drive n, "" for the current drive; none past Z, where no letter is left.
std::optional<std::string> RootOfDrive(std::uint8_t number) {
  if (number == 0) return std::string();
  if (number > kLastDriveNumber) return std::nullopt;
  return std::string{static_cast<char>('A' + number - 1), ':', '\\'};
}

DiskSpace SpaceOfDrive(std::uint8_t number) {
  const auto root = RootOfDrive(number);
  return root ? SpaceOf(*root) : DiskSpace{};
}

// Only a letter names a drive: "@", one before "A", would otherwise come out as drive 0, the
// current one.
std::optional<std::uint8_t> DriveNumberOf(char letter) {
  if (std::isalpha(static_cast<unsigned char>(letter)) == 0) return std::nullopt;
  return static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(letter)) - 'A' + 1);
}

DiskSpace SpaceOfDrive(char letter) {
  const auto number = DriveNumberOf(letter);
  return number ? SpaceOfDrive(*number) : DiskSpace{};
}

}  // namespace

std::int64_t ZKRFiles::fDiskFree(std::uint8_t Drive0Curr_1A_2B_3C) {
  return SpaceOfDrive(Drive0Curr_1A_2B_3C).freeForCaller;
}

std::int64_t ZKRFiles::fDiskFree(char DriveA_B_C) { return SpaceOfDrive(DriveA_B_C).freeForCaller; }

std::int64_t ZKRFiles::fDiskFree(const std::string& path) { return SpaceOf(path).freeForCaller; }

std::int64_t ZKRFiles::fDiskSize(std::uint8_t Drive0Curr_1A_2B_3C) {
  return SpaceOfDrive(Drive0Curr_1A_2B_3C).total;
}

std::int64_t ZKRFiles::fDiskSize(char DriveA_B_C) { return SpaceOfDrive(DriveA_B_C).total; }

std::int64_t ZKRFiles::fDiskSize(const std::string& path) { return SpaceOf(path).total; }

void ZKRFiles::FGetCylSectFromWord(std::uint16_t wIn, std::uint16_t& Cylinder,
                                   std::uint8_t& Sector) {
  Sector = static_cast<std::uint8_t>(wIn & 0x3F);
  Cylinder = static_cast<std::uint16_t>(((wIn & 0xC0) << 2) | (wIn >> 8));
}

void ZKRFiles::FSetCylSectToWord(std::uint16_t& wOut, std::uint16_t Cylinder,
                                 std::uint8_t Sector) {
  const auto low = static_cast<std::uint8_t>((Cylinder >> 8) * 64 + Sector);
  wOut = static_cast<std::uint16_t>(((Cylinder & 0xFF) << 8) | low);
}

}  // namespace salvorin::files
