// A volume's directories read from what was kept of them: the tree from the root, live folders
// first, then the deleted ones, then the lost folders (clusters of a directory that no entry
// leads to, such as a card formatted again keeps). Every walk is bounded: a folder's clusters are
// read once, chains and depths are capped, so loops and cross-links in a damaged card end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "recovery/volumes/DirectoryEntry.h"
#include "recovery/volumes/VolumeCollector.h"

namespace salvorin::recovery::volumes {

struct VolumeTree {
  std::vector<DirectoryEntry> entries;
  std::string label;  // the root's volume label entry; empty when it has none
};

// `volume` is the volume's index in the listing; at most `mostEntries` entries are listed.
VolumeTree ReadVolumeTree(const CollectedVolume& collected, std::size_t volume,
                          std::size_t mostEntries);

}  // namespace salvorin::recovery::volumes
