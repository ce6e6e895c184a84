// The report of a rescue in DFXML, the XML that digital-forensics tools write of carved files:
// the source, the program and its options, and for every rescued file where on the source it
// came from; with original names, the path, the times and whether it was deleted that the card's
// directories gave it (`original_filename`, `mtime`, `crtime`, `alloc` or `unalloc`).
#pragma once

#include <string>
#include <vector>

#include "recovery/checks/PhotoCheck.h"
#include "recovery/support/Fault.h"

namespace salvorin::recovery {

struct ReportSource {
  std::string name;         // the image file, or the drive as the user named it
  std::string commandLine;  // the program and its options
  std::string version;      // the program's
};

// Writes the report to `fileName`; the fault, with the system's reason, when it cannot. The
// class and the digest of a file appear where the check gave them.
Fault WriteRescueReport(const std::string& fileName, const ReportSource& source,
                        const std::vector<CheckedFile>& files);

}  // namespace salvorin::recovery
