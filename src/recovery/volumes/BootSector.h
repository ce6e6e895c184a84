// Where a FAT12/16/32 or exFAT volume keeps its FAT, its root directory and its clusters, and
// where an NTFS volume's clusters lie, read from its boot sector; and where the partitions an MBR
// or a GPT lists begin. The one reader of these sectors for the directories and the clusters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recovery/volumes/DirectoryEntry.h"

namespace salvorin::recovery::volumes {

inline constexpr std::size_t kBootSectorBytes = 512;

// Offsets count from the volume's first byte.
struct VolumeLayout {
  FileSystemKind kind = FileSystemKind::Fat32;
  std::int64_t fatOffset = 0;
  std::int64_t fatBytes = 0;    // of the first FAT, as far as it holds entries of clusters
  std::int64_t rootOffset = 0;  // FAT12/16's root directory, which lies outside the clusters
  std::int64_t rootBytes = 0;
  std::int64_t dataOffset = 0;  // of cluster 2
  std::int64_t clusterBytes = 0;
  std::uint32_t clusterCount = 0;
  std::uint32_t rootCluster = 0;  // FAT32 and exFAT
  std::optional<std::uint32_t> serial;
  std::string bootLabel;  // FAT's label in the boot sector; "" when it names none
};

// The layout a boot sector gives, or nullopt when the sector is no FAT or exFAT boot sector or
// gives a layout no volume can have.
std::optional<VolumeLayout> ReadBootSector(std::span<const std::uint8_t, kBootSectorBytes> sector);

// The clusters of a FAT12/16/32, exFAT or NTFS volume, from its first byte: NTFS's clusters
// count from the volume's start, the others' from cluster 2. None when the sector is no such
// boot sector.
struct VolumeClusters {
  std::int64_t clusterBytes = 0;  // a power of two from 512 bytes to 32 MiB
  std::int64_t dataOffset = 0;
};
std::optional<VolumeClusters> ReadVolumeClusters(
    std::span<const std::uint8_t, kBootSectorBytes> sector);

// The byte offsets of the partitions a master boot record lists, and whether it is the
// protective record of a GPT. An extended partition's own list is not followed.
struct MasterBootRecord {
  std::vector<std::int64_t> partitionStarts;
  bool protectsGpt = false;
};
std::optional<MasterBootRecord> ReadMasterBootRecord(
    std::span<const std::uint8_t, kBootSectorBytes> sector);

// Where a GPT header (the sector after the MBR) puts its partition entries.
struct GptEntries {
  std::int64_t offset = 0;
  std::uint32_t count = 0;
  std::uint32_t entryBytes = 0;
  std::int64_t Bytes() const { return std::int64_t{count} * entryBytes; }
};
std::optional<GptEntries> ReadGptHeader(std::span<const std::uint8_t, kBootSectorBytes> sector);

// The byte offsets of the used entries of a GPT's partition array.
std::vector<std::int64_t> GptPartitionStarts(std::span<const std::uint8_t> entries,
                                             std::uint32_t entryBytes);

}  // namespace salvorin::recovery::volumes
