/*
 * Wraps another source and records the outcome of every read in a RescueMap. Read advances the
 * inner source, the position kept here and the map together, so seeks must go through this object
 * and not the inner one. With skipping on, bad sectors become zeros and are counted; the functions
 * at the end take the same figures from a map and put them into words.
 */
#include "recovery/reading/TrackedSource.h"

#include <algorithm>

#include "recovery/support/Sector.h"

namespace salvorin::recovery {

TrackedSource::TrackedSource(SectorSource& inner, bool skipUnreadable, RescueMap& map)
    : inner_(inner), skipUnreadable_(skipUnreadable), map_(map) {}

bool TrackedSource::Seek(std::int64_t position) {
  if (!inner_.Seek(position)) return false;
  // Changed only after the inner source has moved, or later marks would land on the wrong bytes.
  position_ = position;
  return true;
}

// Unreadable sectors come in runs: after one, the next sectors are read one at a time until one
// reads, so that each sector of a run fails only once, and then the rest goes in one read again.
ReadResult TrackedSource::Read(std::span<std::uint8_t> into) {
  const auto want = static_cast<std::int64_t>(into.size());
  ReadResult result;
  bool inUnreadableRun = false;
  while (result.bytes < want) {
    const std::int64_t length = inUnreadableRun ? std::min(kSectorSize, want - result.bytes)
                                                : want - result.bytes;
    const ReadResult part = inner_.Read(into.subspan(static_cast<std::size_t>(result.bytes),
                                                     static_cast<std::size_t>(length)));
    // Marked before the position advances, as the range begins at the old one. After a failure the
    // new position is that of the unreadable sector.
    map_.Mark(position_, part.bytes, BlockStatus::Finished);
    position_ += part.bytes;
    result.bytes += part.bytes;
    if (!part.failed) {
      if (part.bytes < length) break;  // the end of the data
      inUnreadableRun = false;
      continue;
    }
    // When the device is gone the sector itself is not to blame, so it keeps its status and a
    // later run reads it without asking for bad ones.
    if (!part.gone) map_.Mark(position_, kSectorSize, BlockStatus::Bad);
    // The seek past the bad sector runs only when skipping is allowed and the device is there. If
    // it is refused, the read ends with the original reason.
    if (part.gone || !skipUnreadable_ || !inner_.Seek(position_ + kSectorSize)) {
      result.failed = true;
      result.gone = part.gone;
      result.reason = part.reason;
      break;
    }
    CountUnreadable(position_);
    // Fits because the buffer holds whole sectors and a failure comes at a sector boundary.
    std::fill_n(into.begin() + result.bytes, kSectorSize, std::uint8_t{0});
    position_ += kSectorSize;
    result.bytes += kSectorSize;
    inUnreadableRun = true;
  }
  return result;
}

// Counts failures as they are met, so a sector that fails again after a seek back counts twice.
void TrackedSource::CountUnreadable(std::int64_t position) {
  const std::int64_t sector = position / kSectorSize;
  if (unreadable_.count++ == 0) unreadable_.first = sector;
  unreadable_.last = sector;
}

// Relies on the blocks coming in ascending order for `first` and `last`. A bad block from 1024 to
// 2048 with `end` at 1536 is cut to one sector, number 2.
UnreadableSectors UnreadableSectorsOf(const RescueMap& map, std::int64_t end) {
  UnreadableSectors unreadable;
  for (const MapBlock& block : map.Blocks()) {
    if (block.status != BlockStatus::Bad || block.pos >= end) continue;
    const std::int64_t blockEnd = std::min(block.pos + block.size, end);
    if (unreadable.count == 0) unreadable.first = block.pos / kSectorSize;
    unreadable.count += (blockEnd - block.pos) / kSectorSize;
    // blockEnd is the first byte after the block, hence the minus one.
    unreadable.last = blockEnd / kSectorSize - 1;
  }
  return unreadable;
}

// The two sector numbers are only the outer bounds; readable sectors may lie between them.
std::string UnreadableSummary(const UnreadableSectors& unreadable) {
  if (unreadable.count == 0) return {};
  if (unreadable.count == 1)
    return "1 unreadable sector was read as zeros, sector " + std::to_string(unreadable.first);
  return std::to_string(unreadable.count) + " unreadable sectors were read as zeros, from sector " +
         std::to_string(unreadable.first) + " to " + std::to_string(unreadable.last);
}

}  // namespace salvorin::recovery
