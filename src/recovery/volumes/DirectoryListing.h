// What a card's directories list, with the files found by where their data begins, so that a
// file the scan rescues from a sector can be given its original name and dates.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "recovery/volumes/DirectoryEntry.h"

namespace salvorin::recovery::volumes {

class DirectoryListing {
 public:
  DirectoryListing() = default;
  DirectoryListing(std::vector<Volume> volumes, std::vector<DirectoryEntry> entries);

  const std::vector<Volume>& Volumes() const { return volumes_; }
  // Each volume's entries together: live ones from its root, then deleted ones, then lost ones.
  const std::vector<DirectoryEntry>& Entries() const { return entries_; }

  // The files (not folders) whose first cluster begins at byte `offset` of the source, the
  // likeliest first: live, then deleted, then lost ones; most recently modified first within each.
  std::vector<const DirectoryEntry*> FilesAt(std::int64_t offset) const;

 private:
  std::vector<Volume> volumes_;
  std::vector<DirectoryEntry> entries_;
  std::vector<std::pair<std::int64_t, std::size_t>> filesByOffset_;  // offset, index in entries_
};

}  // namespace salvorin::recovery::volumes
