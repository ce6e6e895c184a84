// A volume's boot sector as a damaged card or a foreign file system leaves it: the file system is
// named from the sector alone, only with the boot signature, the sector count the drive list
// shows reads back as the count the sector holds, and the clusters the rebuild of photos takes
// from it are a power of two that the volume's data area is laid out in. The same reader gives
// the directories a layout whose areas follow each other, and the same sector read as an MBR
// lists partitions past its own sector.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "FuzzSupport.h"
#include "disks/lZKRDisks.h"
#include "recovery/text/NumberFormat.h"
#include "recovery/volumes/BootSector.h"
#include "recovery/volumes/ClusterGeometry.h"

namespace {

using salvorin::fuzz::Require;

// The drive list's number with its group separators taken out; "" is how it shows 0.
std::int64_t ReadBack(std::string shown) {
  std::erase(shown, ',');
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(shown.data(), shown.data() + shown.size(), value);
  Require(shown.empty() || (error == std::errc{} && end == shown.data() + shown.size()),
          "the drive list shows a number");
  return value;
}

// The bytes after the sector, if any, say where the volume starts: anywhere in the first 2^40
// sectors.
void RequireSoundGeometry(const std::uint8_t* boot, const std::uint8_t* data, std::size_t size) {
  namespace volumes = salvorin::recovery::volumes;
  const std::size_t sector = std::min<std::size_t>(size, 512);
  salvorin::fuzz::FuzzInput after(data + sector, size - sector);
  const std::int64_t volumeStart =
      (after.Number<std::int64_t>() & ((std::int64_t{1} << 40) - 1)) * 512;
  const std::optional<volumes::ClusterGeometry> geometry =
      volumes::GeometryOfBootSector(boot, volumeStart);
  if (!geometry) return;
  Require(boot[510] == 0x55 && boot[511] == 0xAA, "clusters come from a signed boot sector");
  const std::int64_t cluster = geometry->size;
  Require(cluster >= 512 && cluster <= 32 * 1024 * 1024 && (cluster & (cluster - 1)) == 0,
          "a cluster is a power of two from a sector to 32 MiB");
  Require(geometry->dataStart >= volumeStart, "the data area lies in the volume");
  for (const std::int64_t offset : {std::int64_t{0}, volumeStart, geometry->dataStart - 1,
                                    geometry->dataStart, geometry->dataStart + 3 * cluster + 1}) {
    const std::int64_t floor = geometry->Floor(offset);
    Require(floor <= offset && offset < geometry->Next(offset) &&
                (floor - geometry->dataStart) % cluster == 0,
            "an offset lies in the cluster that begins at its floor");
  }
}

// The FAT, the root directory of FAT12/16 and cluster 2 follow each other in the volume.
void RequireSoundLayout(std::span<const std::uint8_t, 512> boot) {
  namespace volumes = salvorin::recovery::volumes;
  const std::optional<volumes::VolumeLayout> layout = volumes::ReadBootSector(boot);
  if (layout) {
    const std::int64_t cluster = layout->clusterBytes;
    Require(cluster >= 512 && cluster <= 32 * 1024 * 1024 && (cluster & (cluster - 1)) == 0,
            "a layout's cluster is a power of two from a sector to 32 MiB");
    Require(layout->fatOffset > 0 && layout->fatBytes > 0 && layout->clusterCount > 0,
            "a layout has a FAT and clusters");
    Require(layout->rootOffset + layout->rootBytes <= layout->dataOffset &&
                layout->fatOffset + layout->fatBytes <= layout->dataOffset,
            "the FAT and the root directory lie before cluster 2");
    Require(volumes::ReadVolumeClusters(boot)->dataOffset == layout->dataOffset,
            "the directories and the clusters read one layout");
  }
  if (const auto record = volumes::ReadMasterBootRecord(boot)) {
    Require(record->partitionStarts.size() <= 4, "an MBR lists four partitions at most");
    for (const std::int64_t start : record->partitionStarts)
      Require(start >= 512 && start % 512 == 0, "a partition starts at a sector past the MBR");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace disks = salvorin::disks;
  using disks::TLogFatType;
  // One sector of its own, so that a read past it is caught; a short input ends in zeros.
  const auto boot = std::make_unique<std::uint8_t[]>(disks::kSector);
  std::memcpy(boot.get(), data, std::min<std::size_t>(size, disks::kSector));

  RequireSoundGeometry(boot.get(), data, size);
  RequireSoundLayout(std::span<const std::uint8_t, 512>(boot.get(), 512));

  const TLogFatType type = disks::TLogDriveStreamNT::dDetectFATSystem(boot.get());
  if (type == TLogFatType::lftUnknow) return 0;
  Require(boot[510] == 0x55 && boot[511] == 0xAA, "a known file system has the boot signature");

  const std::int64_t count = disks::BootSectorCount(boot.get(), type);
  if (type != TLogFatType::lftNTFS && type != TLogFatType::lftExFAT)
    Require(count >= 0 && count <= std::numeric_limits<std::uint32_t>::max(),
            "a FAT volume counts its sectors in a 16-bit or a 32-bit field");
  Require(ReadBack(salvorin::recovery::FormatNumber(count, ",")) == count,
          "the drive list shows the sector count the boot sector holds");
  return 0;
}
