// A card's directories as damage or a hostile card leaves them: the reader ends on any bytes,
// every offset it gives lies in a cluster of the volume, every name is UTF-8 and marked when it
// cannot be one part of a path, and the bytes handed in pieces of any size read the same.
//
// The first byte picks the volume: FAT12, FAT16, FAT32 or exFAT behind a boot sector of a small
// fixed layout, whose FAT, root directory and clusters are the input's bytes from the fourth
// on; or the input is the whole source, boot sector and partition table included. The second
// byte picks the cluster size, the third the size of the pieces fed. The seeds are the first
// sectors of the FATs and the first clusters of the cards tests/fixtures/named_card.py makes,
// laid out so.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "recovery/volumes/DirectoryReader.h"

namespace {

using salvorin::fuzz::FuzzInput;
using salvorin::fuzz::Require;
namespace dirs = salvorin::recovery::volumes;
using Bytes = std::vector<std::uint8_t>;

enum class Layout { Fat12, Fat16, Fat32, ExFat, Whole };

void Put16(Bytes& b, std::size_t at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); }
void Put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); }
void Put64(Bytes& b, std::size_t at, std::uint64_t v) { std::memcpy(&b[at], &v, 8); }

// FAT: one reserved sector, one FAT (16 sectors for FAT16, which needs 4,085 clusters or more),
// FAT12/16's root of 32 entries, then the clusters.
Bytes FatBootSector(Layout layout, unsigned clusterShift) {
  Bytes boot(512, 0);
  boot[0] = 0xEB;
  boot[2] = 0x90;
  const std::uint32_t sectorsPerCluster = 1u << clusterShift;
  const bool fat32 = layout == Layout::Fat32;
  const std::uint32_t fatSectors = layout == Layout::Fat16 ? 16 : 1;
  const std::uint32_t rootSectors = fat32 ? 0 : 2;
  const std::uint32_t clusters = layout == Layout::Fat16 ? 4100 : 100;
  Put16(boot, 11, 512);
  boot[13] = static_cast<std::uint8_t>(sectorsPerCluster);
  Put16(boot, 14, 1);
  boot[16] = 1;
  Put16(boot, 17, fat32 ? 0 : 32);
  boot[21] = 0xF8;
  Put16(boot, 22, fat32 ? 0 : fatSectors);
  Put32(boot, 32, 1 + fatSectors + rootSectors + clusters * sectorsPerCluster);
  if (fat32) {
    Put32(boot, 36, fatSectors);
    Put32(boot, 44, 2);
  }
  boot[510] = 0x55;
  boot[511] = 0xAA;
  return boot;
}

// exFAT: the FAT in sector 1, the clusters from sector 2, the root in cluster 2.
Bytes ExfatBootSector(unsigned clusterShift) {
  Bytes boot(512, 0);
  std::memcpy(&boot[3], "EXFAT   ", 8);
  Put64(boot, 72, 2 + (std::uint64_t{100} << clusterShift));
  Put32(boot, 80, 1);
  Put32(boot, 84, 1);
  Put32(boot, 88, 2);
  Put32(boot, 92, 100);
  Put32(boot, 96, 2);
  Put32(boot, 100, 0x1234ABCD);
  boot[108] = 9;
  boot[109] = static_cast<std::uint8_t>(clusterShift);
  boot[110] = 1;
  boot[510] = 0x55;
  boot[511] = 0xAA;
  return boot;
}

Bytes Source(Layout layout, unsigned clusterShift, const std::string& rest) {
  Bytes source;
  if (layout == Layout::ExFat)
    source = ExfatBootSector(clusterShift);
  else if (layout != Layout::Whole)
    source = FatBootSector(layout, clusterShift);
  source.insert(source.end(), rest.begin(), rest.end());
  return source;
}

dirs::DirectoryListing Read(const Bytes& source, std::size_t piece) {
  dirs::DirectoryReader reader;
  for (std::size_t at = 0; at < source.size(); at += piece)
    reader.Feed(static_cast<std::int64_t>(at),
                std::span(source).subspan(at, std::min(piece, source.size() - at)));
  return reader.Finish();
}

bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<std::uint8_t>(text[i + k]) >> 6) != 2) return false;
    i += length;
  }
  return true;
}

std::string Described(const dirs::DirectoryEntry& e) {
  return std::to_string(e.volume) + e.path + "/" + e.name + ":" + std::to_string(e.size) + "@" +
         std::to_string(e.offset) + (e.deleted ? "d" : "") + (e.lost ? "l" : "") +
         (e.unsafeName ? "u" : "") + (e.fitsVolume ? "f" : "") +
         std::to_string(static_cast<int>(e.layout));
}

void CheckEntry(const dirs::DirectoryListing& listing, const dirs::DirectoryEntry& e) {
  Require(e.volume < listing.Volumes().size(), "an entry belongs to a volume found");
  const dirs::Volume& v = listing.Volumes()[e.volume];
  if (e.offset >= 0) {
    const std::int64_t into = e.offset - v.dataOffset;
    Require(into >= 0 && into % v.clusterBytes == 0 && into / v.clusterBytes < v.clusterCount,
            "a first cluster lies on a cluster of its volume");
  }
  Require(IsUtf8(e.name) && IsUtf8(e.path), "names and paths are UTF-8");
  const bool plain = e.name.find('/') == std::string::npos && !e.name.empty() &&
                     std::none_of(e.name.begin(), e.name.end(),
                                  [](char c) { return static_cast<std::uint8_t>(c) < 0x20; });
  Require(e.unsafeName || plain, "a name that cannot be part of a path is marked");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const auto layout = static_cast<Layout>(input.UpTo(4));
  const unsigned clusterShift = static_cast<unsigned>(input.UpTo(3));
  const std::size_t piece = 1 + input.UpTo(4095);
  const Bytes source = Source(layout, clusterShift, input.Rest());

  const dirs::DirectoryListing whole = Read(source, std::max<std::size_t>(source.size(), 1));
  for (const dirs::DirectoryEntry& e : whole.Entries()) CheckEntry(whole, e);
  Require(whole.Entries().size() <= dirs::DirectoryReader::kMostEntries, "the entries are bounded");

  const dirs::DirectoryListing pieces = Read(source, piece);
  Require(pieces.Entries().size() == whole.Entries().size(),
          "pieces of any size give as many entries");
  for (std::size_t i = 0; i < whole.Entries().size(); ++i)
    Require(Described(pieces.Entries()[i]) == Described(whole.Entries()[i]),
            "pieces of any size read the same");
  return 0;
}
