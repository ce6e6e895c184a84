// FAT12/16/32 directories: which 32-byte slots can be entries, and what the entries say, deleted
// ones included.
#pragma once

#include <cstdint>
#include <optional>

#include "recovery/volumes/DirectorySlots.h"

namespace salvorin::recovery::volumes {

// Whether a slot ends the directory: no entry was ever written there or after it.
inline bool IsFatEnd(const std::uint8_t* slot) { return slot[0] == 0; }

// Whether a slot that does not end the directory can be an entry (a short entry, a long-name
// part, live or deleted): a cluster of data seldom passes this for every slot.
bool FatSlotFits(const std::uint8_t* slot);

// The clusters a folder's first slots name: its own ('.') and its parent's ('..', 0 for the
// root); nullopt when the slots are not those two entries.
struct DotEntries {
  std::uint32_t self;
  std::uint32_t parent;
};
std::optional<DotEntries> ReadDotEntries(const std::uint8_t* firstSlots, FileSystemKind kind);

// The entries of a directory, '.' and '..' left out.
FolderContents ListFatDirectory(const SlotList& slots, FileSystemKind kind);

}  // namespace salvorin::recovery::volumes
