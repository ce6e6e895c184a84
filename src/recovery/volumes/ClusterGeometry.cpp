/*
 * Finds the grid on which a source's clusters lie, going from the surest evidence to the weakest.
 * FindGeometry tries a boot sector at the start, then one at the first listed partition, and falls
 * back on the alignment of the hits when neither can be read or recognised.
 */
#include "recovery/volumes/ClusterGeometry.h"

#include <algorithm>
#include <array>
#include <bit>

#include "recovery/volumes/BootSector.h"
#include "recovery/support/Sector.h"

namespace salvorin::recovery::volumes {
namespace {

constexpr std::int64_t kSector = kSectorSize;
constexpr std::int64_t kLargestAlignment = 64 * 1024;

using BootBytes = std::span<const std::uint8_t, kBootSectorBytes>;

bool Read(SectorSource& source, std::int64_t offset, std::array<std::uint8_t, kSector>& sector) {
  return source.Seek(offset) && source.Read(sector).bytes == kSector;
}

}  // namespace

std::int64_t ClusterGeometry::Floor(std::int64_t offset) const {
  const std::int64_t from = offset - dataStart;
  // Division truncates toward zero, so offsets before dataStart are rounded by hand. With size
  // 4096 and dataStart 10240, offset 5000 lies 5240 before it, which makes 2 clusters and gives
  // 2048.
  const std::int64_t whole = from >= 0 ? from / size : -((-from + size - 1) / size);
  return dataStart + whole * size;
}

std::optional<ClusterGeometry> GeometryOfBootSector(const std::uint8_t* s,
                                                    std::int64_t volumeStart) {
  const auto clusters = ReadVolumeClusters(BootBytes(s, kBootSectorBytes));
  if (!clusters) return std::nullopt;
  return ClusterGeometry{clusters->clusterBytes, volumeStart + clusters->dataOffset};
}

ClusterGeometry GeometryOfHits(std::span<const std::int64_t> hits) {
  std::uint64_t common = 0;
  for (const std::int64_t hit : hits) common |= static_cast<std::uint64_t>(hit);
  if (common == 0) return {};
  // The lowest bit set in any hit is the largest power of two dividing them all: 24576 and 40960
  // give 8192.
  const std::int64_t alignment = std::int64_t{1} << std::countr_zero(common);
  return {std::clamp(alignment, kSector, kLargestAlignment), 0};
}

ClusterGeometry FindGeometry(SectorSource& source, std::span<const std::int64_t> hits) {
  std::array<std::uint8_t, kSector> sector{};
  if (!Read(source, 0, sector)) return GeometryOfHits(hits);
  if (const auto boot = GeometryOfBootSector(sector.data(), 0)) return *boot;
  const std::optional<MasterBootRecord> record = ReadMasterBootRecord(sector);
  // A protective GPT record alone lists no starts, so it goes to the hits' alignment.
  if (record && !record->partitionStarts.empty()) {
    const std::int64_t first = record->partitionStarts.front();
    if (Read(source, first, sector))
      if (const auto boot = GeometryOfBootSector(sector.data(), first)) return *boot;
  }
  return GeometryOfHits(hits);
}

}  // namespace salvorin::recovery::volumes
