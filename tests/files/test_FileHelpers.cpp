// Attributes, dates, sizes, disk space and the file operations, on real files and folders.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>

#include "FakePlatform.h"
#include "TempDir.h"
#include "files/lZKRFiles.h"

namespace salvorin::files {
namespace {

namespace fs = std::filesystem;
using platform::attr::kArchive;
using platform::attr::kDirectory;
using platform::attr::kReadOnly;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// 1980-01-01 and the last DOS day, 2107-12-31 23:59:58.
constexpr std::int32_t kFirstDosDay = 0x00210000;
// The top bit is set, so as a signed number this is negative: DOS values from 2044 on compare as
// smaller than earlier ones.
constexpr std::int32_t kLastDosSecond = static_cast<std::int32_t>(0xFF9FBF7DU);
constexpr double kFirstDosDayValue = 29221.0;  // days from 30 December 1899

// File times use a clock of their own whose epoch may differ from the system clock's, hence the
// conversion.
void SetLastWrite(const std::string& name, std::time_t seconds) {
  fs::last_write_time(name, std::chrono::file_clock::from_sys(
                                std::chrono::system_clock::from_time_t(seconds)));
}

// The DOS date-time the C library gives for a moment in local time.
std::int32_t LocalDosDateTime(std::time_t seconds) {
  // localtime returns a pointer to storage that later calls overwrite, so the result is copied.
  const std::tm t = *std::localtime(&seconds);
  // tm_year counts from 1900 and DOS years from 1980, so 2024 gives 124 - 80 = 44. tm_mon starts
  // at 0, DOS months at 1.
  const auto date = static_cast<std::uint32_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) |
                                               t.tm_mday);
  // Seconds are kept in steps of two: 15 is stored as 7 and reads back as 14.
  const auto time = static_cast<std::uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  return static_cast<std::int32_t>((date << 16) | time);
}

TEST(DosDate, ConvertsTheFirstAndLastDays) {
  EXPECT_DOUBLE_EQ(ZKRFiles::FDateFileToDateTime(kFirstDosDay), kFirstDosDayValue);
  EXPECT_EQ(ZKRFiles::FDateTimeToDateFile(kFirstDosDayValue), kFirstDosDay);
  EXPECT_EQ(ZKRFiles::FDateTimeToDateFile(ZKRFiles::FDateFileToDateTime(kLastDosSecond)),
            kLastDosSecond);
}

TEST(DosDate, SurvivesTheRoundTripOverTheWholeRange) {
  // A step of 37 = 32 + 5 moves the month field by one and the day by five, so the samples keep
  // changing both. Words that form no date are skipped, and days end at 28 so that no month length
  // matters.
  for (std::uint32_t date = 0x21; date <= 0xFF9F; date += 37) {
    const std::uint32_t month = (date >> 5) & 0x0F, day = date & 0x1F;
    if (month < 1 || month > 12 || day < 1 || day > 28) continue;
    // The times are midnight, 00:00:02, 13:18:58 and 23:59:58.
    for (std::uint32_t time : {0x0000U, 0x0001U, 0x6A5DU, 0xBF7DU}) {
      const auto dos = static_cast<std::int32_t>((date << 16) | time);
      ASSERT_EQ(ZKRFiles::FDateTimeToDateFile(ZKRFiles::FDateFileToDateTime(dos)), dos) << dos;
    }
  }
}

TEST(DosDate, KeepsTwoSecondStepsAndTheDosYears) {
  // The odd second is dropped, so 12:00:01 is stored as 12:00:00.
  const double noonAndOneSecond = kFirstDosDayValue + (12 * 3600 + 1) / 86400.0;
  EXPECT_EQ(ZKRFiles::FDateTimeToDateFile(noonAndOneSecond), kFirstDosDay | (12 << 11));
  // Moments outside 1980 to 2107 give 0, which is no valid DOS date: here half a second before
  // 1980, then one day after the last DOS day. A NaN gives 0 as well.
  EXPECT_EQ(ZKRFiles::FDateTimeToDateFile(kFirstDosDayValue - 0.5 / 86400), 0);  // 1979
  EXPECT_EQ(ZKRFiles::FDateTimeToDateFile(ZKRFiles::FDateFileToDateTime(kLastDosSecond) + 1), 0);
  EXPECT_EQ(ZKRFiles::FDateTimeToDateFile(std::numeric_limits<double>::quiet_NaN()), 0);
}

// This direction raises where FDateTimeToDateFile returns 0, so an unchecked date word, such as
// the -1 that FGetFileDate gives for a missing file, must not be passed on.
TEST(DosDate, RaisesForFieldsThatMakeNoDate) {
  const std::int32_t notDates[] = {
      0,                       // month 0, day 0
      -1,                      // month 15
      0x01A10000,              // 13th month
      0x005E0000,              // 30 February 1980
      kFirstDosDay | (24 << 11),
      kFirstDosDay | (60 << 5),
      kFirstDosDay | 30,       // 60 seconds
  };
  for (const std::int32_t value : notDates)
    EXPECT_THROW(ZKRFiles::FDateFileToDateTime(value), platform::EConvertError) << value;
}

TEST(CylinderSectorWord, TakesApartAndPacksTheBiosForm) {
  struct Case {
    std::uint16_t word, cylinder;
    std::uint8_t sector;
  };
  // The high byte holds the low eight bits of the cylinder, the low byte the sector in bits 0 to 5
  // and cylinder bits 8 and 9 on top. For 0xC1FF the sector is 0xFF & 0x3F = 0x3F and the cylinder
  // 0x300 + 0xC1 = 0x3C1.
  for (const Case c : {Case{0xC1FF, 0x3C1, 0x3F}, Case{0x0001, 0, 1}, Case{0x0040, 0x100, 0},
                       Case{0xFFFF, 0x3FF, 0x3F}, Case{0x1A02, 0x1A, 2}}) {
    std::uint16_t cylinder = 0, word = 0;
    std::uint8_t sector = 0;
    ZKRFiles::FGetCylSectFromWord(c.word, cylinder, sector);
    EXPECT_EQ(cylinder, c.cylinder) << std::hex << c.word;
    EXPECT_EQ(sector, c.sector) << std::hex << c.word;
    ZKRFiles::FSetCylSectToWord(word, c.cylinder, c.sector);
    EXPECT_EQ(word, c.word);
  }
}

class FileHelpers : public ::testing::Test {
 protected:
  TempDir dir;
  // Returns the full path, so a test can create a file and pass it on in one expression.
  std::string File(const std::string& name, const std::string& bytes = "") {
    WriteAll(dir / name, bytes);
    return dir / name;
  }
  std::string Folder(const std::string& name) {
    fs::create_directory(dir / name);
    return dir / name;
  }
};

TEST_F(FileHelpers, FileInfoFillsTheSearchRecordFromTheFile) {
  const std::string name = File("pic.jpg", std::string(1234, 'x'));
  constexpr std::time_t kMidSummer = 1719835215;  // 2024-07-01 12:00:15 UTC
  SetLastWrite(name, kMidSummer);

  platform::TSearchRec found;
  ASSERT_TRUE(ZKRFiles::FFileInfo(name, found, true));
  EXPECT_EQ(found.Name, "pic.jpg");
  EXPECT_EQ(found.Size, 1234);
  EXPECT_EQ(found.Attr, static_cast<std::int32_t>(kArchive));
  // The expected value is worked out in local time, so the test holds in any time zone.
  EXPECT_EQ(found.Time, LocalDosDateTime(kMidSummer));
  // With true as the last argument the search is closed and its handle marked invalid, so the
  // caller has nothing to release.
  EXPECT_EQ(found.FindHandle, platform::kInvalidHandle);
  EXPECT_EQ(ZKRFiles::FGetFileDate(name), LocalDosDateTime(kMidSummer));
  EXPECT_DOUBLE_EQ(ZKRFiles::FGetFileDateTime(name),
                   ZKRFiles::FDateFileToDateTime(LocalDosDateTime(kMidSummer)));
}

TEST_F(FileHelpers, FileInfoLeavesAnOpenSearchToTheCaller) {
  File("b.jpg");
  File("a.jpg");
  File("c.avi");

  platform::TSearchRec found;
  // With false the search stays open and belongs to the caller, who goes on with found.FindHandle
  // and must close it. The files are made out of order to show that matches come sorted by name.
  ASSERT_TRUE(ZKRFiles::FFileInfo(dir / "*.jpg", found, false));
  EXPECT_EQ(found.Name, "a.jpg");
  platform::FindData next;
  ASSERT_TRUE(platform::Current().FindNextFile(found.FindHandle, &next));
  EXPECT_EQ(next.fileName, "b.jpg");
  EXPECT_FALSE(platform::Current().FindNextFile(found.FindHandle, &next));
  EXPECT_TRUE(platform::Current().FindClose(found.FindHandle));
}

// Each query has its own sign for a missing file: -1 for size, date and attributes, but 0.0 for
// the date-time. The search record keeps its old contents, and FSetAttr returns without raising.
TEST_F(FileHelpers, MissingFilesReportTheirMarkers) {
  const std::string missing = dir / "missing.jpg";
  platform::TSearchRec found;
  found.Name = "untouched";
  EXPECT_FALSE(ZKRFiles::FFileInfo(missing, found, true));
  EXPECT_EQ(found.Name, "untouched");
  EXPECT_EQ(ZKRFiles::FGetFileSize(missing), -1);
  EXPECT_EQ(ZKRFiles::FGetFileDate(missing), -1);
  EXPECT_EQ(ZKRFiles::FGetFileDateTime(missing), 0.0);
  std::int32_t attributes = 0;
  ZKRFiles::FGetAttr(missing, attributes);
  EXPECT_EQ(attributes, -1);
  ZKRFiles::FSetAttr(missing, kReadOnly);
}

TEST_F(FileHelpers, SizesAreSixtyFourBit) {
  EXPECT_EQ(ZKRFiles::FGetFileSize(File("empty")), 0);
  const std::string big = File("big.img");
  // 5 GiB does not fit in 32 bits; a size cut to 32 bits would come out as 1 GiB. The LL is needed
  // because the shift would overflow an int.
  fs::resize_file(big, 5LL << 30);
  EXPECT_EQ(ZKRFiles::FGetFileSize(big), 5LL << 30);
}

TEST_F(FileHelpers, AFolderHasNoDateAndNoSize) {
  const std::string folder = Folder("DCIM");
  EXPECT_EQ(ZKRFiles::FGetFileDate(folder), -1);
  // A folder gives 0 and not the -1 of a missing file, so the size alone cannot tell it from an
  // empty file.
  EXPECT_EQ(ZKRFiles::FGetFileSize(folder), 0);
  std::int32_t attributes = 0;
  ZKRFiles::FGetAttr(folder, attributes);
  EXPECT_EQ(attributes & kDirectory, static_cast<std::int32_t>(kDirectory));
}

TEST_F(FileHelpers, ReadOnlyIsSetAndCleared) {
  const std::string name = File("keep.jpg");
  std::int32_t attributes = 0;
  ZKRFiles::FSetAttr(name, kReadOnly);
  ZKRFiles::FGetAttr(name, attributes);
  EXPECT_EQ(attributes & kReadOnly, static_cast<std::int32_t>(kReadOnly));
  // FSetAttr replaces the whole set, so passing kArchive without kReadOnly makes the file writable
  // again.
  ZKRFiles::FSetAttr(name, kArchive);
  ZKRFiles::FGetAttr(name, attributes);
  EXPECT_EQ(attributes, static_cast<std::int32_t>(kArchive));
}

TEST_F(FileHelpers, ExistenceTellsFilesFromFolders) {
  const std::string file = File("f.jpg");
  const std::string folder = Folder("d");
  // mingw-w64's std::filesystem makes no links; the links' cases need them.
  std::error_code noLinks;
  fs::create_symlink(file, dir / "link", noLinks);
  if (!noLinks) fs::create_symlink(dir / "gone", dir / "dangling", noLinks);

  EXPECT_TRUE(ZKRFiles::FExists(file));
  if (!noLinks) {
    EXPECT_TRUE(ZKRFiles::FExists(dir / "link"));
    // A link counts as what it leads to, so one whose target is gone does not exist for FExists.
    EXPECT_FALSE(ZKRFiles::FExists(dir / "dangling"));
  }
  EXPECT_FALSE(ZKRFiles::FExists(folder));
  EXPECT_FALSE(ZKRFiles::FExists(dir / "missing"));
  EXPECT_TRUE(ZKRFiles::FExistsDir(folder));
  EXPECT_FALSE(ZKRFiles::FExistsDir(file));
  EXPECT_FALSE(ZKRFiles::FExistsDir(dir / "missing"));
}

TEST_F(FileHelpers, DeleteRemovesFilesOnly) {
  const std::string file = File("f.jpg");
  const std::string folder = Folder("d");
  EXPECT_TRUE(ZKRFiles::FDelete(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(ZKRFiles::FDelete(file));
  // FDeleteTestExist asks whether the file is gone afterwards, so a missing file is a success;
  // FDelete reports the same case as a failure.
  EXPECT_TRUE(ZKRFiles::FDeleteTestExist(file));
  EXPECT_FALSE(ZKRFiles::FDelete(folder));
  EXPECT_TRUE(fs::exists(folder));
  const std::string again = File("g.jpg");
  EXPECT_TRUE(ZKRFiles::FDeleteTestExist(again));
  EXPECT_FALSE(fs::exists(again));
}

// As on Windows, a read-only file must be made writable before it can be deleted.
TEST_F(FileHelpers, DeleteRefusesAReadOnlyFile) {
  const std::string file = File("f.jpg");
  ZKRFiles::FSetAttr(file, kReadOnly);
  // POSIX lets a read-only file be unlinked if its folder is writable, so on Linux the refusal has
  // to be made in code and does not come from the system.
  EXPECT_FALSE(ZKRFiles::FDelete(file));
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(FileHelpers, RenameMovesButNeverReplaces) {
  const std::string from = File("1.jpg", "first");
  const std::string taken = File("2.jpg", "second");
  const std::string elsewhere = Folder("out") + platform::kPathDelimiter + "moved.jpg";

  // A plain POSIX rename would silently replace the target; both files must keep their contents
  // here.
  EXPECT_FALSE(ZKRFiles::FRename(from, taken));
  EXPECT_EQ(ReadAll(from), "first");
  EXPECT_EQ(ReadAll(taken), "second");
  EXPECT_TRUE(ZKRFiles::FRename(from, elsewhere));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(ReadAll(elsewhere), "first");
  EXPECT_FALSE(ZKRFiles::FRename(from, dir / "3.jpg"));
}

TEST_F(FileHelpers, RenameMovesAFileToAnotherFileSystemWithItsDate) {
#ifdef _WIN32
  GTEST_SKIP() << "the second file system of this test is Linux's /dev/shm";
#else
  const fs::path other = "/dev/shm";
  struct stat here {}, there {};
  // A rename within one file system would not test the move, so equal device numbers, or a failing
  // stat, skip the test.
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system than " << dir.path();
  const std::string from = File("1.jpg", "bytes");
  SetLastWrite(from, 1700000000);
  // The process id keeps test runs at the same time from using the same name in the shared folder.
  const std::string to = (other / ("salvorin-move-" + std::to_string(::getpid()))).string();

  ASSERT_TRUE(ZKRFiles::FRename(from, to));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(ReadAll(to), "bytes");
  // A rename cannot cross file systems, so the bytes are written anew; the old date has to be
  // carried over or the file would show the time of the move.
  EXPECT_EQ(ZKRFiles::FGetFileDate(to), LocalDosDateTime(1700000000));
  // The file lies outside the temporary folder and has to be removed by hand.
  fs::remove(to);
#endif
}

// Space may change between two looks, so a little slack.
constexpr std::int64_t kSlack = 64LL << 20;

TEST_F(FileHelpers, DiskSpaceOfAPathIsThatOfItsFileSystem) {
  const fs::space_info space = fs::space(dir.path());
  // No such file exists, so the answer must come from the file system of the folder that would
  // hold it.
  const std::string notYetWritten = dir / "image.raw";

  EXPECT_EQ(ZKRFiles::fDiskSize(dir.path().string()), static_cast<std::int64_t>(space.capacity));
  EXPECT_EQ(ZKRFiles::fDiskSize(notYetWritten), static_cast<std::int64_t>(space.capacity));
  EXPECT_NEAR(ZKRFiles::fDiskFree(notYetWritten), static_cast<std::int64_t>(space.available),
              kSlack);
}

TEST(DiskSpace, DriveZeroIsTheCurrentFolders) {
  const fs::space_info space = fs::space(fs::current_path());
  // The argument's type picks the meaning: an std::uint8_t is a drive number, a char a drive
  // letter.
  EXPECT_EQ(ZKRFiles::fDiskSize(std::uint8_t{0}), static_cast<std::int64_t>(space.capacity));
  EXPECT_NEAR(ZKRFiles::fDiskFree(std::uint8_t{0}), static_cast<std::int64_t>(space.available),
              kSlack);
}

TEST(DiskSpace, LettersAndNumbersNameTheVolumes) {
  testing::FakePlatform fake;
  fake.AddVolume('D', {.totalBytes = 8000000000, .freeBytes = 3000000000});
  fake.AddVolume('E', {.totalBytes = 2000000000});  // not mounted: no free space known
  const platform::ScopedPlatform scope(fake);

  EXPECT_EQ(ZKRFiles::fDiskSize('d'), 8000000000);
  EXPECT_EQ(ZKRFiles::fDiskSize('D'), 8000000000);
  // Numbers count from A as 1, so 4 is D.
  EXPECT_EQ(ZKRFiles::fDiskFree(std::uint8_t{4}), 3000000000);
  EXPECT_EQ(ZKRFiles::fDiskSize(std::string("D:\\")), 8000000000);
  EXPECT_EQ(ZKRFiles::fDiskSize('E'), 2000000000);
  EXPECT_EQ(ZKRFiles::fDiskFree('E'), -1);
}

// None of these names a drive, though every one makes a root that some file system could
// otherwise be asked about.
TEST(DiskSpace, NamesOfNoDriveFail) {
  testing::FakePlatform fake;
  const platform::ScopedPlatform scope(fake);
  EXPECT_EQ(ZKRFiles::fDiskSize('R'), -1);
  EXPECT_EQ(ZKRFiles::fDiskFree('R'), -1);
  // '@' and '[' are the characters just before 'A' and just after 'Z', and 27 is one past the
  // number of Z. R is a proper letter, but the fake has no such volume.
  EXPECT_EQ(ZKRFiles::fDiskSize('@'), -1);
  EXPECT_EQ(ZKRFiles::fDiskSize('['), -1);
  EXPECT_EQ(ZKRFiles::fDiskSize(std::uint8_t{27}), -1);
  EXPECT_EQ(ZKRFiles::fDiskFree(std::uint8_t{255}), -1);
}

}  // namespace
}  // namespace salvorin::files
