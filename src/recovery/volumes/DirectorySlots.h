// A directory's 32-byte slots as the clusters found of it hold them, and what its entries say,
// in the same form for FAT and exFAT.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recovery/volumes/DirectoryEntry.h"

namespace salvorin::recovery::volumes {

inline constexpr std::size_t kSlotBytes = 32;

// Null where a piece of the directory is missing: no name or entry set runs across it.
using SlotList = std::vector<const std::uint8_t*>;

// The slots of `pieces` in order, an empty piece standing for a missing one.
SlotList SlotsOf(const std::vector<std::span<const std::uint8_t>>& pieces);

struct ListedEntry {
  std::string name;
  bool unsafeName = false;
  bool folder = false;
  bool deleted = false;
  bool noFatChain = false;  // exFAT's word that the clusters follow each other
  std::uint32_t firstCluster = 0;
  std::uint64_t size = 0;
  std::optional<EntryTime> modified;
  std::optional<EntryTime> created;
};

struct FolderContents {
  std::vector<ListedEntry> entries;
  std::optional<std::string> label;  // the volume label entry, as a root directory holds it
};

}  // namespace salvorin::recovery::volumes
