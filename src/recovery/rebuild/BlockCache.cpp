/*
 * Serves a byte range that may span blocks by copying from one block after another, each found
 * among those kept or read in, the least recently used making room.
 */
#include "recovery/rebuild/BlockCache.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace salvorin::recovery::rebuild {

bool BlockCache::Read(std::int64_t offset, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    const std::int64_t index = offset / blockBytes_;
    const std::vector<std::uint8_t>* block = Block(index);
    const std::int64_t within = offset - index * blockBytes_;
    // From a block cut short at 1000 bytes, a longer read copies up to there, comes back with
    // `within` at 1000 and fails, `into` partly filled.
    if (block == nullptr || within >= std::ssize(*block)) return false;
    const std::size_t count =
        std::min(into.size(), block->size() - static_cast<std::size_t>(within));
    std::memcpy(into.data(), block->data() + within, count);
    into = into.subspan(count);
    offset += static_cast<std::int64_t>(count);
  }
  return true;
}

// The pointer holds only until the next call, which may erase or move the kept blocks.
const std::vector<std::uint8_t>* BlockCache::Block(std::int64_t index) {
  for (Kept& kept : kept_)
    if (kept.index == index) {
      kept.used = ++clock_;
      return &kept.bytes;
    }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(blockBytes_));
  if (!source_.Seek(index * blockBytes_)) return nullptr;
  const std::int64_t read = source_.Read(bytes).bytes;
  // A failed read leaves the kept blocks as they were, and the next call tries the source again.
  if (read <= 0) return nullptr;
  bytes.resize(static_cast<std::size_t>(read));
  if (kept_.size() == blocksKept_)
    kept_.erase(std::min_element(kept_.begin(), kept_.end(),
                                 [](const Kept& a, const Kept& b) { return a.used < b.used; }));
  kept_.push_back({index, ++clock_, std::move(bytes)});
  return &kept_.back().bytes;
}

}  // namespace salvorin::recovery::rebuild
