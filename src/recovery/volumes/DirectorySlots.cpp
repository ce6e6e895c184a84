/*
 * Flattens a directory's pieces into one list of slot pointers. They point into the pieces' own
 * bytes, which must outlive the list.
 */
#include "recovery/volumes/DirectorySlots.h"

namespace salvorin::recovery::volumes {

SlotList SlotsOf(const std::vector<std::span<const std::uint8_t>>& pieces) {
  SlotList slots;
  for (const auto& piece : pieces) {
    if (piece.empty()) slots.push_back(nullptr);
    // A tail shorter than a slot is left out.
    for (std::size_t at = 0; at + kSlotBytes <= piece.size(); at += kSlotBytes)
      slots.push_back(piece.data() + at);
  }
  return slots;
}

}  // namespace salvorin::recovery::volumes
