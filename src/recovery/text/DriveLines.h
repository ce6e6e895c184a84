// The lines that list the physical drives and the volumes for the user to choose from. Every line
// begins with the drive's number or letter and ":", which is all the operations take back from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "disks/lZKRDisks.h"

namespace salvorin::recovery {

std::string PhysicalDriveLine(int number, const disks::THardDriveStreamNT& drive,
                              std::string_view thousandsSeparator);
std::string LogicalDriveLine(char letter, disks::TLogDriveStreamNT& volume,
                             std::string_view thousandsSeparator);

struct DriveList {
  std::vector<std::string> lines;
  bool readError = false;  // probing stopped on an error; the lines gathered before it stay
};

// Probes drive numbers 0 to 255 on one stream, read-only.
DriveList ListPhysicalDrives(std::string_view thousandsSeparator);
// Probes letters A to Z on one stream, read-only.
DriveList ListLogicalDrives(std::string_view thousandsSeparator);

}  // namespace salvorin::recovery
