/*
 * Decodes sectors the caller has already read into volume layouts, cluster sizes and partition
 * starts; nothing here does any reading itself. ReadVolumeClusters sends NTFS to its own reader
 * and passes other sectors to ReadBootSector, which tries exFAT before FAT. A GPT takes two steps:
 * ReadGptHeader tells where the entry array lies and how wide an entry is, and GptPartitionStarts
 * then walks the array's bytes.
 */
#include "recovery/volumes/BootSector.h"

#include <algorithm>
#include <cstring>

#include "recovery/support/ByteFields.h"
#include "recovery/support/Sector.h"

namespace salvorin::recovery::volumes {
namespace {

using Sector = std::span<const std::uint8_t, kBootSectorBytes>;

constexpr std::int64_t kSector = kSectorSize;
// FAT12 counts fewer clusters than this, FAT16 fewer than 65,525.
constexpr std::uint32_t kFat12Clusters = 4085;
// With the two reserved entries added, the highest cluster number is 0x0FFFFFF6, one below FAT32's
// mark for a bad cluster, so no cluster number can be mistaken for a mark.
constexpr std::uint32_t kFat32MostClusters = 0x0FFFFFF5;
// 32 MiB, the largest cluster exFAT and NTFS allow.
constexpr int kLargestClusterShift = 25;
// Partition tables that list more than this are taken to be damaged.
constexpr std::uint32_t kMostGptEntries = 1024;

bool EndsInSignature(Sector sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::string TrimmedLabel(const std::uint8_t* field) {
  std::string label(reinterpret_cast<const char*>(field), 11);
  // For a field of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // label is erased.
  label.erase(label.find_last_not_of(' ') + 1);
  return label == "NO NAME" ? std::string() : label;
}

int FatEntryBits(FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::Fat12: return 12;
    case FileSystemKind::Fat16: return 16;
    default: return 32;
  }
}

// The first FAT as far as it holds entries of the volume's clusters (and the two reserved ones).
std::int64_t UsedFatBytes(FileSystemKind kind, std::uint32_t clusterCount, std::int64_t fatBytes) {
  const std::int64_t entries = std::int64_t{clusterCount} + 2;
  // Adding 7 rounds up to a whole byte: 5 clusters on FAT12 make 7 entries, 84 bits, so 11 bytes.
  // The minimum keeps the result within the FAT's real size.
  return std::min(fatBytes, (entries * FatEntryBits(kind) + 7) / 8);
}

struct FatFields {
  std::uint32_t bytesPerSector, sectorsPerCluster, reservedSectors, fatCount, rootEntries;
  std::uint64_t totalSectors, fatSectors;
  bool fat32;
};

// Sector and FAT sizes each have an old 16-bit field and a later 32-bit one, which counts only
// when the first is zero. The values are unchecked until FatFieldsFit has passed them.
FatFields ReadFatFields(Sector s) {
  const std::uint16_t total16 = LittleEndian16(&s[19]);
  const std::uint16_t fat16 = LittleEndian16(&s[22]);
  return {LittleEndian16(&s[11]),
          s[13],
          LittleEndian16(&s[14]),
          s[16],
          LittleEndian16(&s[17]),
          total16 != 0 ? total16 : LittleEndian32(&s[32]),
          fat16 != 0 ? fat16 : LittleEndian32(&s[36]),
          fat16 == 0};
}

// The signature alone also ends an MBR, so the jump instruction and the media byte must look like
// FAT's too. The power-of-two tests also rule out zero, which keeps ReadFat's divisions by these
// fields defined.
bool FatFieldsFit(const FatFields& f, Sector s) {
  const bool jump = (s[0] == 0xEB && s[2] == 0x90) || s[0] == 0xE9;
  const bool media = s[21] == 0xF0 || s[21] >= 0xF8;
  return jump && media && IsPowerOfTwo(f.bytesPerSector) && f.bytesPerSector >= 512 &&
         f.bytesPerSector <= 4096 && IsPowerOfTwo(f.sectorsPerCluster) &&
         f.sectorsPerCluster <= 128 && f.reservedSectors >= 1 && f.fatCount >= 1 &&
         f.fatCount <= 4 && f.fatSectors > 0 && (!f.fat32 || f.rootEntries == 0);
}

// Linux's rule: a FAT whose 16-bit size field is zero is FAT32; the others are told apart by
// their count of clusters.
std::optional<VolumeLayout> ReadFat(Sector s) {
  const FatFields f = ReadFatFields(s);
  if (!FatFieldsFit(f, s)) return std::nullopt;
  // Rounded up to whole sectors. A floppy with 224 root entries and 512-byte sectors needs 14;
  // with 1 reserved sector and two FATs of 9, the data begins at sector 33.
  const std::uint64_t rootSectors =
      (std::uint64_t{f.rootEntries} * 32 + f.bytesPerSector - 1) / f.bytesPerSector;
  const std::uint64_t firstData =
      f.reservedSectors + std::uint64_t{f.fatCount} * f.fatSectors + rootSectors;
  // Must come before the subtraction below, which is unsigned and would wrap to a huge cluster
  // count.
  if (firstData >= f.totalSectors) return std::nullopt;
  VolumeLayout v;
  std::uint64_t clusters = (f.totalSectors - firstData) / f.sectorsPerCluster;
  // The kind follows from the count the sectors give, before it is capped, because the cap itself
  // depends on the kind's entry width. The floppy's 2880 sectors leave 2847 clusters of one
  // sector, so it is FAT12.
  v.kind = f.fat32 ? FileSystemKind::Fat32
                   : (clusters < kFat12Clusters ? FileSystemKind::Fat12 : FileSystemKind::Fat16);
  const std::int64_t fatBytes = static_cast<std::int64_t>(f.fatSectors * f.bytesPerSector);
  // The FAT must have room for every cluster's entry; clusters beyond it cannot be used.
  const std::uint64_t fatRoom = static_cast<std::uint64_t>(fatBytes) * 8 / FatEntryBits(v.kind) - 2;
  // The floppy's FAT of 4608 bytes has room for 3072 entries, less the 2 reserved ones 3070
  // clusters, so its 2847 stand.
  clusters = std::min<std::uint64_t>({clusters, fatRoom, kFat32MostClusters});
  if (clusters == 0) return std::nullopt;
  v.clusterCount = static_cast<std::uint32_t>(clusters);
  v.clusterBytes = std::int64_t{f.bytesPerSector} * f.sectorsPerCluster;
  v.fatOffset = std::int64_t{f.reservedSectors} * f.bytesPerSector;
  v.fatBytes = UsedFatBytes(v.kind, v.clusterCount, fatBytes);
  // The root directory follows all copies of the FAT, not just the first. On FAT32 rootBytes comes
  // out as 0, since FatFieldsFit demands no root entries there, and rootCluster is used instead.
  v.rootOffset =
      v.fatOffset + static_cast<std::int64_t>(f.fatCount * f.fatSectors * f.bytesPerSector);
  v.rootBytes = std::int64_t{f.rootEntries} * 32;
  v.dataOffset = static_cast<std::int64_t>(firstData * f.bytesPerSector);
  const std::size_t extended = f.fat32 ? 64 : 36;  // the drive number, before the signature
  if (f.fat32) v.rootCluster = LittleEndian32(&s[44]);
  // Signature 0x28 vouches for the serial number only, 0x29 for the serial number and the label
  // after it. Without either, those bytes may be boot code and are left alone.
  if (s[extended + 2] == 0x29 || s[extended + 2] == 0x28)
    v.serial = LittleEndian32(&s[extended + 3]);
  if (s[extended + 2] == 0x29) v.bootLabel = TrimmedLabel(&s[extended + 7]);
  return v;
}

bool AllZero(const std::uint8_t* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

std::optional<VolumeLayout> ReadExfat(Sector s) {
  // The 53 zero bytes cover the place where FAT keeps its sizes, so a sector that passes here
  // could not pass as FAT.
  if (std::memcmp(&s[3], "EXFAT   ", 8) != 0 || !AllZero(&s[11], 53)) return std::nullopt;
  const unsigned sectorShift = s[108], clusterShift = s[109];
  // The sector shift is checked first because the subtraction is unsigned. A sector shift of 9
  // allows a cluster shift up to 16, which gives clusters of 32 MiB.
  if (sectorShift < 9 || sectorShift > 12 || clusterShift > kLargestClusterShift - sectorShift)
    return std::nullopt;
  if (s[110] < 1 || s[110] > 2) return std::nullopt;
  const std::int64_t sector = std::int64_t{1} << sectorShift;
  VolumeLayout v;
  v.kind = FileSystemKind::ExFat;
  v.clusterBytes = sector << clusterShift;
  v.fatOffset = LittleEndian32(&s[80]) * sector;
  v.dataOffset = LittleEndian32(&s[88]) * sector;
  v.clusterCount = std::min(LittleEndian32(&s[92]), kFat32MostClusters);
  v.rootCluster = LittleEndian32(&s[96]);
  v.serial = LittleEndian32(&s[100]);
  const std::int64_t fatBytes = LittleEndian32(&s[84]) * sector;
  v.fatBytes = UsedFatBytes(v.kind, v.clusterCount, fatBytes);
  // The FAT may not start on the boot sector, and the clusters may not begin before the FAT ends.
  const bool fits = v.fatOffset > 0 && fatBytes > 0 && v.dataOffset >= v.fatOffset + fatBytes &&
                    v.clusterCount > 0;
  if (!fits) return std::nullopt;
  return v;
}

// NTFS counts sectors a cluster up to 128; past that, the byte holds the size's power of two,
// negated, which a hostile byte would shift past the 64 bits. 0 when it names no size.
std::int64_t NtfsClusterBytes(Sector s) {
  const int perCluster = s[13];
  if (perCluster <= 0x80) return std::int64_t{LittleEndian16(&s[11])} * perCluster;
  const int shift = 256 - perCluster;
  return shift <= kLargestClusterShift ? std::int64_t{1} << shift : 0;
}

std::optional<VolumeClusters> ReadNtfs(Sector s) {
  const std::int64_t clusterBytes = NtfsClusterBytes(s);
  // The range is checked before the cast to 32 bits, so nothing is cut off. The lower bound also
  // turns away the 0 that stands for no size.
  const bool fits = clusterBytes >= kSector &&
                    clusterBytes <= (std::int64_t{1} << kLargestClusterShift) &&
                    IsPowerOfTwo(static_cast<std::uint32_t>(clusterBytes));
  if (!fits) return std::nullopt;
  return VolumeClusters{clusterBytes, 0};
}

// An NTFS volume's sector is read as NTFS only, whatever its FAT fields hold, so that the
// directories and the clusters never read one sector as two volumes.
bool NamesNtfs(Sector sector) { return std::memcmp(&sector[3], "NTFS", 4) == 0; }

}  // namespace

std::optional<VolumeLayout> ReadBootSector(Sector sector) {
  if (!EndsInSignature(sector) || NamesNtfs(sector)) return std::nullopt;
  if (auto exfat = ReadExfat(sector)) return exfat;
  return ReadFat(sector);
}

std::optional<VolumeClusters> ReadVolumeClusters(Sector sector) {
  if (!EndsInSignature(sector)) return std::nullopt;
  // NTFS must be settled before ReadBootSector is called, which refuses such sectors.
  if (NamesNtfs(sector)) return ReadNtfs(sector);
  const std::optional<VolumeLayout> layout = ReadBootSector(sector);
  if (!layout) return std::nullopt;
  return VolumeClusters{layout->clusterBytes, layout->dataOffset};
}

std::optional<MasterBootRecord> ReadMasterBootRecord(Sector sector) {
  if (!EndsInSignature(sector)) return std::nullopt;
  MasterBootRecord record;
  // Four entries of 16 bytes lie between the boot code and the signature. One status other than 0
  // or 0x80 rejects the whole table, since the sector is then more likely something else that ends
  // in the same signature.
  for (std::size_t entry = 446; entry < 510; entry += 16) {
    const std::uint8_t status = sector[entry], type = sector[entry + 4];
    if (status != 0 && status != 0x80) return std::nullopt;
    const std::int64_t start = LittleEndian32(&sector[entry + 8]);
    const bool extended = type == 0x05 || type == 0x0F || type == 0x85;
    if (type == 0xEE)
      record.protectsGpt = true;
    else if (type != 0 && !extended && start > 0)
      record.partitionStarts.push_back(start * kSector);
  }
  // A table with no usable entry still gives a record, with an empty list, so callers must check
  // the list before taking its front.
  return record;
}

std::optional<GptEntries> ReadGptHeader(Sector sector) {
  if (std::memcmp(sector.data(), "EFI PART", 8) != 0) return std::nullopt;
  GptEntries entries;
  const std::uint64_t firstSector = LittleEndian64(&sector[72]);
  entries.count = LittleEndian32(&sector[80]);
  entries.entryBytes = LittleEndian32(&sector[84]);
  // Sectors 0 and 1 hold the MBR and this header, so entries start at 2 or later. The bound of
  // 2^40 sectors keeps the byte offset at 2^49 or less, and the limits on count and width keep the
  // array within 4 MiB.
  const bool fits = firstSector >= 2 && firstSector < (std::uint64_t{1} << 40) &&
                    entries.count > 0 && entries.count <= kMostGptEntries &&
                    entries.entryBytes >= 128 && entries.entryBytes <= 4096 &&
                    IsPowerOfTwo(entries.entryBytes);
  if (!fits) return std::nullopt;
  entries.offset = static_cast<std::int64_t>(firstSector) * kSector;
  return entries;
}

std::vector<std::int64_t> GptPartitionStarts(std::span<const std::uint8_t> entries,
                                             std::uint32_t entryBytes) {
  std::vector<std::int64_t> starts;
  // The test of entryBytes stops a width of 0 from looping forever and keeps the fields read below
  // inside the entry. A partial entry at the end is ignored.
  for (std::size_t at = 0; entryBytes >= 128 && at + entryBytes <= entries.size();
       at += entryBytes) {
    const std::uint64_t first = LittleEndian64(&entries[at + 32]);
    // A type GUID of zeros marks an unused entry. A first sector of 2048 becomes byte 1,048,576.
    if (!AllZero(&entries[at], 16) && first > 0 && first < (std::uint64_t{1} << 40))
      starts.push_back(static_cast<std::int64_t>(first) * kSector);
  }
  return starts;
}

}  // namespace salvorin::recovery::volumes
