// The one reader of boot sectors and partition tables: FAT12/16/32, exFAT and NTFS sectors as
// formatters write them and with each field out of bounds, the MBR's and the GPT's lists, and the
// clusters they give a card.
#include "recovery/volumes/BootSector.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "recovery/reading/Sources.h"
#include "recovery/volumes/ClusterGeometry.h"

namespace salvorin::testing {
namespace {

using namespace recovery::volumes;
using Sector = std::array<std::uint8_t, kBootSectorBytes>;

// Writes the lowest byte first, as these on-disk fields are stored: 512 in two bytes at 11 puts
// 0x00 at 11 and 0x02 at 12. The index is not checked, so the field must end within the sector.
void Put(Sector& s, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Leaves out the terminating zero, which would otherwise overwrite the first byte of the next
// field. Fixed-width names therefore carry their padding spaces in the literal.
void PutText(Sector& s, std::size_t at, const char* text) {
  std::memcpy(&s[at], text, std::strlen(text));
}

// Everything but the two signature bytes is zero, so a field that a builder does not set reads as
// 0.
Sector Signed() {
  Sector s{};
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// FAT fields as mkfs.vfat writes them; `fatSectors16` 0 makes it FAT32.
Sector Fat(int sectorsPerCluster, int reserved, int rootEntries, std::uint32_t totalSectors,
           std::uint32_t fatSectors, bool fat32) {
  Sector s = Signed();
  s[0] = 0xEB;
  s[1] = fat32 ? 0x58 : 0x3C;
  s[2] = 0x90;
  PutText(s, 3, "mkfs.fat");
  Put(s, 11, 512, 2);
  s[13] = static_cast<std::uint8_t>(sectorsPerCluster);
  Put(s, 14, reserved, 2);
  // Two copies of the FAT, which is why the expected data offsets count its sectors twice.
  s[16] = 2;
  Put(s, 17, rootEntries, 2);
  // The total goes into the 16-bit field when it fits and otherwise into the 32-bit one, the other
  // staying 0. FAT32 uses the wide field whatever the size.
  if (totalSectors < 0x10000 && !fat32)
    Put(s, 19, totalSectors, 2);
  else
    Put(s, 32, totalSectors, 4);
  s[21] = 0xF8;
  if (fat32) {
    // The 16-bit FAT length at 22 stays 0 here, which marks the sector as FAT32 whatever its type
    // text says.
    Put(s, 36, fatSectors, 4);
    Put(s, 44, 2, 4);
    s[66] = 0x29;
    PutText(s, 71, "CARD       ");
    PutText(s, 82, "FAT32   ");
  } else {
    Put(s, 22, fatSectors, 2);
    s[38] = 0x29;
    PutText(s, 43, "CARD       ");
    PutText(s, 54, "FAT16   ");
  }
  return s;
}

// This sector carries the FAT16 text too, so the expected FAT12 cannot come from the label. 2880
// sectors less 33 before the data leave 2847 clusters, under FAT12's limit of 4085; the FAT16
// sector below has (40000 - 113) / 4 = 9971.
Sector Fat12() { return Fat(1, 1, 224, 2880, 9, false); }
Sector Fat16() { return Fat(4, 1, 512, 40000, 40, false); }
Sector Fat32() { return Fat(8, 32, 0, 1000000, 1000, true); }

Sector Exfat() {
  Sector s = Signed();
  s[0] = 0xEB;
  s[1] = 0x76;
  s[2] = 0x90;
  PutText(s, 3, "EXFAT   ");
  // The FAT fills sectors 128 to 191, so the heap at 256 lies clear of it. The case that moves the
  // heap to 150 puts it inside.
  Put(s, 80, 128, 4);   // the FAT's sector
  Put(s, 84, 64, 4);    // its length
  Put(s, 88, 256, 4);   // the cluster heap's sector
  Put(s, 92, 1000, 4);  // clusters
  Put(s, 96, 4, 4);     // the root directory's cluster
  // This byte and the next are powers of two: 2^9 bytes times 2^3 sectors make 4096-byte clusters.
  // A shift of 17 in the second would give 2^26 bytes, past the 32 MiB bound.
  s[108] = 9;           // 512-byte sectors
  s[109] = 3;           // 8 sectors a cluster
  s[110] = 1;           // FATs
  return s;
}

Sector Ntfs() {
  Sector s = Signed();
  s[0] = 0xEB;
  s[1] = 0x52;
  s[2] = 0x90;
  PutText(s, 3, "NTFS    ");
  Put(s, 11, 512, 2);
  // A plain count here, 8 * 512 = 4096 bytes. The cases with 0xE7 and 0xE6 use the byte as a
  // negative number, -25 and -26, for clusters of 2^25 and 2^26 bytes.
  s[13] = 8;
  return s;
}

// Works on its own copy, so each case starts from an intact sector and differs from it only in the
// fields its change touches.
Sector Changed(Sector s, const std::function<void(Sector&)>& change) {
  change(s);
  return s;
}

TEST(BootSector, FileSystemsAndTheirClusters) {
  struct Case {
    const char* what;
    Sector sector;
    // Expected apart from the clusters because the two can differ: NTFS gives clusters but no
    // layout.
    bool layout;  // a FAT or exFAT layout for the directories
    FileSystemKind kind = FileSystemKind::Fat32;
    std::int64_t clusterBytes = 0;  // 0: no clusters either
    // In bytes from the volume's start: reserved sectors, both FATs, then the fixed root
    // directory. FAT12 has 1 + 2 * 9 + 224 * 32 / 512 = 33 sectors, or 16896 bytes. NTFS counts
    // its clusters from the volume's start, hence 0.
    std::int64_t dataOffset = 0;
  };
  const Case cases[] = {
      {"FAT12", Fat12(), true, FileSystemKind::Fat12, 512, (1 + 18 + 14) * 512},
      {"FAT16", Fat16(), true, FileSystemKind::Fat16, 2048, (1 + 80 + 32) * 512},
      {"FAT32", Fat32(), true, FileSystemKind::Fat32, 4096, (32 + 2000) * 512},
      {"exFAT", Exfat(), true, FileSystemKind::ExFat, 4096, 256 * 512},
      {"NTFS", Ntfs(), false, {}, 4096, 0},
      // The type text is a label: the FAT's sizes tell FAT32 from the others.
      {"FAT32 whose type text is blank",
       Changed(Fat32(), [](Sector& s) { PutText(s, 82, "        "); }), true,
       FileSystemKind::Fat32, 4096, (32 + 2000) * 512},
      {"FAT32 whose type text says FAT16",
       Changed(Fat32(), [](Sector& s) { PutText(s, 54, "FAT16   "); }), true,
       FileSystemKind::Fat32, 4096, (32 + 2000) * 512},
      {"no signature", Changed(Fat32(), [](Sector& s) { s[511] = 0; }), false},
      {"sectors of 256 bytes", Changed(Fat16(), [](Sector& s) { Put(s, 11, 256, 2); }), false},
      {"sectors of 8 KiB", Changed(Fat16(), [](Sector& s) { Put(s, 11, 8192, 2); }), false},
      {"3 sectors a cluster", Changed(Fat16(), [](Sector& s) { s[13] = 3; }), false},
      {"no reserved sector", Changed(Fat16(), [](Sector& s) { Put(s, 14, 0, 2); }), false},
      {"no FAT", Changed(Fat16(), [](Sector& s) { s[16] = 0; }), false},
      {"a FAT32 root directory outside the clusters",
       Changed(Fat32(), [](Sector& s) { Put(s, 17, 512, 2); }), false},
      {"fewer sectors than the FATs take",
       Changed(Fat16(), [](Sector& s) { Put(s, 19, 100, 2); }), false},
      {"no jump", Changed(Fat16(), [](Sector& s) { s[0] = 0; }), false},
      {"no media byte", Changed(Fat16(), [](Sector& s) { s[21] = 0x12; }), false},
      {"exFAT of 256-byte sectors", Changed(Exfat(), [](Sector& s) { s[108] = 8; }), false},
      {"exFAT clusters past 32 MiB", Changed(Exfat(), [](Sector& s) { s[109] = 17; }), false},
      {"exFAT with three FATs", Changed(Exfat(), [](Sector& s) { s[110] = 3; }), false},
      {"exFAT's heap inside its FAT", Changed(Exfat(), [](Sector& s) { Put(s, 88, 150, 4); }),
       false},
      // Found by fuzzing: the directories read it as FAT16 while the clusters read NTFS.
      {"FAT16 fields under the name NTFS", Changed(Fat16(), [](Sector& s) { PutText(s, 3, "NTFS    "); }),
       false, {}, 2048, 0},
      {"NTFS of 0 sectors a cluster", Changed(Ntfs(), [](Sector& s) { s[13] = 0; }), false},
      {"NTFS clusters of 2^25 bytes", Changed(Ntfs(), [](Sector& s) { s[13] = 0xE7; }), false,
       {}, 32 * 1024 * 1024, 0},
      {"NTFS clusters of 2^26 bytes", Changed(Ntfs(), [](Sector& s) { s[13] = 0xE6; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto layout = ReadBootSector(c.sector);
    ASSERT_EQ(layout.has_value(), c.layout);
    if (layout) {
      EXPECT_EQ(layout->kind, c.kind);
    }
    // A second reader of the same bytes, checked even where the first one refused them.
    const auto clusters = ReadVolumeClusters(c.sector);
    ASSERT_EQ(clusters.has_value(), c.clusterBytes != 0);
    if (!clusters) continue;
    EXPECT_EQ(clusters->clusterBytes, c.clusterBytes);
    EXPECT_EQ(clusters->dataOffset, c.dataOffset);
    // Where both readers answer, they must place the data at the same byte, or directory entries
    // would lead to the wrong clusters.
    if (layout) {
      EXPECT_EQ(layout->dataOffset, c.dataOffset);
    }
  }
}

// A partition entry: its status byte, its type and its first sector.
Sector WithEntry(Sector s, int entry, std::uint8_t status, std::uint8_t type,
                 std::uint32_t firstSector) {
  // The table starts at byte 446 with four entries of 16 bytes, so `entry` runs from 0 to 3. Entry
  // 1 begins at 462 and its first sector is at 470.
  const std::size_t at = 446 + 16 * entry;
  s[at] = status;
  s[at + 4] = type;
  Put(s, at + 8, firstSector, 4);
  return s;
}

TEST(BootSector, MasterBootRecords) {
  // The starts are in bytes, not sectors. Extended, protective and zero-start entries add none yet
  // leave the record readable, while one impossible status byte refuses the whole record, even
  // with the other entries blank.
  const struct {
    const char* what;
    Sector sector;
    bool read;
    std::vector<std::int64_t> starts = {};
    bool protectsGpt = false;
  } cases[] = {
      {"one partition", WithEntry(Signed(), 0, 0x80, 0x0C, 2048), true, {2048 * 512}},
      {"the second entry alone", WithEntry(Signed(), 1, 0, 0x0C, 64), true, {64 * 512}},
      {"an extended partition is not followed",
       WithEntry(WithEntry(Signed(), 0, 0, 0x07, 2048), 1, 0, 0x0F, 9000), true, {2048 * 512}},
      {"a GPT's protective record", WithEntry(Signed(), 0, 0, 0xEE, 1), true, {}, true},
      {"an entry of no first sector", WithEntry(Signed(), 0, 0, 0x0C, 0), true, {}},
      {"a status byte no table has", WithEntry(Signed(), 2, 0x12, 0x0C, 64), false},
      {"no signature", Changed(WithEntry(Signed(), 0, 0, 0x0C, 64), [](Sector& s) { s[510] = 0; }),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto record = ReadMasterBootRecord(c.sector);
    ASSERT_EQ(record.has_value(), c.read);
    if (!record) continue;
    EXPECT_EQ(record->partitionStarts, c.starts);
    EXPECT_EQ(record->protectsGpt, c.protectsGpt);
  }
}

TEST(BootSector, GptHeaderAndEntries) {
  Sector header{};
  PutText(header, 0, "EFI PART");
  // The entries' first sector: 2 * 512 gives the offset of 1024 expected below. The next two
  // fields are the number of entries and the bytes in each.
  Put(header, 72, 2, 8);
  Put(header, 80, 128, 4);
  Put(header, 84, 128, 4);
  const auto entries = ReadGptHeader(header);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->offset, 1024);
  EXPECT_EQ(entries->Bytes(), 128 * 128);
  // Each of these spoils one field of the header accepted above: entries shorter than the
  // standard's 128 bytes, a count of 0, and a wrong signature.
  EXPECT_FALSE(ReadGptHeader(Changed(header, [](Sector& s) { Put(s, 84, 100, 4); })));
  EXPECT_FALSE(ReadGptHeader(Changed(header, [](Sector& s) { Put(s, 80, 0, 4); })));
  EXPECT_FALSE(ReadGptHeader(Changed(header, [](Sector& s) { s[0] = 'X'; })));

  std::vector<std::uint8_t> array(3 * 128);
  // One byte other than zero in the type is enough to make an entry used. The second entry stays
  // all zero, and the third has a first sector but no type, so only the first gives a start.
  array[0] = 0xAF;  // a type
  array[32] = 64;   // first sector 64
  array[2 * 128 + 32] = 99;  // no type: unused
  EXPECT_EQ(GptPartitionStarts(array, 128), std::vector<std::int64_t>{64 * 512});
}

// The clusters of a card whose MBR lists its volume in the second entry, the first left empty.
TEST(BootSector, ClustersOfTheFirstPartitionListed) {
  // The image is only 128 sectors long although its boot sector claims 1000000, so the geometry
  // has to come from the fields and not from the image's length.
  std::string card(128 * 512, '\0');
  const Sector mbr = WithEntry(Signed(), 1, 0, 0x0C, 64);
  const Sector boot = Fat32();
  std::memcpy(card.data(), mbr.data(), mbr.size());
  std::memcpy(card.data() + 64 * 512, boot.data(), boot.size());
  TempDir dir;
  WriteAll(dir / "card.img", card);
  recovery::ImageFileSource source(dir / "card.img");

  // The offset passed in, 1536, must not sway the result: the volume that the partition table
  // leads to decides it.
  const ClusterGeometry geometry = FindGeometry(source, std::vector<std::int64_t>{512 * 3});

  EXPECT_EQ(geometry.size, 4096);
  // The partition's start is added to the volume's own data offset: 64 + 2032 = 2096 sectors, or
  // 1073152 bytes, which lies past the end of this small image.
  EXPECT_EQ(geometry.dataStart, 64 * 512 + (32 + 2000) * 512);
}

}  // namespace
}  // namespace salvorin::testing
