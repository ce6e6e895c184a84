// What the check found, as the command line prints it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "recovery/checks/PhotoCheck.h"

namespace salvorin::recovery {

// A line for each class that has checked files (the photos' line alone when none has):
//   Photos: 200 whole, 3 damaged, 8 not pictures
//   RAW: 12 whole, 0 damaged, 1 unreadable
//   Clips: …   Sounds: …
// with ", N unchecked" where some could not be checked; then the lines naming the damaged, the
// unreadable ("Damaged: …", "Not pictures: …" for photos; "Damaged clips: …", "Unreadable
// clips: …" for the others) and the unchecked files.
std::string CheckSummary(const std::vector<CheckedFile>& files);

// How many files of a class the check found whole, damaged, unreadable and unchecked, by
// Integrity.
using IntegrityCounts = std::array<std::size_t, 4>;

// The counts' line of one class that is checked: "Photos: 200 whole, 3 damaged, 8 not pictures",
// with ", N unchecked" where some are.
std::string CountsLine(FileClass fileClass, const IntegrityCounts& counts);

}  // namespace salvorin::recovery
