// Physical drives and volumes as sector sources of the operations.
#pragma once

#include <string>

#include "recovery/Sources.h"

namespace salvorin::recovery {

// Opens physical drive `number` (decimal text) read-only at its first sector.
OpenedSource OpenPhysicalDrive(const std::string& number);

// Opens the volume of `letter` read-only at its first sector.
OpenedSource OpenVolume(const std::string& letter);

}  // namespace salvorin::recovery
