/*
 * Runs the carving scan from start to end on made card images and checks the rescued files, the
 * returned outcome and the calls its host recorded. The path is: build a numbered image, plant
 * signatures in chosen sectors, write it to disk, run the scan, then compare the output with a
 * slice of the same image. The fixture holds one temp folder and one recording host, and settings
 * put on the host before the run steer the scan. Failures come from a FakePlatform, which must be
 * in scope before the scan starts. The host's onPump callback lets a test change settings or
 * cancel while a scan is running.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "FakePlatform.h"
#include "RecordingHosts.h"
#include "TempDir.h"
#include "recovery/carving/CarvingScan.h"
#include "recovery/reading/RescueMap.h"

namespace salvorin::testing {
namespace {

namespace fs = std::filesystem;
using recovery::RunCarvingScan;
using recovery::ScanOutcome;
using Status = ScanOutcome::Status;

constexpr std::size_t kSector = 512;

// An image whose every sector carries its own number, so any copied run can be told apart.
std::string NumberedImage(std::size_t sectors) {
  // Sector 0 keeps its zeros, since its number is 0. The numbers used here stay far below the
  // value of any four letters, so the filler cannot form a signature such as JFIF by itself.
  std::string image(sectors * kSector, '\0');
  for (std::size_t s = 0; s < sectors; ++s)
    for (std::size_t i = 0; i < kSector; i += 4) {
      const auto n = static_cast<std::uint32_t>(s);
      // memcpy writes the number in the machine's own byte order. That is enough, because the
      // output is compared with the same image and the number is never decoded.
      std::memcpy(&image[s * kSector + i], &n, 4);
    }
  return image;
}

// Overwrites bytes in place, so the image keeps its length as long as the bytes fit: Put(image,
// 100, 6, "JFIF") changes bytes 51206 to 51209. Text that ran past the end would lengthen the
// image, and a start beyond the end throws.
void Put(std::string& image, std::size_t sector, std::size_t offset, const std::string& bytes) {
  image.replace(sector * kSector + offset, bytes.size(), bytes);
}

// substr stops at the end of the image, so too large a count gives a shorter expected run instead
// of an error. Keep first and count within the image when adding a case.
std::string Sectors(const std::string& image, std::size_t first, std::size_t count) {
  return image.substr(first * kSector, count * kSector);
}

class CarvingScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.imageFile = dir / "card.img";
    // The folder has to exist before a scan: a missing one makes the run fail at its test file, as
    // a later test shows.
    host.outputFolder = (dir.path() / "out").string();
    fs::create_directory(host.outputFolder);
  }

  // Rewrites the image on every call, so a test may scan several images in turn. Tests that need a
  // failing read or write call WriteAll and RunCarvingScan themselves, to put the fake platform in
  // place between the two.
  ScanOutcome Scan(const std::string& image) {
    WriteAll(host.imageFile, image);
    return RunCarvingScan(host);
  }

  // Looks in the folder the host names now, not the one it had when the file was started. A test
  // that switches folders during a run therefore builds its paths itself.
  std::string Output(const std::string& name) { return ReadAll(fs::path(host.outputFolder) / name); }

  std::vector<std::string> OutputNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(host.outputFolder))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so the names are sorted. The order is that of text, in
    // which "10.jpg" would come before "2.jpg".
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  // The recorded lists go on growing over repeated scans in one test. Clear those that are counted
  // before scanning again, or the first run's entries are counted too.
  RecordingScanHost host;
};

TEST_F(CarvingScanTest, JpegHitTakesItsSectorAndTheDefaultBudget) {
  std::string image = NumberedImage(20000);
  Put(image, 100, 6, "JFIF");

  const ScanOutcome outcome = Scan(image);

  EXPECT_EQ(outcome.status, Status::Finished);
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"0", "1.jpg"}));
  // File "0" is the test file made before the scan to show that the folder can be written. It
  // stays empty, and rescued files are numbered from 1.
  EXPECT_EQ(Output("0"), "");
  const std::string rescued = Output("1.jpg");
  // 5120512 bytes are 10001 sectors: the sector with the hit and 10000 more. The budget tests
  // below show 2000 sectors for each unit of budget, so the default here acts as 5.
  EXPECT_EQ(rescued.size(), 5120512u);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data, as
  // EXPECT_EQ would.
  EXPECT_TRUE(rescued == Sectors(image, 100, 10001));
  EXPECT_EQ(host.filesStarted, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(host.percents.back(), 100);
  EXPECT_EQ(host.sourceSizes, (std::vector<std::int64_t>{20000 * 512}));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_FALSE(host.messages[0].isError);
  EXPECT_EQ(host.messages[0].text, "Finish: End rescue file");
  EXPECT_EQ(host.messages[0].title, "");
  EXPECT_EQ(host.animation, (std::vector<bool>{true, false}));
  EXPECT_FALSE(host.busy);
  EXPECT_EQ(outcome.bytesRead, 20000 * 512);
}

TEST_F(CarvingScanTest, EachHitEndsThePreviousFileAndNumberingRunsAcrossKinds) {
  std::string image = NumberedImage(400);
  Put(image, 10, 6, "JFIF");
  Put(image, 60, 6, "Exif");
  Put(image, 61, 0, "RIFF");
  Put(image, 61, 8, "AVIX");  // a continuation chunk of a large clip
  Put(image, 90, 0, "RIFF");
  Put(image, 90, 8, "WAVE");  // not a clip
  Put(image, 100, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  Put(image, 200, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  Put(image, 200, 6, "JFIF");  // both: the JPEG test comes first

  const ScanOutcome outcome = Scan(image);

  EXPECT_EQ(OutputNames(),
            (std::vector<std::string>{"0", "1.jpg", "2.jpg", "3.avi", "4.xls", "5.jpg"}));
  // Each length is the distance to the next hit: 60 - 10 = 50, then 61 - 60 = 1. The third file
  // runs from 61 to 100, 39 sectors, straight through the WAVE sector at 90, which starts nothing.
  // The last runs to the end of the image, 400 - 200 = 200.
  EXPECT_TRUE(Output("1.jpg") == Sectors(image, 10, 50));
  EXPECT_TRUE(Output("2.jpg") == Sectors(image, 60, 1));
  EXPECT_TRUE(Output("3.avi") == Sectors(image, 61, 39));
  EXPECT_TRUE(Output("4.xls") == Sectors(image, 100, 100));
  EXPECT_TRUE(Output("5.jpg") == Sectors(image, 200, 200));
  EXPECT_EQ(outcome.Started("jpeg"), 3);
  EXPECT_EQ(outcome.Started("avi"), 1);
  EXPECT_EQ(outcome.Started("custom"), 1);
}

TEST_F(CarvingScanTest, CustomSignatureFollowsTheCheckBoxAndTheHexText) {
  struct Case {
    bool on;
    std::string hex;
    bool hit;
  };
  // Two hex digits make one byte. A lone "D" leaves no whole byte and so nothing to look for,
  // while 17 digits give the same 8 bytes as 16. Lower case counts the same, and a shorter
  // signature matches on its first bytes alone.
  const Case cases[] = {
      {false, "D0CF11E0A1B11AE1", false},
      {true, "", false},
      {true, "D", false},
      {true, "D0CF11E0A1B11AE1F", true},  // the odd last digit is ignored
      {true, "d0cf11e0", true},
      {true, std::string(1024, 'A'), false},  // as long as a sector
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    // The folder is emptied for each case, or a 1.doc left by an earlier hit would pass for a hit
    // of this one.
    fs::remove_all(host.outputFolder);
    fs::create_directory(host.outputFolder);
    host.customOn = c.on;
    host.customHex = c.hex;
    host.customExt = ".doc";
    std::string image = NumberedImage(8);
    Put(image, 3, 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    Scan(image);
    EXPECT_EQ(fs::exists(fs::path(host.outputFolder) / "1.doc"), c.hit);
  }
}

// A signature cut short at a bad digit, or one that can never match, would rescue other files than
// asked for: the run is refused before the test file, saying why. Off, they are not looked at.
TEST_F(CarvingScanTest, CustomSettingsThatCannotBeUsedAsTypedAreRefused) {
  struct Case {
    std::string hex, ext, message;
  };
  // Positions count from 1 and in bytes: in "D0CFZZE0" the first Z is the fifth character, and a
  // two-byte letter is reported at its first byte. 1026 digits are 513 bytes, one more than a
  // sector, while the 1024 digits of the test above are still within the limit.
  const Case cases[] = {
      {"D0CFZZE0", ".doc",
       "The custom signature holds a character that is not a hex digit (0-9, A-F) at position 5"},
      {"D0 CF", ".doc",
       "The custom signature holds a character that is not a hex digit (0-9, A-F) at position 3"},
      {"D0\xC3\x84", ".doc",
       "The custom signature holds a character that is not a hex digit (0-9, A-F) at position 3"},
      {std::string(1026, 'A'), ".doc", "The custom signature is longer than a sector: at most 1024 hex digits"},
      {std::string(100000, 'A'), ".doc", "The custom signature is longer than a sector: at most 1024 hex digits"},
      {"D0CF", "/../x", "The extension of custom files must not hold a folder separator"},
      {"D0CF", std::string(".a") + platform::kPathDelimiter + "b",
       "The extension of custom files must not hold a folder separator"},
  };
  for (const Case& c : cases) {
    // Only the first 20 digits go into the trace, which keeps the case of 100000 digits readable.
    SCOPED_TRACE(c.hex.substr(0, 20) + " " + c.ext);
    fs::remove_all(host.outputFolder);
    fs::create_directory(host.outputFolder);
    host.messages.clear();
    host.customOn = true;
    host.customHex = c.hex;
    host.customExt = c.ext;

    const ScanOutcome outcome = Scan(NumberedImage(4));

    EXPECT_EQ(outcome.status, Status::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].isError);
    EXPECT_EQ(host.messages[0].text, c.message);
    EXPECT_TRUE(OutputNames().empty());

    // The same unusable settings stay on the host with the box off, and the scan must then finish.
    host.customOn = false;
    EXPECT_EQ(Scan(NumberedImage(4)).status, Status::Finished);
  }
}

TEST_F(CarvingScanTest, BudgetEndsTheCopyButTheFileStaysOpenUntilTheNextHit) {
  host.jpegBudget = 1;
  std::string image = NumberedImage(8500);
  Put(image, 0, 6, "JFIF");
  Put(image, 4000, 6, "JFIF");
  host.onPump = [&h = host] {
    // Two started files are the test file and 1.jpg, so the change comes while 1.jpg is already
    // under way.
    if (h.filesStarted.size() == 2) h.jpegBudget = 2;  // changed during the run: later files only
  };

  Scan(image);

  // Budget 1 gives 1 + 2000 sectors, although the next hit is only at 4000. The second file starts
  // under budget 2 and gets 1 + 4000, ending at sector 8001, inside the 8500 of the image, so it
  // is the budget that stops it and not the end.
  EXPECT_TRUE(Output("1.jpg") == Sectors(image, 0, 2001));
  EXPECT_TRUE(Output("2.jpg") == Sectors(image, 4000, 4001));
}

TEST_F(CarvingScanTest, OutputFolderChangedDuringARunTakesTheFilesStartedAfter) {
  const std::string second = (dir.path() / "second").string();
  fs::create_directory(second);
  std::string image = NumberedImage(100);
  Put(image, 10, 6, "JFIF");
  Put(image, 50, 6, "JFIF");
  host.onPump = [&, &h = host] {
    // The switch must fall between the hits at sectors 10 and 50: 1.jpg stays in the first folder
    // and 2.jpg goes to the second.
    if (h.filesStarted.size() == 2) h.outputFolder = second;
  };

  Scan(image);

  EXPECT_TRUE(fs::exists(dir.path() / "out" / "1.jpg"));
  EXPECT_TRUE(ReadAll(fs::path(second) / "2.jpg") == Sectors(image, 50, 50));
}

TEST_F(CarvingScanTest, PartialLastSectorIsTestedWithZerosAndOnlyItsBytesAreWritten) {
  std::string image = NumberedImage(4);
  Put(image, 2, 6, "JFIF");
  image += std::string(100, '\x77');  // 1 to 511 bytes past the last whole sector

  const ScanOutcome outcome = Scan(image);

  EXPECT_EQ(outcome.status, Status::Finished);
  // The file holds sectors 2 and 3 and the 100 odd bytes, 1124 in all. The zeros that fill up the
  // last sector for the signature test must not reach the output.
  EXPECT_TRUE(Output("1.jpg") == image.substr(2 * kSector));
  EXPECT_EQ(outcome.bytesRead, static_cast<std::int64_t>(image.size()));
  EXPECT_EQ(host.percents.back(), 100);
}

TEST_F(CarvingScanTest, PartialSectorAloneCanBeAHit) {
  // Ten bytes are the least that can hold JFIF at offset 6, and the output must be those ten and
  // not a filled sector.
  const std::string image = std::string(6, '\xFF') + "JFIF";

  Scan(image);

  EXPECT_EQ(Output("1.jpg"), image);
}

TEST_F(CarvingScanTest, EmptyImageFinishesWithOnlyTheTestFile) {
  const ScanOutcome outcome = Scan("");

  EXPECT_EQ(outcome.status, Status::Finished);
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"0"}));
  // With nothing to read, the bar still goes from 0 to 100, so a host that waits for 100 sees the
  // run end.
  EXPECT_EQ(host.percents, (std::vector<std::int64_t>{0, 100}));
  EXPECT_EQ(host.messages.back().text, "Finish: End rescue file");
}

TEST_F(CarvingScanTest, DisplayRefreshesAfterThe2ndAnd258thSector) {
  Scan(NumberedImage(1));
  EXPECT_TRUE(host.bytesDone.empty());

  host.bytesDone.clear();
  host.pumps = 0;
  Scan(NumberedImage(600));
  // The refresh comes at sector 2 and then every 256 sectors: 2, 258, 514. The next would be 770,
  // past the 600 sectors here. An image of one sector never reaches the first.
  EXPECT_EQ(host.bytesDone, (std::vector<std::int64_t>{2 * 512, 258 * 512, 514 * 512}));
  EXPECT_EQ(host.pumps, 3);
}

TEST_F(CarvingScanTest, CancelKeepsWhatWasWrittenAndLeavesTheBarWhereItWas) {
  std::string image = NumberedImage(3000);
  Put(image, 1, 6, "JFIF");
  host.onPump = [&h = host] {
    // The second refresh comes when sectors 0 to 257 are done. The file began at sector 1, so it
    // keeps 257 sectors, and nothing after the cancel is added.
    if (h.bytesDone.size() == 2) h.cancel = true;  // after sector 258
  };

  const ScanOutcome outcome = Scan(image);

  EXPECT_EQ(outcome.status, Status::Cancelled);
  EXPECT_TRUE(Output("1.jpg") == Sectors(image, 1, 257));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_TRUE(host.messages[0].isError);
  EXPECT_EQ(host.messages[0].text, "Cancel rescue");
  EXPECT_NE(host.percents.back(), 100);
  EXPECT_FALSE(host.busy);
}

TEST_F(CarvingScanTest, SecondStartWhileBusyIsRefused) {
  // Stands for a scan already running. The refusal is silent: no message and no test file, so the
  // run in progress is not disturbed.
  host.busy = true;
  const ScanOutcome outcome = Scan(NumberedImage(4));
  EXPECT_EQ(outcome.status, Status::Refused);
  EXPECT_TRUE(OutputNames().empty());
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(CarvingScanTest, MissingSourceOrFolderIsNamedAndNothingIsScanned) {
  struct Case {
    const char* what;
    recovery::TReadDATA kind;
    std::string drive, image, folder, message;
  };
  const std::string out = host.outputFolder;
  const std::string missingFolder = (dir.path() / "missing").string();
  // Each case spoils one thing only: the first three have a good folder and the last a good image.
  // The drive number is read up to a colon, so "0 Model" names no drive.
  const Case cases[] = {
      {"no such image", recovery::TReadDATA::rdFile, "", dir / "none.img", out,
       "Error initianalize source data "},
      {"no image named", recovery::TReadDATA::rdFile, "", "", out, "Error initianalize source data "},
      {"drive line without colon", recovery::TReadDATA::rdHardDisk, "0 Model", "", out,
       "Error initianalize source data "},
      {"missing output folder", recovery::TReadDATA::rdFile, "", dir / "card.img", missingFolder,
       "Error create test file " + missingFolder + platform::kPathDelimiter + "0"},
  };
  WriteAll(dir / "card.img", NumberedImage(4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingScanHost fresh;
    fresh.kind = c.kind;
    fresh.physDrive = c.drive;
    fresh.imageFile = c.image;
    fresh.outputFolder = c.folder;
    const ScanOutcome outcome = RunCarvingScan(fresh);
    EXPECT_EQ(outcome.status, Status::Failed);
    ASSERT_EQ(fresh.messages.size(), 1u);
    EXPECT_TRUE(fresh.messages[0].isError);
    EXPECT_EQ(fresh.messages[0].text, c.message);
    EXPECT_TRUE(fresh.animation.empty());
  }
}

// Rescued files written onto the card being read would overwrite the deleted files still to be
// found: the folder is refused before the test file is made.
TEST_F(CarvingScanTest, OutputFolderOnTheDriveBeingRescuedIsRefusedBeforeTheTestFile) {
  struct Case {
    const char* what;
    recovery::TReadDATA kind;
    std::string line, device;
  };
  const Case cases[] = {
      {"physical drive", recovery::TReadDATA::rdHardDisk, "0: Model", R"(\\.\PhysicalDrive0)"},
      {"volume", recovery::TReadDATA::rdLogicDisk, "e: FAT32", R"(\\.\e:)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake;
    // The fake places the temp folder on the device, and the output folder lies inside it, so the
    // check has to work for subfolders too.
    fake.foldersOnDevices = {{dir.path().string(), c.device}};
    platform::ScopedPlatform scope(fake);
    RecordingScanHost fresh;
    fresh.kind = c.kind;
    // Both drive lines are set alike, and the kind decides which one the scan uses.
    fresh.physDrive = fresh.logicalDrive = c.line;
    fresh.outputFolder = host.outputFolder;

    const ScanOutcome outcome = RunCarvingScan(fresh);

    EXPECT_EQ(outcome.status, Status::Failed);
    ASSERT_EQ(fresh.messages.size(), 1u);
    EXPECT_TRUE(fresh.messages[0].isError);
    EXPECT_EQ(fresh.messages[0].text,
              "The output folder is on the drive being rescued; choose a folder on another drive");
    EXPECT_TRUE(OutputNames().empty());
    // The refusal comes before the drive is opened.
    EXPECT_TRUE(fake.opened.empty());
  }
}

TEST_F(CarvingScanTest, ImageThatCannotBeOpenedIsAnErrorNamingIt) {
  host.imageFile = (dir.path() / "out").string();  // exists, but a folder

  const ScanOutcome outcome = RunCarvingScan(host);

  EXPECT_EQ(outcome.status, Status::Failed);
  EXPECT_NE(outcome.message.find(host.imageFile), std::string::npos) << outcome.message;
  EXPECT_EQ(Output("0"), "");
}

TEST_F(CarvingScanTest, ReadFailureMidwayStopsAtThatSectorAndKeepsTheFiles) {
  std::string image = NumberedImage(5000);
  Put(image, 10, 6, "JFIF");
  WriteAll(host.imageFile, image);
  FakePlatform fake;
  // The bad byte lies 17 bytes into sector 3000, and the error must name the sector that holds it.
  // The sectors before it in the same chunk are still read and written: 3000 - 10 = 2990.
  fake.FailReadsAt(host.imageFile, 3000 * 512 + 17);
  platform::ScopedPlatform scope(fake);

  const ScanOutcome outcome = RunCarvingScan(host);

  EXPECT_EQ(outcome.status, Status::Failed);
  EXPECT_EQ(outcome.message.rfind("Error read source at sector 3000: ", 0), 0u) << outcome.message;
  EXPECT_NE(outcome.message.find(fake.ErrorText(FakePlatform::IoErrorCode())), std::string::npos);
  EXPECT_EQ(outcome.bytesRead, 3000 * 512);
  EXPECT_TRUE(Output("1.jpg") == Sectors(image, 10, 2990));
  EXPECT_NE(host.percents.back(), 100);
  EXPECT_TRUE(host.messages.back().isError);
  EXPECT_FALSE(host.busy);
}

// Skipping reads an unreadable sector as zeros: the files are those of the same card with those
// sectors zeroed, and the map marks them bad.
TEST_F(CarvingScanTest, SkippingUnreadableSectorsRescuesWhatTheZeroedCardGives) {
  std::string image = NumberedImage(5000);
  Put(image, 10, 6, "JFIF");
  Put(image, 2000, 6, "Exif");
  Put(image, 3000, 6, "JFIF");
  // The Exif mark at 2000 is itself unreadable, so it starts no file. With budget 1 the first file
  // covers sectors 10 to 2010 and the second 3000 to 4999, so every unreadable sector falls inside
  // a rescued file and its zeros are compared.
  const std::vector<std::size_t> unreadable = {1500, 1501, 1502, 2000, 4999};
  std::string zeroed = image;
  for (std::size_t sector : unreadable) zeroed.replace(sector * kSector, kSector, kSector, '\0');
  host.jpegBudget = 1;
  // This first run reads the zeroed card without faults and gives the expected files. The second
  // run needs its own folder, so that it cannot pass on files left by this one.
  Scan(zeroed);
  const std::vector<std::string> expectedNames = OutputNames();
  std::vector<std::string> expected;
  for (const std::string& name : expectedNames) expected.push_back(Output(name));

  host.outputFolder = (dir.path() / "skipped").string();
  fs::create_directory(host.outputFolder);
  host.skipUnreadable = true;
  host.mapFile = (dir.path() / "card.map").string();
  WriteAll(host.imageFile, image);
  FakePlatform fake;
  for (std::size_t sector : unreadable) fake.FailReadsAt(host.imageFile, sector * kSector + 5);
  platform::ScopedPlatform scope(fake);

  const ScanOutcome outcome = RunCarvingScan(host);

  EXPECT_EQ(outcome.status, Status::Finished);
  // The range gives the first and the last unreadable sector. It does not mean that all sectors
  // between them are bad.
  EXPECT_EQ(outcome.message, "Finish: End rescue file\n"
                             "5 unreadable sectors were read as zeros, from sector 1500 to 4999");
  EXPECT_EQ(outcome.unreadable.count, 5);
  EXPECT_EQ(host.unreadableShown.back(), 5);
  EXPECT_EQ(host.percents.back(), 100);
  ASSERT_EQ(OutputNames(), expectedNames);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(Output(expectedNames[i]) == expected[i]) << expectedNames[i];
  const auto loaded = recovery::LoadMapFile(host.mapFile);
  ASSERT_FALSE(loaded.Failed()) << loaded.Why().Text();
  const auto& map = loaded.Value();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->BytesWith(recovery::BlockStatus::Bad), 5 * 512);
  EXPECT_EQ(map->BytesWith(recovery::BlockStatus::Finished), 4995 * 512);
}

TEST_F(CarvingScanTest, DriveThatGoesAwayEndsTheRunSkippingOrNot) {
  std::string image = NumberedImage(3000);
  Put(image, 10, 6, "JFIF");
  WriteAll(host.imageFile, image);
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    host.skipUnreadable = skip;
    FakePlatform fake;
    // Sector 2500 is in the second chunk of 2048 sectors. Unlike a bad sector, a lost drive gives
    // up that whole chunk, so the file ends at 2048 and holds 2048 - 10 = 2038 sectors. Skipping
    // must not turn the rest of a lost drive into zeros.
    fake.VanishAt(host.imageFile, 2500 * 512);
    platform::ScopedPlatform scope(fake);

    const ScanOutcome outcome = RunCarvingScan(host);

    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.message, "The drive is no longer there");
    EXPECT_EQ(outcome.bytesRead, 2048 * 512);  // the chunk it went away in is not read
    EXPECT_TRUE(Output("1.jpg") == Sectors(image, 10, 2038));
  }
}

TEST_F(CarvingScanTest, FullDiskStopsTheScanAndNamesTheFile) {
  std::string image = NumberedImage(3000);
  Put(image, 0, 6, "JFIF");
  WriteAll(host.imageFile, image);
  // The second allowance runs out 3 bytes into a sector, so the file must keep a partly written
  // sector. The size equals the allowance exactly because the empty test file uses none of it.
  for (const std::int64_t allowance : {std::int64_t{0}, std::int64_t{100 * 512 + 3}}) {
    SCOPED_TRACE(allowance);
    FakePlatform fake;
    fake.AllowWrites(allowance);
    platform::ScopedPlatform scope(fake);

    const ScanOutcome outcome = RunCarvingScan(host);

    const std::string name = host.outputFolder + platform::kPathDelimiter + "1.jpg";
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.message.rfind("Error write rescue file " + name + ": ", 0), 0u)
        << outcome.message;
    EXPECT_EQ(fs::file_size(name), static_cast<std::uintmax_t>(allowance));
    EXPECT_NE(host.percents.back(), 100);
  }
}

// What the system says of a file created where a folder has the name.
#ifdef _WIN32
constexpr platform::ErrorCode kFolderInTheWay = 5;  // ERROR_ACCESS_DENIED
#else
constexpr platform::ErrorCode kFolderInTheWay = EISDIR;
#endif

TEST_F(CarvingScanTest, RescueFileThatCannotBeCreatedIsNamedWithTheReason) {
  std::string image = NumberedImage(100);
  Put(image, 10, 6, "JFIF");
  // The test file "0" can still be made, so the run gets as far as the hit at sector 10 before it
  // fails.
  fs::create_directory(fs::path(host.outputFolder) / "1.jpg");  // the name is taken by a folder

  const ScanOutcome outcome = Scan(image);

  EXPECT_EQ(outcome.status, Status::Failed);
  EXPECT_EQ(outcome.message, "Error create rescue file " + host.outputFolder +
                                 platform::kPathDelimiter + "1.jpg: " +
                                 platform::Native().ErrorText(kFolderInTheWay));
}

}  // namespace
}  // namespace salvorin::testing
