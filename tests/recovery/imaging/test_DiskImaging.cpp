/*
 * Runs the copy of a whole drive to an image file against a fake platform, and compares the image,
 * the messages and the progress shown with what the drive holds. The fixture writes patterned
 * bytes to a file, serves that file as volume E, and lets a recording host supply the settings and
 * collect what the copy reports. Tests arrange faults, free space or a cancel first, then call
 * Image and look at the host and the files. Several run Image twice with a map file in between, so
 * that the second run takes up what the first left. Except for the messages, the host's records
 * add up over the runs of one test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "FakePlatform.h"
#include "RecordingHosts.h"
#include "TempDir.h"
#include "recovery/imaging/DiskImaging.h"
#include "recovery/reading/RescueMap.h"

namespace salvorin::testing {
namespace {

namespace fs = std::filesystem;
using recovery::ImageOutcome;
using recovery::OperationStatus;
using recovery::TReadDATA;

// The size of one step of the copy: 10,000 sectors of 512 bytes. Sector numbers in the tests
// follow from it, so sectors 0 to 9999 are the first chunk and 10000 opens the second.
constexpr std::int64_t kChunk = 5120000;

// Bytes that differ from sector to sector, so a misplaced or repeated piece shows.
std::string DriveBytes(std::int64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // The sector number is cut to a byte and i % 7 shifts by one with each sector, so the pattern
  // returns after 256 * 7 = 1792 sectors. A chunk is 10,000 sectors, no multiple of that, so two
  // neighbouring chunks swapped or repeated do not match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i / 512 + i % 7);
  return bytes;
}

class DiskImagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.imageFileStore = dir / "card.img";
    // One TiB of room, so that space does not decide the outcome unless a test lowers it.
    fake.SetFreeSpace(std::int64_t{1} << 40);
  }

  // Volume E holds `actual` bytes, a FAT32 boot sector first, and reports `reported` as its size.
  void ServeVolume(std::int64_t actual, std::int64_t reported) {
    drive = DriveBytes(actual);
    // The boot sector is patched before the file is written, so drive holds exactly the bytes
    // served and can be compared with the image directly. The file system name of FAT32 stands at
    // byte 82 and the signature 55 AA closes the sector, so actual has to be at least 512.
    drive.replace(82, 5, "FAT32");
    drive[510] = '\x55';
    drive[511] = '\xAA';
    WriteAll(dir / "drive", drive);
    fake.AddVolume('E', {dir / "drive", platform::DRIVE_REMOVABLE, "", reported, 0});
    host.kind = TReadDATA::rdLogicDisk;
    host.logicalDrive = "E: FAT32";
  }

  ImageOutcome Image() {
    // Only the messages are cleared. Percentages and byte counts keep growing, so a test with
    // several runs looks at the last one and not at the whole list.
    host.messages.clear();
    return recovery::RunDiskImaging(host);
  }

  std::string Written() { return ReadAll(host.imageFileStore); }

  // Members are destroyed from the bottom up. The scope stands after the fake it installs, so it
  // is gone before the fake is, and the folder outlives both.
  TempDir dir;
  std::string drive;
  FakePlatform fake;
  platform::ScopedPlatform scope{fake};
  RecordingImageHost host;
};

TEST_F(DiskImagingTest, SourceOfWholeChunksStopsAtItsSize) {
  ServeVolume(2 * kChunk, 2 * kChunk);

  const ImageOutcome outcome = Image();

  EXPECT_EQ(outcome.status, OperationStatus::Finished);
  // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both strings, ten
  // megabytes each, on a mismatch.
  EXPECT_TRUE(Written() == drive);
  // Of the two chunks the first alone is reported as a byte count; the one that reaches the
  // drive's size shows up as the final 100 percent.
  EXPECT_EQ(host.bytesDone, (std::vector<std::int64_t>{kChunk}));
  EXPECT_EQ(host.percents, (std::vector<std::int64_t>{0, 50, 100}));
  EXPECT_EQ(host.filesStarted, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(host.busyPage, 1);
  EXPECT_FALSE(host.busy);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Finish: Disc copy to file");
  EXPECT_FALSE(host.messages[0].isError);
  EXPECT_TRUE(ReadAll(dir / "drive") == drive);
}

TEST_F(DiskImagingTest, TailOfAPartialLastChunkIsKept) {
  // The last piece is 1000 sectors, a tenth of a chunk.
  ServeVolume(kChunk + 1000 * 512, kChunk + 1000 * 512);

  EXPECT_EQ(Image().status, OperationStatus::Finished);
  EXPECT_TRUE(Written() == drive);
}

TEST_F(DiskImagingTest, SourceLargerThanItsReportedSizeIsCopiedToItsEnd) {
  ServeVolume(2 * kChunk + 512, kChunk / 2);

  EXPECT_EQ(Image().status, OperationStatus::Finished);
  EXPECT_TRUE(Written() == drive);
  // The percentage is taken of the reported size and not capped: one chunk of 5,120,000 bytes
  // against 2,560,000 reported gives 200.
  EXPECT_EQ(host.percents[1], 200);
}

TEST_F(DiskImagingTest, UnreadableSectorEndsTheCopyWithEveryByteBeforeIt) {
  ServeVolume(3 * kChunk, 3 * kChunk);
  // The fault sits three bytes into a sector. Reads go by whole sectors, so the message names the
  // sector's first byte, and the eight sectors of the second chunk before it are still written.
  fake.FailReadsAt("\\\\.\\E:", kChunk + 4096 + 3);

  const ImageOutcome outcome = Image();

  EXPECT_EQ(outcome.status, OperationStatus::Failed);
  EXPECT_EQ(outcome.message, "Error read source at byte " + std::to_string(kChunk + 4096) + ": " +
                                 fake.ErrorText(FakePlatform::IoErrorCode()));
  EXPECT_TRUE(Written() == drive.substr(0, kChunk + 4096));
  EXPECT_NE(host.percents.back(), 100);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(host.messages[0].isError);
}

TEST_F(DiskImagingTest, SkippingWritesZerosInPlaceAndMapsTheUnreadableSectors) {
  ServeVolume(3 * kChunk, 3 * kChunk);
  // One fault lies in the first chunk, three adjacent ones in the second, and one in the very last
  // sector of the third. The running total shown after each chunk is therefore 1, 4 and 5.
  const std::vector<std::int64_t> unreadable = {100, 10001, 10002, 10003, 29999};
  for (std::int64_t sector : unreadable) fake.FailReadsAt("\\\\.\\E:", sector * 512 + 7);
  host.skipUnreadable = true;
  host.mapFile = (dir.path() / "card.map").string();

  const ImageOutcome outcome = Image();

  EXPECT_EQ(outcome.status, OperationStatus::Finished);
  EXPECT_EQ(outcome.message, "Finish: Disc copy to file\n"
                             "5 unreadable sectors were read as zeros, from sector 100 to 29999");
  std::string expected = drive;
  // Each unreadable sector is replaced by as many zeros, never dropped, so everything after it
  // keeps its offset.
  for (std::int64_t sector : unreadable) expected.replace(sector * 512, 512, 512, '\0');
  EXPECT_TRUE(Written() == expected);
  EXPECT_EQ(host.unreadableShown, (std::vector<std::int64_t>{1, 4, 5}));
  const auto loaded = recovery::LoadMapFile(host.mapFile);
  ASSERT_FALSE(loaded.Failed()) << loaded.Why().Text();
  const auto& map = loaded.Value();
  ASSERT_TRUE(map);
  // With true the unreadable blocks are listed as still to be read, and the three adjacent sectors
  // come back as one block. With false they are left out, and nothing remains because the rest was
  // read.
  EXPECT_EQ(map->ToRead(true), (std::vector<recovery::MapBlock>{
                                   {100 * 512, 512, recovery::BlockStatus::Bad},
                                   {10001 * 512, 3 * 512, recovery::BlockStatus::Bad},
                                   {29999 * 512, 512, recovery::BlockStatus::Bad}}));
  EXPECT_EQ(map->ToRead(false), std::vector<recovery::MapBlock>{});
}

// A cancelled run is taken up from its map: the image ends as an uninterrupted run leaves it, and
// the room needed is only what is still to be written.
TEST_F(DiskImagingTest, RunTakenUpFromItsMapEndsWithTheWholeImage) {
  ServeVolume(3 * kChunk, 3 * kChunk);
  host.mapFile = (dir.path() / "card.map").string();
  host.onPump = [&] { host.cancel = true; };
  ASSERT_EQ(Image().status, OperationStatus::Cancelled);
  host.onPump = nullptr;
  // The drive holds three chunks and one is already in the image. Asking for room for the whole
  // source would refuse this run.
  fake.SetFreeSpace(2 * kChunk);

  const ImageOutcome outcome = Image();

  EXPECT_EQ(outcome.status, OperationStatus::Finished);
  // The outcome counts the bytes of this run alone, while the progress below includes the chunk
  // from the earlier run.
  EXPECT_EQ(outcome.bytesCopied, 2 * kChunk);
  EXPECT_TRUE(Written() == drive);
  EXPECT_EQ(host.bytesDone.back(), 2 * kChunk);
  EXPECT_EQ(recovery::LoadMapFile(host.mapFile).Value()->ToRead(true),
            std::vector<recovery::MapBlock>{});
}

// Taken up from its map, a run ends with the whole drive also when the earlier one stopped past
// the size the drive reports, or read a chunk that the full destination did not take.
TEST_F(DiskImagingTest, RunTakenUpFromItsMapReadsWhatTheImageLacksToTheDriveEnd) {
  ServeVolume(3 * kChunk + 512, kChunk / 2);
  host.mapFile = (dir.path() / "card.map").string();
  int pumps = 0;
  // The flag is set again on every pump and becomes true at the second, when two chunks are done.
  // That is already past the 2,560,000 bytes the drive reports, so the second run cannot take the
  // reported size for the end.
  host.onPump = [&] { host.cancel = ++pumps == 2; };
  ASSERT_EQ(Image().status, OperationStatus::Cancelled);
  host.onPump = nullptr;

  EXPECT_EQ(Image().status, OperationStatus::Finished);
  EXPECT_TRUE(Written() == drive);

  fs::remove(host.imageFileStore);
  fs::remove(host.mapFile);
  // The limit is less than the drive's three chunks and a sector, so a chunk is read that does not
  // fit. The map must not count it as done, or the next run would leave a gap in the image.
  fake.AllowWrites(2 * kChunk + 1000);
  ASSERT_EQ(Image().status, OperationStatus::Failed);
  fake.AllowWrites(std::int64_t{1} << 40);

  EXPECT_EQ(Image().status, OperationStatus::Finished);
  EXPECT_TRUE(Written() == drive);
}

TEST_F(DiskImagingTest, RetryReadsOnlyTheUnreadableSectorsOfTheMap) {
  ServeVolume(2 * kChunk, 2 * kChunk);
  host.mapFile = (dir.path() / "card.map").string();
  host.skipUnreadable = true;
  {
    // A second platform over the same file supplies the fault at sector 5000. When the block ends
    // the fixture's own platform is in force again and the sector reads well, as on a retry that
    // succeeds.
    FakePlatform failing;
    failing.AddVolume('E', {dir / "drive", platform::DRIVE_REMOVABLE, "", 2 * kChunk, 0});
    failing.SetFreeSpace(std::int64_t{1} << 40);
    failing.FailReadsAt("\\\\.\\E:", 5000 * 512);
    platform::ScopedPlatform failingScope(failing);
    ASSERT_EQ(Image().unreadable.count, 1);
  }
  host.retryUnreadable = true;

  const ImageOutcome outcome = Image();

  EXPECT_EQ(outcome.status, OperationStatus::Finished);
  // One sector is copied, so the readable rest is not read again, and the message no longer
  // mentions unreadable sectors.
  EXPECT_EQ(outcome.bytesCopied, 512);
  EXPECT_EQ(outcome.message, "Finish: Disc copy to file");
  EXPECT_TRUE(Written() == drive);
}

TEST_F(DiskImagingTest, MapOfAnotherSourceIsRefused) {
  ServeVolume(kChunk, kChunk);
  host.mapFile = (dir.path() / "card.map").string();
  // A finished block of 1024 bytes starting at 0 makes this the map of a smaller source. The
  // refusal has to come before the image is opened for writing, which the text "earlier" proves.
  WriteAll(host.mapFile, "0 +\n0 1024 +\n");
  WriteAll(host.imageFileStore, "earlier");

  const ImageOutcome outcome = Image();

  EXPECT_EQ(outcome.status, OperationStatus::Failed);
  EXPECT_EQ(outcome.message, "The map " + host.mapFile +
                                 " is of a source of 1024 bytes, not of this one of 5120000 bytes");
  EXPECT_EQ(Written(), "earlier");
}

TEST_F(DiskImagingTest, DriveThatGoesAwayEndsTheCopy) {
  ServeVolume(2 * kChunk, 2 * kChunk);
  host.skipUnreadable = true;
  // Skipping is on, yet a vanished drive must not be treated as a run of bad sectors, or the rest
  // of the image would be filled with zeros and called finished.
  fake.VanishAt("\\\\.\\E:", kChunk + 512);

  const ImageOutcome outcome = Image();

  EXPECT_EQ(outcome.status, OperationStatus::Failed);
  EXPECT_EQ(outcome.message, "The drive is no longer there");
  EXPECT_TRUE(Written() == drive.substr(0, kChunk));
}

TEST_F(DiskImagingTest, CapacityIsTheFreeSpacePlusTheFileReplacedAndIsTestedFirst) {
  ServeVolume(kChunk, kChunk);
  struct Case {
    std::int64_t freeSpace;
    bool copies;
  };
  // The old file's 1000 bytes count as room: 5,118,999 + 1000 is one byte short of the chunk, and
  // 5,119,000 + 1000 is just enough. The refusal leaves the old file whole, so the test comes
  // before it is truncated.
  const Case cases[] = {{kChunk - 1001, false}, {kChunk - 1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeSpace);
    WriteAll(host.imageFileStore, std::string(1000, 'k'));  // the file the image would replace
    fake.SetFreeSpace(c.freeSpace);

    const ImageOutcome outcome = Image();

    if (c.copies) {
      EXPECT_EQ(outcome.status, OperationStatus::Finished);
      EXPECT_TRUE(Written() == drive);
    } else {
      EXPECT_EQ(outcome.message, "Error: Reciver size is small");
      EXPECT_EQ(Written(), std::string(1000, 'k'));
      EXPECT_EQ(host.messages.size(), 1u);
    }
  }
}

// A name too long to be a file's leaves the room unknown: the refusal says what the system answered.
TEST_F(DiskImagingTest, RoomThatCannotBeMeasuredIsRefusedSayingWhy) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows measures the room of the nearest folder that exists, whatever the name";
#endif
  ServeVolume(kChunk, kChunk);
  fake.SetFreeSpace(std::nullopt);
  // A name of 100,000 characters is beyond what the usual file systems accept, so the system
  // answers ENAMETOOLONG. The expected text is taken from the platform and not spelled out,
  // because its wording differs between systems.
  host.imageFileStore = dir / std::string(100000, 'a');

  const ImageOutcome outcome = Image();

  EXPECT_EQ(outcome.status, OperationStatus::Failed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            "Error: Reciver size is small\nThe free space for " + host.imageFileStore +
                " cannot be read: " + platform::Native().ErrorText(ENAMETOOLONG));
}

TEST_F(DiskImagingTest, FullDestinationIsAnErrorWithoutAFinish) {
  ServeVolume(2 * kChunk, 2 * kChunk);
  fake.AllowWrites(kChunk + 10);

  const ImageOutcome outcome = Image();

  EXPECT_EQ(outcome.status, OperationStatus::Failed);
  // rfind from position 0 asks whether the message starts with this text; what follows is the
  // system's own wording.
  EXPECT_EQ(outcome.message.rfind("Error copy data to " + host.imageFileStore + ": ", 0), 0u)
      << outcome.message;
  // Ten bytes of the second chunk fitted, and they stay in the file.
  EXPECT_EQ(fs::file_size(host.imageFileStore), static_cast<std::uintmax_t>(kChunk + 10));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.percents.back(), 100);
}

TEST_F(DiskImagingTest, CancelKeepsTheChunksWritten) {
  ServeVolume(3 * kChunk, 3 * kChunk);
  // The pump cancels after the first chunk, and the image keeps it.
  host.onPump = [&] { host.cancel = true; };

  const ImageOutcome outcome = Image();

  EXPECT_EQ(outcome.status, OperationStatus::Cancelled);
  EXPECT_TRUE(Written() == drive.substr(0, kChunk));
  EXPECT_EQ(host.messages.back().text, "Cancel operation \"Disk to File\"");
  EXPECT_TRUE(host.messages.back().isError);
  EXPECT_NE(host.percents.back(), 100);
}

TEST_F(DiskImagingTest, ImageFileOnTheDriveBeingCopiedIsRefusedAndLeftAlone) {
  ServeVolume(kChunk, kChunk);
  WriteAll(host.imageFileStore, "an older image");
  host.physDrive = "0: Model";
  // The same folder is placed first on the volume, then on the physical drive, since the image can
  // collide with the source under either name. The leading 0 of physDrive selects PhysicalDrive0.
  for (const auto& [kind, device] : {std::pair{TReadDATA::rdLogicDisk, R"(\\.\E:)"},
                                     std::pair{TReadDATA::rdHardDisk, R"(\\.\PhysicalDrive0)"}}) {
    SCOPED_TRACE(device);
    fake.foldersOnDevices = {{dir.path().string(), device}};
    host.kind = kind;

    const ImageOutcome outcome = Image();

    EXPECT_EQ(outcome.status, OperationStatus::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].isError);
    EXPECT_EQ(host.messages[0].text,
              "The image file is on the drive being copied; choose a file on another drive");
    EXPECT_EQ(Written(), "an older image");
    EXPECT_EQ(fake.OpenHandles(), 0);
  }
}

TEST_F(DiskImagingTest, MissingOrUnopenableSourceOrImageIsNamed) {
  ServeVolume(kChunk, kChunk);
  host.kind = TReadDATA::rdFile;
  EXPECT_EQ(Image().status, OperationStatus::Failed);
  // A source kind that cannot be imaged is reported through the standard errors and not through
  // the messages. The text is matched letter for letter, spelling included.
  EXPECT_EQ(host.standardErrors, (std::vector<std::string>{"Error initianalize source data "}));
  EXPECT_TRUE(host.messages.empty());

  host.kind = TReadDATA::rdHardDisk;
  host.physDrive = "4: gone";
  EXPECT_EQ(Image().message, "Error open physical drive 4: no such drive");

  host.kind = TReadDATA::rdLogicDisk;
  // Here the source is fine and the image's folder does not exist. The copy has to name the file,
  // clear the busy state and leave no handle open.
  host.imageFileStore = (dir.path() / "missing" / "card.img").string();
  const ImageOutcome outcome = Image();
  EXPECT_EQ(outcome.status, OperationStatus::Failed);
  EXPECT_NE(outcome.message.find(host.imageFileStore), std::string::npos) << outcome.message;
  EXPECT_FALSE(host.busy);
  EXPECT_EQ(fake.OpenHandles(), 0);
}

}  // namespace
}  // namespace salvorin::testing
