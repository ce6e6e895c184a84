// The source read again after the scan, a block at a time: a rebuild reads the same clusters
// again and again, from every break and for every candidate, and the latest blocks read are kept
// so that each is read from the source once, not once a cluster and a try.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recovery/reading/Sources.h"
#include "recovery/rebuild/PhotoRebuild.h"

namespace salvorin::recovery::rebuild {

class BlockCache {
 public:
  BlockCache(SectorSource& source, std::int64_t blockBytes, std::size_t blocksKept)
      : source_(source), blockBytes_(blockBytes), blocksKept_(blocksKept) {}

  // False where the source ends or cannot be read before `into` is filled.
  bool Read(std::int64_t offset, std::span<std::uint8_t> into);
  // Read, for the rebuilds; valid while the cache is.
  ReadAt Reader() {
    return [this](std::int64_t offset, std::span<std::uint8_t> into) { return Read(offset, into); };
  }

 private:
  struct Kept {
    std::int64_t index;
    std::uint64_t used;
    std::vector<std::uint8_t> bytes;  // shorter than a block where the source ends or fails
  };

  const std::vector<std::uint8_t>* Block(std::int64_t index);

  SectorSource& source_;
  std::int64_t blockBytes_;
  std::size_t blocksKept_;
  std::vector<Kept> kept_;
  std::uint64_t clock_ = 0;
};

}  // namespace salvorin::recovery::rebuild
