// Physical drives and volumes as sector sources of the operations.
#pragma once

#include <string>

#include "recovery/reading/Sources.h"

namespace salvorin::recovery {

// Opens physical drive `number` (decimal text) read-only at its first sector.
OpenedSource OpenPhysicalDrive(const std::string& number);

// Opens the volume of `letter` read-only at its first sector.
OpenedSource OpenVolume(const std::string& letter);

// Whether the file system holding `path` lies on the drive chosen as the source: the same disk
// or any of its partitions for a physical drive, the same volume for a volume. An image file is
// no drive.
bool IsOnSourceDrive(TReadDATA kind, const std::string& sourceName, const std::string& path);

}  // namespace salvorin::recovery
