/*
 * Cuts pieces into slot pointers, which are valid only while the pieces' bytes live.
 */
#include "recovery/directories/DirectorySlots.h"

namespace salvorin::recovery::directories {

SlotList SlotsOf(const std::vector<std::span<const std::uint8_t>>& pieces) {
  SlotList slots;
  for (const auto& piece : pieces) {
    // An empty piece still takes one null slot, keeping its place.
    if (piece.empty()) slots.push_back(nullptr);
    for (std::size_t at = 0; at + kSlotBytes <= piece.size(); at += kSlotBytes)
      slots.push_back(piece.data() + at);
  }
  return slots;
}

}  // namespace salvorin::recovery::directories
