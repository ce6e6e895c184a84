/*
 * Exercises the sector streams for physical drives and for lettered volumes on a fake platform
 * whose devices are backed by files in a temporary directory. A test serves a device with a
 * geometry, identify data or a boot sector, opens or retargets a stream on it, and compares sizes,
 * error codes and positions with what was served. The fake also records opened paths, seeks and
 * open handles, which shows when a stream reached the system and whether it let a handle go.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DiskFixtures.h"
#include "FakePlatform.h"
#include "TempDir.h"
#include "disks/lZKRDisks.h"

namespace salvorin::testing {
namespace {

using disks::THardDriveStreamNT;
using disks::TLastDriveErr;
using disks::TLogDriveStreamNT;
using disks::TLogFatType;

// Built from iterators, so zero bytes are kept and the string is 512 bytes long.
std::string SectorBytes(const Sector& sector) { return {sector.begin(), sector.end()}; }

class DriveStreamTest : public ::testing::Test {
 protected:
  // A drive of `sectors` sectors, each filled with its number's low byte.
  std::string MakeDisk(const std::string& name, std::size_t sectors) {
    std::string bytes;
    // Sector 10 is filled with the byte 10; from sector 256 on the values repeat.
    for (std::size_t s = 0; s < sectors; ++s) bytes.append(512, static_cast<char>(s));
    WriteAll(dir / name, bytes);
    return dir / name;
  }

  TempDir dir;
  FakePlatform fake;
  // Has to follow fake, so that it is destroyed first.
  platform::ScopedPlatform scope{fake};
};

// ---- physical drives ----

TEST_F(DriveStreamTest, DriveNumber255OpensNothing) {
  // The number 255 stands for no drive, which is why the error stays ldeNone: nothing was tried,
  // so nothing failed.
  THardDriveStreamNT drive(255, true);
  EXPECT_FALSE(drive.dIsDrive());
  EXPECT_EQ(drive.dLastDriveErr(), TLastDriveErr::ldeNone);
  EXPECT_EQ(drive.dSize(), -1);
  EXPECT_EQ(drive.dGetDriveUse(), 255);
  EXPECT_TRUE(fake.opened.empty());
}

TEST_F(DriveStreamTest, RetargetingClosesThePreviousDriveAlsoWhenTheNextFails) {
  fake.AddPhysicalDrive(0, {MakeDisk("d0", 8)});
  THardDriveStreamNT drive(0, true);
  ASSERT_TRUE(drive.dIsDrive());
  EXPECT_EQ(fake.OpenHandles(), 1);
  EXPECT_EQ(fake.openedAccess[0], platform::Access::Read);

  // Drive 1 is not registered, so opening it fails. The stream still gives up drive 0 and keeps
  // the new number, rather than falling back to the old drive.
  EXPECT_FALSE(drive.dInitChange(1, true));

  EXPECT_EQ(drive.dLastDriveErr(), TLastDriveErr::ldeCreateFile);
  EXPECT_EQ(drive.dGetDriveUse(), 1);
  EXPECT_EQ(drive.dSize(), -1);
  EXPECT_EQ(fake.OpenHandles(), 0);
  EXPECT_EQ(fake.opened.back(), "\\\\.\\PhysicalDrive1");
}

TEST_F(DriveStreamTest, GeometryGivesSizeWhateverTheBytesPerSector) {
  FakeDrive served{MakeDisk("d0", 8)};
  // The size is reckoned with 512 bytes whatever the geometry says: 1000 * 255 * 63 = 16,065,000
  // sectors, times 512 = 8,225,280,000 bytes. The 4096 is only passed on in the geometry itself.
  served.geometry = FakeGeometry{1000, 12, 255, 63, 4096};
  fake.AddPhysicalDrive(0, served);

  THardDriveStreamNT drive(0, true);

  EXPECT_EQ(drive.dSize(), 8225280000);
  EXPECT_EQ(drive.dCountSectors(), 16065000);
  EXPECT_EQ(drive.dNT_GetDriveHardGeometry()->BytesPerSector, 4096u);
  EXPECT_EQ(drive.dGetModelName(), "Not model name");  // no identity answer
  EXPECT_FALSE(drive.dIsUndocumentedSize());
  EXPECT_EQ(drive.dPos(), 0);
}

TEST_F(DriveStreamTest, FailedGeometryKeepsTheHandleOpen) {
  FakeDrive served{MakeDisk("d0", 8)};
  served.geometryFails = true;
  fake.AddPhysicalDrive(0, served);

  THardDriveStreamNT drive(0, true);

  EXPECT_FALSE(drive.dIsDrive());
  EXPECT_EQ(drive.dLastDriveErr(), TLastDriveErr::ldeDeviceIoControl);
  EXPECT_EQ(drive.dSize(), -1);
  // The stream is no usable drive here and yet holds an open handle, so dIsDrive does not tell
  // whether a handle is held.
  EXPECT_NE(drive.dHandle(), platform::kInvalidHandle);
}

TEST_F(DriveStreamTest, IdentityCountDecidesTheUndocumentedTail) {
  const FakeGeometry geometry{1, 12, 255, 63, 512};  // 16,065 sectors
  struct Case {
    std::uint32_t identitySectors;
    bool tail;
    std::int32_t all, count;
  };
  // An identity count equal to the geometry means no tail, and both numbers are -1. With 20000 the
  // tail is 20000 - 16065 = 3935 sectors.
  const Case cases[] = {{16065, false, -1, -1}, {20000, true, 20000, 3935}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identitySectors);
    FakeDrive served{MakeDisk("d0", 8), geometry};
    served.identify = Identify("CARD READER", "SN1", c.identitySectors);
    fake.AddPhysicalDrive(0, served);

    THardDriveStreamNT drive(0, true);

    EXPECT_EQ(drive.dGetModelName(), "CARD READER");
    EXPECT_EQ(drive.dGetModelSerialNumber(), "SN1");
    EXPECT_EQ(drive.dIsUndocumentedSize(), c.tail);
    EXPECT_EQ(drive.dUnDocumentedAllSectors(), c.all);
    EXPECT_EQ(drive.dUnDocumentedCountSectors(), c.count);
    if (c.tail) {
      // The full size counts from sector 0, not from the start of the tail.
      EXPECT_EQ(drive.dUndocumentedSizeFull(), 20000 * 512);
    }
  }
}

TEST_F(DriveStreamTest, SeekIsBoundedByTheSectorCountOrTheTail) {
  FakeDrive served{MakeDisk("d0", 8), FakeGeometry{1, 12, 255, 63, 512}};
  fake.AddPhysicalDrive(0, served);
  THardDriveStreamNT drive(0, true);
  // Drops whatever opening the stream recorded, so the counts below cover only the seeks made
  // here.
  fake.seeks.clear();

  // The bound is inclusive: 16065 is one past the last sector, 16064, and is accepted, while 16066
  // is refused.
  EXPECT_EQ(drive.dSeekSector(16065, disks::FILE_BEGIN), 16065);
  EXPECT_EQ(fake.seeks, (std::vector<std::int64_t>{16065 * 512}));
  EXPECT_EQ(drive.dSeekSector(16066, disks::FILE_BEGIN), -1);
  EXPECT_EQ(drive.dSeekSector(-1, disks::FILE_BEGIN), -1);
  EXPECT_FALSE(drive.dSeekSector(-1));
  EXPECT_EQ(fake.seeks.size(), 1u);  // refused without asking the system
  // The refused seeks have left the position where the last good one put it.
  EXPECT_EQ(drive.dPos(), 16065 * 512);

  served.identify = Identify("M", "S", 20000);
  fake.AddPhysicalDrive(0, served);
  // Opening the drive anew makes the stream take in the identity, and the bound moves from 16065
  // to 20000.
  drive.dInitChange(0, true);
  EXPECT_EQ(drive.dSeekSector(20000, disks::FILE_BEGIN), 20000);
  EXPECT_EQ(drive.dSeekSector(20001, disks::FILE_BEGIN), -1);
}

TEST_F(DriveStreamTest, ReadsWholeSectorsOrReportsTheShortCount) {
  fake.AddPhysicalDrive(2, {MakeDisk("d2", 12), FakeGeometry{1, 12, 255, 63, 512}});
  std::string bytes = ReadAll(dir / "d2");
  // The file now ends 100 bytes into sector 12. Sectors 10 and 11 read whole, the next read fails
  // but reports 100 bytes, and the one after that reports 0.
  bytes.resize(12 * 512 + 100);  // a tail shorter than a sector
  WriteAll(dir / "d2", bytes);
  THardDriveStreamNT drive(2, true);
  Sector buffer{};
  std::uint32_t read = 0;

  ASSERT_TRUE(drive.dSeekSector(10));
  EXPECT_EQ(drive.dPosSector(), 10);
  EXPECT_TRUE(drive.dRead(buffer.data(), 512, read));
  EXPECT_EQ(buffer[0], 10);
  EXPECT_EQ(drive.dPosSector(), 11);
  EXPECT_TRUE(drive.dRead(buffer.data(), 512, read));
  EXPECT_FALSE(drive.dRead(buffer.data(), 512, read));
  EXPECT_EQ(read, 100u);
  EXPECT_FALSE(drive.dRead(buffer.data(), 512, read));
  EXPECT_EQ(read, 0u);
}

TEST_F(DriveStreamTest, DiskCountComesFromTheDiskDriver) {
  fake.AddPhysicalDrive(0, {MakeDisk("d0", 1)});
  // Number 1 is left out on purpose of the count: the answer 2 is neither the highest number plus
  // one nor the length of the unbroken run from 0.
  fake.AddPhysicalDrive(2, {MakeDisk("d2", 1)});
  EXPECT_EQ(THardDriveStreamNT::dGetCountHardDisks(), 2);
}

// ---- volumes ----

TEST_F(DriveStreamTest, DetectsTheFileSystemOnlyWithTheBootSignature) {
  struct Case {
    const char* what;
    Sector boot;
    TLogFatType type;
  };
  Sector unsigned32 = BootSector(82, "FAT32");
  // Clears the second signature byte, so the name at offset 82 alone must not be enough.
  unsigned32[511] = 0;
  Sector both = BootSector(82, "FAT32");
  // Now both names are present, NTFS at offset 3 and FAT32 at offset 82, and NTFS has to win.
  std::memcpy(both.data() + 3, "NTFS", 4);
  Sector sixteenAndTwelve = BootSector(54, "FAT16");
  // Names match by exact case. exFAT needs its three trailing blanks, while the FAT names are also
  // recognised without any.
  const Case cases[] = {
      {"no signature", unsigned32, TLogFatType::lftUnknow},
      {"NTFS before FAT32", both, TLogFatType::lftNTFS},
      {"FAT32", BootSector(82, "FAT32   "), TLogFatType::lftFAT32},
      {"FAT16", sixteenAndTwelve, TLogFatType::lftFAT16},
      {"FAT12", BootSector(54, "FAT12"), TLogFatType::lftFAT12},
      {"lower case", BootSector(54, "fat12"), TLogFatType::lftUnknow},
      {"exFAT", BootSector(3, "EXFAT   "), TLogFatType::lftExFAT},
      {"exFAT without its blanks", BootSector(3, "EXFAT"), TLogFatType::lftUnknow},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TLogDriveStreamNT::dDetectFATSystem(c.boot.data()), c.type) << c.what;
}

TEST_F(DriveStreamTest, LetterZeroOpensNothingAndEitherCaseOpensTheSameVolume) {
  Sector boot = BootSector(82, "FAT32");
  // 0x00F00000 is 15,728,640, the sector count expected below.
  const std::uint32_t total = 0x00F00000;
  std::memcpy(boot.data() + 32, &total, 4);
  WriteAll(dir / "v", SectorBytes(boot) + std::string(1024, 'x'));
  fake.AddVolume('C', {dir / "v", platform::DRIVE_REMOVABLE, "CARD", 7340032, 1024});

  TLogDriveStreamNT none(0, true);
  EXPECT_FALSE(none.dIsDrive());
  EXPECT_EQ(none.dLastDriveErr(), TLastDriveErr::ldeNone);
  EXPECT_EQ(none.dGetDriveUseByte(), 0);

  for (const char letter : {'c', 'C'}) {
    TLogDriveStreamNT volume(letter, true);
    ASSERT_TRUE(volume.dIsDrive());
    // The letter keeps the caller's case, here and in the opened path, while the number below is 3
    // for both.
    EXPECT_EQ(volume.dGetDriveUseChar(), letter);
    EXPECT_EQ(volume.dGetDriveUseByte(), 3);
    EXPECT_EQ(volume.dGetFATSystem(), TLogFatType::lftFAT32);
    EXPECT_EQ(volume.dCountSectors(), 15728640);
    EXPECT_EQ(volume.dGetDiskSize(), 7340032);
    EXPECT_EQ(volume.dGetDiskFree(), 1024);
    EXPECT_EQ(volume.dGetLabelName(), "CARD");
    EXPECT_EQ(volume.dGetDriveTypeAPI(), disks::TDriveType::dtRemovable);
    // Opening has read the boot sector and leaves the position just behind it, so reading from the
    // start needs a seek to 0 first.
    EXPECT_EQ(volume.dPos(), 512);
    EXPECT_TRUE(volume.dSeekSector(0));
    EXPECT_EQ(volume.dPos(), 0);
  }
  EXPECT_EQ(fake.opened, (std::vector<std::string>{"\\\\.\\c:", "\\\\.\\C:"}));
  // Each volume lives for one pass of the loop, and its destructor has to release the handle.
  EXPECT_EQ(fake.OpenHandles(), 0);
}

TEST_F(DriveStreamTest, SectorCountByFileSystem) {
  Sector ntfs = BootSector(3, "NTFS");
  const std::int64_t ntfsTotal = 0x123456789;
  std::memcpy(ntfs.data() + 40, &ntfsTotal, 8);
  Sector smallFat = BootSector(54, "FAT12");
  // BootSector put 5000 there; clearing it leaves the 16-bit count at offset 19 as the only one.
  std::memset(smallFat.data() + 32, 0, 4);  // small volumes keep the 32-bit total at zero
  const std::uint16_t total16 = 2880;
  std::memcpy(smallFat.data() + 19, &total16, 2);
  Sector bigFat = BootSector(54, "FAT16");
  const std::uint32_t total32 = 100000;
  std::memcpy(bigFat.data() + 32, &total32, 4);
  Sector exfat = BootSector(3, "EXFAT   ");
  const std::int64_t exfatLength = 0x3B3400000;  // past what 32 bits hold
  std::memcpy(exfat.data() + 72, &exfatLength, 8);
  const std::pair<Sector, std::int64_t> cases[] = {
      {ntfs, ntfsTotal}, {smallFat, 2880}, {bigFat, 100000}, {exfat, exfatLength}};
  for (const auto& [boot, count] : cases) {
    WriteAll(dir / "v", SectorBytes(boot));
    fake.AddVolume('D', {dir / "v"});
    TLogDriveStreamNT volume('D', true);
    EXPECT_EQ(volume.dCountSectors(), count);
  }
}

TEST_F(DriveStreamTest, VolumeFailuresByStep) {
  WriteAll(dir / "fat", SectorBytes(BootSector(54, "FAT16")));
  // This file yields a boot sector without signature or name, so the type is unknown; the empty
  // one below fails a step earlier, at the read.
  WriteAll(dir / "blank", std::string(4096, '\0'));
  WriteAll(dir / "empty", "");
  fake.AddVolume('E', {dir / "fat", platform::DRIVE_CDROM});
  fake.AddVolume('F', {dir / "blank"});
  fake.AddVolume('G', {dir / "empty"});
  fake.AddVolume('H', {dir / "fat", platform::DRIVE_FIXED, std::nullopt, std::nullopt});
  struct Case {
    char letter;
    bool opens;
    TLastDriveErr error;
  };
  const Case cases[] = {
      {'Z', false, TLastDriveErr::ldeGetDriveType},  // no such letter
      {'E', false, TLastDriveErr::ldeGetDriveType},  // a CD drive
      {'F', false, TLastDriveErr::ldeUnknowFAT},
      {'G', false, TLastDriveErr::ldeReadBoot},
      {'H', true, TLastDriveErr::ldeNone},  // capacity and label unknown still open
  };
  // One stream goes through all rows, so each retarget must also replace the previous error: H has
  // to report ldeNone right after the ldeReadBoot of G.
  TLogDriveStreamNT volume(0, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    EXPECT_EQ(volume.dInitChange(c.letter, true), c.opens);
    EXPECT_EQ(volume.dLastDriveErr(), c.error);
  }
  // These checks look at the volume left by the last row, so H has to stay at the end of the
  // table.
  EXPECT_EQ(volume.dSize(), -1);
  EXPECT_EQ(volume.dGetLabelName(), "");
  EXPECT_EQ(volume.dGetDiskFree(), -1);
  // The one open handle belongs to H; the rows that failed before it have left none behind.
  EXPECT_EQ(fake.OpenHandles(), 1);
}

}  // namespace
}  // namespace salvorin::testing
