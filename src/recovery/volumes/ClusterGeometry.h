// Where a card's clusters lie: a file system writes a file's pieces a whole cluster at a time,
// so a fragmented photo breaks only at a cluster's boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "recovery/reading/Sources.h"
#include "recovery/support/Sector.h"

namespace salvorin::recovery::volumes {

struct ClusterGeometry {
  std::int64_t size = kSectorSize;
  std::int64_t dataStart = 0;  // a cluster's boundary; the ones before it count from the source's start

  // The boundary at or before `offset`, and the one after it.
  std::int64_t Floor(std::int64_t offset) const;
  std::int64_t Next(std::int64_t offset) const { return Floor(offset) + size; }
};

// The geometry a FAT12/16/32, exFAT or NTFS boot sector gives, for a volume that starts at
// `volumeStart` on the source; nullopt when `sector` (512 bytes) is no such boot sector.
std::optional<ClusterGeometry> GeometryOfBootSector(const std::uint8_t* sector,
                                                    std::int64_t volumeStart);

// Without a boot sector: the largest power of two from 512 to 64 KiB that divides every hit's
// offset, which is where a file system put the files' first clusters.
ClusterGeometry GeometryOfHits(std::span<const std::int64_t> hits);

// The boot sector of the source's start, else of the first partition its MBR lists, else the
// hits' alignment. Reads a sector or two of `source`.
ClusterGeometry FindGeometry(SectorSource& source, std::span<const std::int64_t> hits);

}  // namespace salvorin::recovery::volumes
