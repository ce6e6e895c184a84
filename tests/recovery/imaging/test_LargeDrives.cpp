// Drives past 2^32 sectors (2 TiB), served by the fake platform from sparse files: their lines,
// sizes, sector counts, seeks, percentages and the messages that name a sector or a byte are
// exact, with nothing held in 32 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "../../disks/DiskFixtures.h"
#include "FakePlatform.h"
#include "RecordingHosts.h"
#include "TempDir.h"
#include "disks/lZKRDisks.h"
#include "recovery/carving/CarvingScan.h"
#include "recovery/imaging/DiskImaging.h"
#include "recovery/text/DriveLines.h"
#include "recovery/text/Messages.h"
#include "recovery/reading/RescueMap.h"

namespace salvorin::testing {
namespace {

namespace fs = std::filesystem;
using disks::THardDriveStreamNT;
using disks::TLogDriveStreamNT;
using recovery::BlockStatus;
using recovery::ImageOutcome;
using recovery::MapBlock;
using recovery::OperationStatus;
using recovery::TReadDATA;

constexpr std::int64_t kSector = 512;
constexpr std::int64_t kChunk = 5120000;
// 2.5 TiB: 5,368,709,120 sectors. Its geometry holds 334,186 whole cylinders of 16,065 sectors.
constexpr std::int64_t kDiskBytes = std::int64_t{5} << 39;
// 5,368,709,120 sectors, against 5,368,698,090 in whole cylinders. The 11,030 sectors of
// difference are on the disk but outside the geometry's count.
constexpr std::int64_t kDiskSectors = kDiskBytes / kSector;
// The LL suffix is needed: the product is above 2^32 and would overflow if it were taken in int.
constexpr std::int64_t kGeometrySectors = 334186LL * 16065;
constexpr std::int64_t kGeometryBytes = kGeometrySectors * kSector;
// A sector past 2^32, whose number a 32-bit count would take for 12,345.
constexpr std::int64_t kMarkSector = (std::int64_t{1} << 32) + 12345;
// A drive's own count in words 60-61 past 2^31, which a signed 32-bit count turns negative.
constexpr std::uint32_t kIdentityCount = 0xF0000000;

std::string SectorOf(char fill, const std::string& text) {
  std::string sector(kSector, fill);
  // The text overwrites the start of the fill and does not push it along, so the result stays 512
  // bytes as long as the text is no longer than that.
  sector.replace(0, text.size(), text);
  return sector;
}

// Writes into the file at a byte offset; what lies between stays a hole.
void WriteAt(const std::string& file, std::int64_t offset, const std::string& bytes) {
  // Opening for both reading and writing keeps the contents and needs a file that exists. With out
  // alone, each call would empty the file and lose the earlier marks.
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(offset);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << file << " at " << offset;
}

std::string ReadAt(const std::string& file, std::int64_t offset, std::int64_t count) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(offset);
  std::string bytes(static_cast<std::size_t>(count), '\0');
  in.read(bytes.data(), count);
  // A short read returns an empty string. Returning the zero-filled buffer would let a truncated
  // image pass where zeros are expected.
  return in ? bytes : std::string();
}

class LargeDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk = dir / "disk";
    // WriteAt cannot create a file, so an empty one is made first.
    WriteAll(disk, "");
    Sector boot = BootSector(3, "NTFS");
    const std::int64_t ntfsSectors = kDiskSectors - 1;  // NTFS keeps its backup boot sector out
    // Byte 40 of an NTFS boot sector holds its 64-bit sector count. That is where the
    // 5,368,709,119 in the volume's line comes from, one less than the disk has.
    std::memcpy(boot.data() + 40, &ntfsSectors, 8);
    WriteAt(disk, 0, std::string(boot.begin(), boot.end()));
    WriteAt(disk, kMarkSector * kSector, SectorOf('m', "past 2^32"));
    // Writing the last sector stretches the file to its full 2.5 TiB while almost all of it stays
    // a hole.
    WriteAt(disk, kDiskBytes - kSector, SectorOf('e', "last sector"));
    ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(disk)), kDiskBytes);

    fake.AddPhysicalDrive(0, {disk});  // geometry from the file's length, no identity
    // One cylinder of 255 heads and 63 sectors gives a geometry of 16,065 sectors. The identity
    // claims 4,026,531,840, so nearly the whole drive lies in the tail beyond the geometry.
    FakeDrive tail{disk, FakeGeometry{1, 12, 255, 63, 512}};
    tail.identify = Identify("BIG DISK", "SN2", kIdentityCount);
    fake.AddPhysicalDrive(1, tail);
    fake.AddVolume('E', {disk, platform::DRIVE_FIXED, "BIG", kDiskBytes, 0});
    // Four TiB free, enough for the image of the whole disk.
    fake.SetFreeSpace(std::int64_t{1} << 42);
    host.kind = TReadDATA::rdHardDisk;
    host.physDrive = "0: Not model name";
    host.imageFileStore = dir / "copy.img";
  }

  ImageOutcome Image() {
    // Progress is cleared along with the messages because the tests compare whole lists after a
    // second run. The source sizes are not, so they are read from the back.
    host.messages.clear();
    host.percents.clear();
    host.bytesDone.clear();
    return recovery::RunDiskImaging(host);
  }

  // A map of an earlier run that read everything before sector `from`.
  void MapReadUpTo(std::int64_t from) {
    host.mapFile = dir / "copy.map";
    const std::int64_t pos = from * kSector;
    // The first line gives the current position and its status. The two blocks then cover the disk
    // without a gap: everything before pos finished, everything from pos on untried.
    WriteAll(host.mapFile, std::to_string(pos) + " ?\n0 " + std::to_string(pos) + " +\n" +
                               std::to_string(pos) + " " + std::to_string(kDiskBytes - pos) +
                               " ?\n");
    // The image starts empty although the map calls its beginning read, so the bytes before the
    // new part are a hole and terabytes need not be written.
    WriteAll(host.imageFileStore, "");
  }

  TempDir dir;
  std::string disk;
  FakePlatform fake;
  platform::ScopedPlatform scope{fake};
  RecordingImageHost host;
};

TEST_F(LargeDrivesTest, LinesCarryTheWholeSizesAndCounts) {
  const recovery::DriveList physical = recovery::ListPhysicalDrives(",");
  const recovery::DriveList logical = recovery::ListLogicalDrives(",");

  // Drive 0 has no identity and shows the geometry's size, 5,368,698,090 * 512 bytes. Drive 1
  // shows the count from its identity, 4,026,531,840 * 512, and not its single cylinder.
  EXPECT_EQ(physical.lines, (std::vector<std::string>{
                                "0: Not model name ,Size:2,748,773,422,080 ,Sectors: 5,368,698,090",
                                "1: BIG DISK ,Size:2,061,584,302,080 ,Sectors: 4,026,531,840",
                            }));
  EXPECT_EQ(logical.lines,
            (std::vector<std::string>{"E: NTFS,  Type:Fixed,  Size:2,748,779,069,440 ,Sectors: "
                                      "5,368,709,119  ,DiskLabel: BIG"}));
  THardDriveStreamNT drive(1, true);
  EXPECT_EQ(drive.dUnDocumentedAllSectors(), kIdentityCount);
  // The count less the 16,065 sectors of the geometry: what remains is the tail.
  EXPECT_EQ(drive.dUnDocumentedCountSectors(), kIdentityCount - 16065);
  EXPECT_EQ(drive.dUndocumentedSizeFull(), std::int64_t{kIdentityCount} * kSector);
}

TEST_F(LargeDrivesTest, SeeksPast2To32SectorsReachTheSectorAskedFor) {
  THardDriveStreamNT drive(0, true);
  ASSERT_EQ(drive.dCountSectors(), kGeometrySectors);
  std::uint32_t read = 0;
  Sector buffer{};

  EXPECT_EQ(drive.dSeekSector(kMarkSector, disks::FILE_BEGIN), kMarkSector);
  // The platform has to receive the full byte offset, 2,199,029,576,192. A sector number cut to 32
  // bits would arrive as 12,345, where the disk is a hole, and the text read below would not
  // match.
  EXPECT_EQ(fake.seeks.back(), kMarkSector * kSector);
  EXPECT_EQ(drive.dPosSector(), kMarkSector);
  ASSERT_TRUE(drive.dRead(buffer.data(), kSector, read));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), SectorOf('m', "past 2^32"));
  EXPECT_EQ(drive.dPos(), (kMarkSector + 1) * kSector);
  // The position just behind the last sector is a valid place to seek to; one sector further is
  // refused with -1.
  EXPECT_EQ(drive.dSeekSector(kGeometrySectors, disks::FILE_BEGIN), kGeometrySectors);
  EXPECT_EQ(drive.dSeekSector(kGeometrySectors + 1, disks::FILE_BEGIN), -1);

  // The drive's own count bounds the seeks of a drive with a tail, however large it is.
  THardDriveStreamNT withTail(1, true);
  // The same edge applies here to the identity's count. Held in a signed 32-bit number it would be
  // negative and every such seek would fail.
  EXPECT_EQ(withTail.dSeekSector(kIdentityCount, disks::FILE_BEGIN), kIdentityCount);
  EXPECT_EQ(withTail.dSeekSector(std::int64_t{kIdentityCount} + 1, disks::FILE_BEGIN), -1);

  TLogDriveStreamNT volume('E', true);
  ASSERT_TRUE(volume.dIsDrive());
  EXPECT_EQ(volume.dSeekSector(kMarkSector, disks::FILE_BEGIN), kMarkSector);
  ASSERT_TRUE(volume.dRead(buffer.data(), kSector, read));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), SectorOf('m', "past 2^32"));
}

TEST_F(LargeDrivesTest, CapacityTestComparesTheWholeSize) {
  struct Case {
    std::int64_t free;
    OperationStatus status;
  };
  // 4 GiB short: the low 32 bits alone would say it fits.
  const Case cases[] = {{kGeometryBytes - 1, OperationStatus::Failed},
                        {kGeometryBytes - (std::int64_t{1} << 32), OperationStatus::Failed},
                        {kGeometryBytes, OperationStatus::Cancelled}};
  // Cancelling at the first pump keeps the passing case short. A status of Cancelled then shows
  // that the capacity test let the copy begin, without writing 2.5 TiB.
  host.onPump = [&] { host.cancel = true; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    // A file left by an earlier case would count as room to be gained and shift the limit being
    // tested.
    fs::remove(host.imageFileStore);
    fake.SetFreeSpace(c.free);

    const ImageOutcome outcome = Image();

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(host.sourceSizes.back(), kGeometryBytes);
    if (c.status == OperationStatus::Failed) {
      EXPECT_EQ(outcome.message, recovery::messages::kErrorReceiverSize);
      EXPECT_FALSE(fs::exists(host.imageFileStore));
    } else {
      EXPECT_EQ(outcome.bytesCopied, kChunk);
      EXPECT_EQ(host.bytesDone, (std::vector<std::int64_t>{kChunk}));
      // One chunk of 5,120,000 bytes is about 0.0002 percent of the disk, so the second figure is
      // still 0.
      EXPECT_EQ(host.percents, (std::vector<std::int64_t>{0, 0}));
      EXPECT_EQ(fs::file_size(host.imageFileStore), static_cast<std::uintmax_t>(kChunk));
    }
  }
}

// The last 20,000 sectors, past the geometry's count too, are read after a map of an earlier run.
TEST_F(LargeDrivesTest, UnreadableSectorPast2To32IsNamedExactly) {
  // Reading starts at sector 5,368,689,120 and covers two chunks of 10,000 sectors. The bad one is
  // 5,368,696,120, in the first chunk, and its first byte is 2,748,772,413,440, the number the
  // message has to show. The geometry ends 1,970 sectors after it, inside the same chunk.
  const std::int64_t from = kDiskSectors - 20000;
  const std::int64_t bad = from + 7000;
  WriteAt(disk, from * kSector, SectorOf('f', "first read"));
  WriteAt(disk, bad * kSector, SectorOf('b', "bad"));
  fake.FailReadsAt("\\\\.\\PhysicalDrive0", bad * kSector + 100);

  MapReadUpTo(from);
  const ImageOutcome stopped = Image();

  EXPECT_EQ(stopped.status, OperationStatus::Failed);
  EXPECT_EQ(stopped.message, "Error read source at byte 2748772413440: " +
                                 fake.ErrorText(FakePlatform::IoErrorCode()));
  // The 7,000 sectors before the bad one were written, and the image ends right where it begins.
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(host.imageFileStore)), bad * kSector);

  // The first run has changed both the map and the image, so they are laid out afresh and the run
  // with skipping starts from the same place.
  MapReadUpTo(from);
  host.skipUnreadable = true;
  const ImageOutcome skipped = Image();

  EXPECT_EQ(skipped.status, OperationStatus::Finished);
  EXPECT_EQ(skipped.message,
            "Finish: Disc copy to file\n1 unreadable sector was read as zeros, sector 5368696120");
  EXPECT_EQ(skipped.bytesCopied, 2 * kChunk);
  // Progress is measured against the geometry's size: that size less the 20,000 sectors left to
  // read is the start, and two chunks bring it to the full figure.
  const std::int64_t alreadyDone = kGeometryBytes - 2 * kChunk;
  EXPECT_EQ(host.bytesDone,
            (std::vector<std::int64_t>{alreadyDone + kChunk, alreadyDone + 2 * kChunk}));
  // After the first of the two chunks about 99.9998 percent is done, which is shown as 100.
  EXPECT_EQ(host.percents, (std::vector<std::int64_t>{0, 100, 100, 100}));
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(host.imageFileStore)), kDiskBytes);
  EXPECT_EQ(ReadAt(host.imageFileStore, from * kSector, kSector), SectorOf('f', "first read"));
  // The marked sector held text on the disk, so the zeros here come from the skip and not from
  // copying a hole.
  EXPECT_EQ(ReadAt(host.imageFileStore, bad * kSector, kSector), std::string(kSector, '\0'));
  EXPECT_EQ(ReadAt(host.imageFileStore, kDiskBytes - kSector, kSector),
            SectorOf('e', "last sector"));
  const auto loaded = recovery::LoadMapFile(host.mapFile);
  ASSERT_FALSE(loaded.Failed()) << loaded.Why().Text();
  const auto& map = loaded.Value();
  ASSERT_TRUE(map);
  // The part finished earlier and the 7,000 sectors read now join into one block from 0. The bad
  // sector stands alone between two finished stretches, and the last of them ends at the true end
  // of the disk, past the geometry.
  EXPECT_EQ(map->Blocks(), (std::vector<MapBlock>{
                               {0, bad * kSector, BlockStatus::Finished},
                               {bad * kSector, kSector, BlockStatus::Bad},
                               {(bad + 1) * kSector, kDiskBytes - (bad + 1) * kSector,
                                BlockStatus::Finished},
                           }));
}

TEST_F(LargeDrivesTest, ScanShowsTheWholeSize) {
  RecordingScanHost scan;
  scan.kind = TReadDATA::rdHardDisk;
  scan.physDrive = "0: Not model name";
  scan.outputFolder = dir.path().string();
  // The scan is stopped at its first pump, since the size it announces is what matters here. By
  // then it has reported 1,024 bytes.
  scan.onPump = [&] { scan.cancel = true; };

  const recovery::ScanOutcome outcome = recovery::RunCarvingScan(scan);

  EXPECT_EQ(outcome.status, OperationStatus::Cancelled);
  EXPECT_EQ(scan.sourceSizes, (std::vector<std::int64_t>{kGeometryBytes}));
  EXPECT_EQ(scan.bytesDone, (std::vector<std::int64_t>{2 * kSector}));
}

}  // namespace
}  // namespace salvorin::testing
