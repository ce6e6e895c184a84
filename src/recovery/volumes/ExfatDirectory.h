// exFAT directories: which 32-byte slots can be entries, and the files and folders their entry
// sets describe, deleted sets included (a deleted set keeps everything but its in-use marks).
#pragma once

#include <cstdint>

#include "recovery/volumes/DirectorySlots.h"

namespace salvorin::recovery::volumes {

inline bool IsExfatEnd(const std::uint8_t* slot) { return slot[0] == 0; }

// Whether a slot that does not end the directory is an entry of a kind exFAT defines.
bool ExfatSlotFits(const std::uint8_t* slot);

// Whether an entry set whose checksum holds begins at `slots[at]`.
bool BeginsExfatSet(const SlotList& slots, std::size_t at);

FolderContents ListExfatDirectory(const SlotList& slots);

}  // namespace salvorin::recovery::volumes
