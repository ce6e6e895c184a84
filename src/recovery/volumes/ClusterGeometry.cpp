#include "recovery/volumes/ClusterGeometry.h"

#include <array>
#include <algorithm>
#include <bit>

#include "disks/lZKRDisks.h"

namespace salvorin::recovery::volumes {
namespace {

constexpr std::int64_t kSector = 512;
constexpr std::int64_t kLargestAlignment = 64 * 1024;
// 32 MiB, the largest cluster exFAT allows.
constexpr int kLargestClusterShift = 25;

std::uint32_t Le(const std::uint8_t* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

bool IsPowerOfTwo(std::int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

std::optional<ClusterGeometry> Checked(std::int64_t size, std::int64_t dataStart) {
  if (!IsPowerOfTwo(size) || size < kSector || size > (std::int64_t{1} << kLargestClusterShift))
    return std::nullopt;
  return ClusterGeometry{size, dataStart};
}

std::optional<ClusterGeometry> ExFat(const std::uint8_t* s, std::int64_t volumeStart) {
  const int sectorShift = s[108], clusterShift = s[109];
  if (sectorShift < 9 || sectorShift > 12 || clusterShift > kLargestClusterShift - sectorShift)
    return std::nullopt;
  const std::int64_t bytesPerSector = std::int64_t{1} << sectorShift;
  return Checked(bytesPerSector << clusterShift, volumeStart + Le(s + 88, 4) * bytesPerSector);
}

std::optional<ClusterGeometry> Fat(const std::uint8_t* s, std::int64_t volumeStart,
                                   bool fat32) {
  const std::int64_t bytesPerSector = Le(s + 11, 2);
  const std::int64_t reserved = Le(s + 14, 2);
  const std::int64_t fats = s[16];
  const std::int64_t rootEntries = Le(s + 17, 2);
  const std::int64_t fatSectors = fat32 ? Le(s + 36, 4) : Le(s + 22, 2);
  if (!IsPowerOfTwo(bytesPerSector) || bytesPerSector < kSector) return std::nullopt;
  const std::int64_t rootSectors = (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
  return Checked(bytesPerSector * s[13],
                 volumeStart + (reserved + fats * fatSectors + rootSectors) * bytesPerSector);
}

std::optional<ClusterGeometry> Ntfs(const std::uint8_t* s, std::int64_t volumeStart) {
  const std::int64_t bytesPerSector = Le(s + 11, 2);
  const int perCluster = s[13];
  // Past 128 sectors a cluster, the byte holds the size's power of two, negated; a hostile one
  // would shift past the 64 bits.
  if (perCluster <= 0x80) return Checked(bytesPerSector * perCluster, volumeStart);
  const int shift = 256 - perCluster;
  if (shift > kLargestClusterShift) return std::nullopt;
  return Checked(std::int64_t{1} << shift, volumeStart);
}

bool Read(SectorSource& source, std::int64_t offset, std::array<std::uint8_t, kSector>& sector) {
  return source.Seek(offset) && source.Read(sector).bytes == kSector;
}

}  // namespace

std::int64_t ClusterGeometry::Floor(std::int64_t offset) const {
  const std::int64_t from = offset - dataStart;
  const std::int64_t whole = from >= 0 ? from / size : -((-from + size - 1) / size);
  return dataStart + whole * size;
}

std::optional<ClusterGeometry> GeometryOfBootSector(const std::uint8_t* s,
                                                    std::int64_t volumeStart) {
  if (s[510] != 0x55 || s[511] != 0xAA) return std::nullopt;
  switch (disks::TLogDriveStreamNT::dDetectFATSystem(s)) {
    case disks::TLogFatType::lftExFAT: return ExFat(s, volumeStart);
    case disks::TLogFatType::lftNTFS: return Ntfs(s, volumeStart);
    case disks::TLogFatType::lftFAT32: return Fat(s, volumeStart, true);
    case disks::TLogFatType::lftFAT16:
    case disks::TLogFatType::lftFAT12: return Fat(s, volumeStart, false);
    case disks::TLogFatType::lftUnknow: break;
  }
  return std::nullopt;
}

ClusterGeometry GeometryOfHits(std::span<const std::int64_t> hits) {
  std::uint64_t common = 0;
  for (const std::int64_t hit : hits) common |= static_cast<std::uint64_t>(hit);
  if (common == 0) return {};
  const std::int64_t alignment = std::int64_t{1} << std::countr_zero(common);
  return {std::clamp(alignment, kSector, kLargestAlignment), 0};
}

ClusterGeometry FindGeometry(SectorSource& source, std::span<const std::int64_t> hits) {
  std::array<std::uint8_t, kSector> sector{};
  if (!Read(source, 0, sector)) return GeometryOfHits(hits);
  if (const auto boot = GeometryOfBootSector(sector.data(), 0)) return *boot;
  // The first partition of an MBR: its type byte and its first sector.
  const std::uint8_t* entry = sector.data() + 446;
  const std::int64_t first = Le(entry + 8, 4) * kSector;
  if (sector[510] == 0x55 && sector[511] == 0xAA && entry[4] != 0 && first > 0 &&
      Read(source, first, sector))
    if (const auto boot = GeometryOfBootSector(sector.data(), first)) return *boot;
  return GeometryOfHits(hits);
}

}  // namespace salvorin::recovery::volumes
