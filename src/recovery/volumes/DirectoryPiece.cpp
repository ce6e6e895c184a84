/*
 * Cuts bytes that arrive in chunks of any size into 32-byte slots and judges each slot as it
 * completes. Take assembles the slots, TakeSlot stores one or closes the piece, and Finish moves
 * the stored slots out, so it is called once, after the last Take. Once an end slot or a misfit
 * has been seen, further bytes are ignored.
 */
#include "recovery/volumes/DirectoryPiece.h"

#include <algorithm>

#include "recovery/volumes/DirectorySlots.h"
#include "recovery/volumes/ExfatDirectory.h"
#include "recovery/volumes/FatDirectory.h"

namespace salvorin::recovery::volumes {

void DirectoryPiece::Take(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty() && Open()) {
    // Whole slots are read straight from the input; partial_ serves only a slot split between
    // calls. If one call leaves 20 bytes over, the next gives 12 to complete the slot and then
    // returns to this direct path.
    if (partial_.empty() && bytes.size() >= kSlotBytes) {
      TakeSlot(bytes.data());
      bytes = bytes.subspan(kSlotBytes);
      continue;
    }
    const std::size_t take = std::min(kSlotBytes - partial_.size(), bytes.size());
    partial_.insert(partial_.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (partial_.size() < kSlotBytes) return;
    TakeSlot(partial_.data());
    partial_.clear();
  }
}

void DirectoryPiece::TakeSlot(const std::uint8_t* slot) {
  // The end is tested before the fit and also for kept pieces, so the end slot itself is never
  // stored.
  if (IsEnd(slot)) {
    ended_ = true;
    return;
  }
  if (!keep_ && !Fits(slot)) {
    rejected_ = true;
    slots_ = {};
    return;
  }
  slots_.insert(slots_.end(), slot, slot + kSlotBytes);
}

bool DirectoryPiece::Fits(const std::uint8_t* slot) const {
  return kind_ == FileSystemKind::ExFat ? ExfatSlotFits(slot) : FatSlotFits(slot);
}

// A cluster of exFAT slots counts as a directory's when a whole entry set checks out in it.
bool DirectoryPiece::HoldsAnEntrySet() const {
  const SlotList slots = SlotsOf({std::span<const std::uint8_t>(slots_)});
  for (std::size_t at = 0; at < slots.size(); ++at)
    if (BeginsExfatSet(slots, at)) return true;
  return false;
}

std::optional<StoredPiece> DirectoryPiece::Finish() {
  // A piece known to belong to a directory is returned even when empty, so its ended_ mark still
  // reaches the caller.
  if (keep_) return StoredPiece{std::move(slots_), ended_};
  if (rejected_ || slots_.empty()) return std::nullopt;
  if (kind_ == FileSystemKind::ExFat && !HoldsAnEntrySet()) return std::nullopt;
  slots_.shrink_to_fit();
  return StoredPiece{std::move(slots_), ended_};
}

}  // namespace salvorin::recovery::volumes
