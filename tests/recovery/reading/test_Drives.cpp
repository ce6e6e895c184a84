// The operations over physical drives and volumes, served by the fake platform, and the drive lines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "../../disks/DiskFixtures.h"
#include "FakePlatform.h"
#include "RecordingHosts.h"
#include "TempDir.h"
#include "recovery/carving/CarvingScan.h"
#include "recovery/text/DriveLines.h"
#include "recovery/reading/Sources.h"

namespace salvorin::testing {
namespace {

namespace fs = std::filesystem;
using recovery::ScanOutcome;
using recovery::TReadDATA;

// A card of `sectors` sectors with a FAT16 boot sector, JPEG headers at sectors 10 and 3000.
std::string CardBytes(std::size_t sectors) {
  std::string bytes(sectors * 512, '\x11');
  const Sector boot = BootSector(54, "FAT16");
  bytes.replace(0, 512, std::string(boot.begin(), boot.end()));
  // Only the four letters at byte 6 of a sector stand for a JPEG header here. Both replacements
  // keep the length, and the card must have more than 3000 sectors, since std::string::replace
  // throws when its position is past the end.
  bytes.replace(10 * 512 + 6, 4, "JFIF");
  bytes.replace(3000 * 512 + 6, 4, "Exif");
  return bytes;
}

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card = CardBytes(16200);  // past the geometry's 16,065 sectors
    WriteAll(dir / "card", card);
    // 1 x 255 x 63 gives 16,065 sectors, so the card's last 135 lie past the end the geometry
    // reports. Drive 0 and volume E serve the same bytes as the image file.
    fake.AddPhysicalDrive(0, {dir / "card", FakeGeometry{1, 11, 255, 63, 512}});
    fake.AddVolume('E', {dir / "card", platform::DRIVE_REMOVABLE, "DATA", 2048000, 0});
  }

  // Both drive fields get the same line, so the kind alone decides which source is scanned. The
  // host is shared by the calls in a test, hence the cleared messages; a folder that already
  // exists is no error, so calls may use one again.
  ScanOutcome Rescue(TReadDATA kind, const std::string& line, const std::string& folder) {
    fs::create_directory(dir.path() / folder);
    host.kind = kind;
    host.physDrive = host.logicalDrive = line;
    host.imageFile = dir / "card";
    host.outputFolder = dir / folder;
    host.messages.clear();
    return recovery::RunCarvingScan(host);
  }

  TempDir dir;
  std::string card;
  FakePlatform fake;
  // Must stay declared after the fake, so that it is built later and destroyed earlier than the
  // platform it is given.
  platform::ScopedPlatform scope{fake};
  RecordingScanHost host;
};

TEST_F(DrivesTest, DriveAndVolumeGiveTheSameFilesAsTheImage) {
  ASSERT_EQ(Rescue(TReadDATA::rdFile, "", "image").status, ScanOutcome::Status::Finished);
  // The size in this line is wrong for the card and the files must still match: the line names the
  // drive but does not bound the scan.
  ASSERT_EQ(Rescue(TReadDATA::rdHardDisk, "0: Model ,Size:1", "physical").status,
            ScanOutcome::Status::Finished);
  ASSERT_EQ(Rescue(TReadDATA::rdLogicDisk, "E: FAT16", "volume").status,
            ScanOutcome::Status::Finished);

  for (const char* folder : {"physical", "volume"})
    for (const char* name : {"0", "1.jpg", "2.jpg"})
      EXPECT_TRUE(ReadAll(dir.path() / folder / name) == ReadAll(dir.path() / "image" / name))
          << folder << "/" << name;
  // The first photo runs from its header at sector 10 up to the next one at 3000.
  EXPECT_EQ(ReadAll(dir.path() / "image" / "1.jpg").size(), 2990u * 512);
  EXPECT_TRUE(ReadAll(dir / "card") == card);
}

TEST_F(DrivesTest, UnreadableSectorOfADriveStopsTheScanThere) {
  // Sector 2500 lies between the two headers. What was read before it is kept, so 1.jpg holds
  // sectors 10 to 2499, and the header at 3000 is never reached, so there is no 2.jpg.
  fake.FailReadsAt("\\\\.\\PhysicalDrive0", 2500 * 512);

  const ScanOutcome outcome = Rescue(TReadDATA::rdHardDisk, "0: Model", "out");

  EXPECT_EQ(outcome.status, ScanOutcome::Status::Failed);
  EXPECT_EQ(outcome.message,
            "Error read source at sector 2500: " + fake.ErrorText(FakePlatform::IoErrorCode()));
  EXPECT_EQ(fs::file_size(dir.path() / "out" / "1.jpg"), 2490u * 512);
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "2.jpg"));
}

TEST_F(DrivesTest, DriveThatDoesNotOpenIsNamedWithTheReason) {
  WriteAll(dir / "blank", std::string(4096, '\0'));
  fake.AddVolume('F', {dir / "blank"});
  fake.AddVolume('G', {dir / "card", platform::DRIVE_CDROM});
  struct Case {
    TReadDATA kind;
    const char* line;
    const char* message;
  };
  // G holds the good card, so its type alone refuses it, while F gets past the type check and
  // fails on its zeroed first sector. The x7 case shows that the text before the colon is quoted
  // as it stands.
  const Case cases[] = {
      {TReadDATA::rdHardDisk, "7: gone", "Error open physical drive 7: no such drive"},
      {TReadDATA::rdHardDisk, "x7: ", "Error open physical drive x7: no such drive"},
      {TReadDATA::rdLogicDisk, "Q: ", "Error open volume Q: no such drive"},
      {TReadDATA::rdLogicDisk, "G: ", "Error open volume G: not a removable or fixed drive"},
      {TReadDATA::rdLogicDisk, "F: ",
       "Error open volume F: no known file system (FAT12, FAT16, FAT32, exFAT or NTFS); read it "
       "as a "
       "physical drive"},
  };
  for (const Case& c : cases) {
    const ScanOutcome outcome = Rescue(c.kind, c.line, "out");
    EXPECT_EQ(outcome.status, ScanOutcome::Status::Failed);
    EXPECT_EQ(outcome.message, c.message);
  }
}

TEST_F(DrivesTest, DriveLinesCarryNumberOrLetterFirst) {
  // The geometry gives 1000 x 255 x 63 = 16,065,000 sectors but the identify data 20,000,000, and
  // the line must show the latter.
  FakeDrive tail{dir / "card", FakeGeometry{1000, 12, 255, 63, 512}};
  tail.identify = Identify("CARD READER", "SN1", 20000000);
  fake.AddPhysicalDrive(2, tail);
  // No cylinders leaves size and sectors blank, yet the drive is listed. Number 1 is not added, so
  // the listing must also go on past a gap.
  FakeDrive empty{dir / "card", FakeGeometry{0, 12, 255, 63, 512}};
  fake.AddPhysicalDrive(3, empty);
  fake.AddVolume('F', {dir / "card", platform::DRIVE_FIXED, "", 0, 0});
  fake.AddVolume('G', {dir / "card", platform::DRIVE_CDROM, "DISC"});
  // exFAT counts its sectors in 64 bits at byte 72; the label is the system's, as for FAT.
  Sector exfat = BootSector(3, "EXFAT   ");
  // This is 7,813,988,352 sectors; cut to 32 bits it would show as 3,519,021,056. The memcpy below
  // writes the host's byte order, so the test needs a little-endian machine.
  const std::uint64_t length = 0x1D1C00000;
  std::memcpy(exfat.data() + 72, &length, 8);
  WriteAll(dir / "exfat", std::string(exfat.begin(), exfat.end()));
  fake.AddVolume('H', {dir / "exfat", platform::DRIVE_REMOVABLE, "Fotos 2024", 3997171712, 0});

  const recovery::DriveList physical = recovery::ListPhysicalDrives(".");
  const recovery::DriveList logical = recovery::ListLogicalDrives(",");

  EXPECT_EQ(physical.lines, (std::vector<std::string>{
                                "0: Not model name ,Size:8.225.280 ,Sectors: 16.065",
                                "2: CARD READER ,Size:10.240.000.000 ,Sectors: 20.000.000",
                                "3: Not model name ,Size: ,Sectors: ",
                            }));
  EXPECT_EQ(logical.lines,
            (std::vector<std::string>{
                "E: FAT16,  Type:Removable,  Size:2,048,000 ,Sectors: 5,000  ,DiskLabel: DATA",
                "F: FAT16,  Type:Fixed,  Size: ,Sectors: 5,000  ,DiskLabel: ",
                "H: exFAT,  Type:Removable,  Size:3,997,171,712 ,Sectors: 7,813,988,352  "
                ",DiskLabel: Fotos 2024",
            }));
  EXPECT_FALSE(physical.readError || logical.readError);
  EXPECT_EQ(fake.OpenHandles(), 0);
}

}  // namespace
}  // namespace salvorin::testing
