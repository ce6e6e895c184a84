// Where a card's clusters lie: from a FAT32 boot sector that mkfs.vfat wrote, at the card's start
// or inside a partition, from an NTFS one's cluster byte, and from the alignment of the hits when
// there is no boot sector.
#include "recovery/volumes/ClusterGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "recovery/reading/Sources.h"

namespace salvorin::testing {
namespace {

using namespace recovery::volumes;

// The cards are sparse images of 300 to 600 MB, too large to keep for the Windows run as the
// files of other makers are (MadeFiles.h).
#ifdef _WIN32
#define SKIP_WITHOUT_MKFS() GTEST_SKIP() << "mkfs.vfat and mtools run on the build machine"
#else
#define SKIP_WITHOUT_MKFS() static_cast<void>(0)
#endif

void RunCommand(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string Head(const std::string& file, std::size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::string head(bytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// A sparse FAT32 volume made by mkfs.vfat at `volumeSector` of the card with
// `sectorsPerCluster`, holding one file copied by mtools; where the file's bytes lie on the card.
struct Fat32Card {
  std::string image;
  std::int64_t fileOffset = -1;
};

Fat32Card MakeFat32Card(const TempDir& dir, int sectorsPerCluster, std::int64_t volumeSector) {
  Fat32Card card{dir / "card.img"};
  const std::int64_t volumeStart = volumeSector * 512;
  // Enough clusters that mtools takes the volume for FAT32.
  const std::int64_t volumeSize = std::int64_t{sectorsPerCluster} * 512 * 72000 + 4 * 1024 * 1024;
  RunCommand("truncate -s " + std::to_string(volumeStart + volumeSize) + " " + card.image);
  RunCommand("mkfs.vfat -F 32 -s " + std::to_string(sectorsPerCluster) + " --offset " +
             std::to_string(volumeSector) + " " + card.image + " > /dev/null");
  if (volumeSector > 0) {
    // An MBR listing the volume as its first partition, type FAT32 LBA.
    std::string mbr(512, '\0');
    mbr[446 + 4] = '\x0C';
    for (int i = 0; i < 4; ++i) mbr[446 + 8 + i] = static_cast<char>(volumeSector >> (8 * i));
    mbr[510] = '\x55';
    mbr[511] = '\xAA';
    std::fstream out(card.image, std::ios::binary | std::ios::in | std::ios::out);
    out.write(mbr.data(), 512);
  }
  const std::string probe = std::string("geometry probe ") + std::string(3000, 'p');
  WriteAll(dir / "probe.bin", probe);
  RunCommand("mcopy -i " + card.image + "@@" + std::to_string(volumeStart) + " " +
             (dir / "probe.bin") + " ::probe.bin");
  const std::size_t at = Head(card.image, 16 * 1024 * 1024).find(probe);
  if (at != std::string::npos) card.fileOffset = static_cast<std::int64_t>(at);
  return card;
}

// The volume's root directory takes its first cluster, the file the one after it.
TEST(ClusterGeometry, Fat32BootSectorGivesTheClustersOfTheVolume) {
  SKIP_WITHOUT_MKFS();
  const struct {
    const char* name;
    int sectorsPerCluster;
    std::int64_t volumeSector;
  } cases[] = {{"at the card's start", 8, 0}, {"inside a partition", 16, 2048}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Fat32Card card = MakeFat32Card(dir, c.sectorsPerCluster, c.volumeSector);
    ASSERT_GE(card.fileOffset, 0);
    recovery::ImageFileSource source(card.image);

    const ClusterGeometry geometry = FindGeometry(source, std::vector<std::int64_t>{512 * 3});

    EXPECT_EQ(geometry.size, c.sectorsPerCluster * 512);
    EXPECT_EQ(geometry.dataStart, card.fileOffset - geometry.size);
    EXPECT_EQ(geometry.Floor(card.fileOffset + 700), card.fileOffset);
    EXPECT_EQ(geometry.Next(card.fileOffset), card.fileOffset + geometry.size);
  }
}

// NTFS counts sectors a cluster up to 128, then holds the power of two negated; a hostile byte
// names no cluster at all.
TEST(ClusterGeometry, NtfsClusterByte) {
  const struct {
    std::uint8_t perCluster;
    std::int64_t size;  // 0: none
  } cases[] = {{0x08, 4096}, {0x80, 65536}, {0xF4, 4096}, {0xE7, 32 * 1024 * 1024},
               {0xE6, 0}, {0x81, 0}, {0x00, 0}, {0x03, 0}};
  for (const auto& c : cases) {
    std::array<std::uint8_t, 512> sector{};
    std::copy_n("NTFS    ", 8, sector.begin() + 3);
    sector[12] = 2;  // 512 bytes a sector
    sector[13] = c.perCluster;
    sector[510] = 0x55;
    sector[511] = 0xAA;
    const auto geometry = GeometryOfBootSector(sector.data(), 1 << 20);
    EXPECT_EQ(geometry ? geometry->size : 0, c.size) << int{c.perCluster};
    EXPECT_EQ(geometry ? geometry->dataStart : 1 << 20, 1 << 20);
  }
}

TEST(ClusterGeometry, WithoutABootSectorTheHitsAlignmentGivesTheClusters) {
  const struct {
    std::vector<std::int64_t> hits;
    std::int64_t size;
  } cases[] = {
      {{3 * 4096, 10 * 4096, 7 * 4096}, 4096},
      {{3 * 4096, 10 * 4096, 7 * 4096 + 512}, 512},
      {{0, 5 * 32768}, 32768},
      {{1 << 20, 1 << 22}, 64 * 1024},  // no file system has clusters that large for photos
      {{}, 512},
      {{0}, 512},
  };
  for (const auto& c : cases) {
    const ClusterGeometry geometry = GeometryOfHits(c.hits);
    EXPECT_EQ(geometry.size, c.size) << ::testing::PrintToString(c.hits);
    EXPECT_EQ(geometry.dataStart, 0);
  }

  TempDir dir;
  WriteAll(dir / "zeros.img", std::string(64 * 1024, '\0'));
  recovery::ImageFileSource zeros(dir / "zeros.img");
  EXPECT_EQ(FindGeometry(zeros, std::vector<std::int64_t>{8192, 3 * 8192}).size, 8192);
}

}  // namespace
}  // namespace salvorin::testing
