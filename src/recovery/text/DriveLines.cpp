/*
 * Turns each drive or volume that answers a probe into one line of text. Both listing functions
 * open a single stream and point it at one number or letter after another through dInitChange; a
 * true return means the stream now describes that drive, so the line is built before the next
 * change. The try block surrounds the whole walk, so a throw at drive 3 leaves 4 to 255 unprobed.
 */
#include "recovery/text/DriveLines.h"

#include <exception>

#include "recovery/text/NumberFormat.h"

namespace salvorin::recovery {
namespace {

using disks::TDriveType;
using disks::TLogFatType;

// A type not named here gives empty text, and the line keeps its labels: "E: ,  Type:Fixed,
// Size:".
std::string FileSystemName(TLogFatType type) {
  switch (type) {
    case TLogFatType::lftFAT12: return "FAT12";
    case TLogFatType::lftFAT16: return "FAT16";
    case TLogFatType::lftFAT32: return "FAT32";
    case TLogFatType::lftNTFS: return "NTFS";
    case TLogFatType::lftExFAT: return "exFAT";
    default: return {};
  }
}

std::string DriveTypeName(TDriveType type) {
  switch (type) {
    case TDriveType::dtRemovable: return "Removable";
    case TDriveType::dtFixed: return "Fixed";
    default: return {};
  }
}

}  // namespace

std::string PhysicalDriveLine(int number, const disks::THardDriveStreamNT& drive,
                              std::string_view thousandsSeparator) {
  // A drive that reports more sectors than its geometry is shown by its own count.
  const bool tail = drive.dIsUndocumentedSize();
  // Size and sector count follow the same flag, so the two figures in a line come from one way of
  // counting.
  const std::int64_t size = tail ? drive.dUndocumentedSizeFull() : drive.dSize();
  const std::int64_t sectors = tail ? drive.dUnDocumentedAllSectors() : drive.dCountSectors();
  // FormatNumber gives "" for 0, so a drive reporting no size shows nothing after "Size:".
  return std::to_string(number) + ": " + drive.dGetModelName() + " ,Size:" +
         FormatNumber(size, thousandsSeparator) + " ,Sectors: " +
         FormatNumber(sectors, thousandsSeparator);
}

std::string LogicalDriveLine(char letter, disks::TLogDriveStreamNT& volume,
                             std::string_view thousandsSeparator) {
  return std::string(1, letter) + ": " + FileSystemName(volume.dGetFATSystem()) + ",  Type:" +
         DriveTypeName(volume.dGetDriveTypeAPI()) + ",  Size:" +
         FormatNumber(volume.dGetDiskSize(), thousandsSeparator) + " ,Sectors: " +
         FormatNumber(volume.dCountSectors(), thousandsSeparator) +
         "  ,DiskLabel: " + volume.dGetLabelName();
}

DriveList ListPhysicalDrives(std::string_view thousandsSeparator) {
  DriveList list;
  try {
    // Opened inside the try, so an exception from the constructor gives an empty list with
    // readError set.
    disks::THardDriveStreamNT drive(255, true);
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int number = 0; number <= 255; ++number)
      if (drive.dInitChange(static_cast<std::uint8_t>(number), true))
        list.lines.push_back(PhysicalDriveLine(number, drive, thousandsSeparator));
  } catch (const std::exception&) {
    list.readError = true;
  }
  return list;
}

DriveList ListLogicalDrives(std::string_view thousandsSeparator) {
  DriveList list;
  try {
    disks::TLogDriveStreamNT volume('c', true);
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      if (volume.dInitChange(letter, true))
        list.lines.push_back(LogicalDriveLine(letter, volume, thousandsSeparator));
  } catch (const std::exception&) {
    list.readError = true;
  }
  return list;
}

}  // namespace salvorin::recovery
