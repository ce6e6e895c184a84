// What the file library does on Windows and nowhere else: drive letters and '\' names, the space
// of a drive by its letter, the attribute bits, the writers that clear read-only, share modes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "TempDir.h"
#include "files/lZKRFiles.h"

// After the platform's headers, whose names <windows.h> would turn into its macros.
#include <windows.h>

namespace salvorin::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

class WindowsFiles : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string file = dir / "photo.jpg";
  void SetUp() override { WriteAll(file, "precious"); }
  void TearDown() override { SetFileAttributesW(fs::path(file).c_str(), FILE_ATTRIBUTE_NORMAL); }
};

// The temporary folder lies on a lettered drive, so its names carry a letter and '\'.
TEST_F(WindowsFiles, NamesOfARealFileSplitAtTheDriveAndTheBackslashes) {
  ASSERT_EQ(file[1], ':');
  const std::string drive = file.substr(0, 2);
  EXPECT_EQ(ZKRFiles::ExtrDrive(file), drive);
  EXPECT_EQ(ZKRFiles::ExtrPath(file), dir.path().string() + "\\");
  EXPECT_EQ(ZKRFiles::ExtrFileName(file), "photo.jpg");
  EXPECT_EQ(ZKRFiles::ExtrPath(drive + "\\"), drive + "\\");
  EXPECT_TRUE(ZKRFiles::FExists(file));
  // '/' names the same file to the system.
  std::string forward = file;
  for (char& c : forward)
    if (c == '\\') c = '/';
  EXPECT_TRUE(ZKRFiles::FExists(forward));
}

// A drive by its letter, by its number (3 is C) and by a path on it answer alike; a letter with
// no drive fails.
TEST_F(WindowsFiles, SpaceOfADriveByItsLetter) {
  const char letter = file[0];
  const std::string root = std::string(1, letter) + ":\\";
  ULARGE_INTEGER available{}, total{}, totalFree{};
  ASSERT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &available, &total, &totalFree));
  const auto size = static_cast<std::int64_t>(total.QuadPart);
  const auto number = static_cast<std::uint8_t>(std::toupper(letter) - 'A' + 1);

  EXPECT_EQ(ZKRFiles::fDiskSize(letter), size);
  EXPECT_EQ(ZKRFiles::fDiskSize(number), size);
  EXPECT_EQ(ZKRFiles::fDiskSize(file), size);
  EXPECT_EQ(ZKRFiles::fDiskSize(root), size);
  // Free space moves while others write; the three asks see nearly the same.
  const std::int64_t slack = 64LL << 20;
  EXPECT_NEAR(ZKRFiles::fDiskFree(letter), static_cast<std::int64_t>(available.QuadPart), slack);
  EXPECT_NEAR(ZKRFiles::fDiskFree(number), ZKRFiles::fDiskFree(letter), slack);
  EXPECT_NEAR(ZKRFiles::fDiskFree(dir / "not-yet.raw"), ZKRFiles::fDiskFree(letter), slack);

  char unused = 0;
  for (char candidate = 'Y'; candidate > 'D' && !unused; --candidate)
    if (GetDriveTypeA((std::string(1, candidate) + ":\\").c_str()) == DRIVE_NO_ROOT_DIR)
      unused = candidate;
  ASSERT_NE(unused, 0) << "every letter is taken";
  EXPECT_EQ(ZKRFiles::fDiskSize(unused), -1);
  EXPECT_EQ(ZKRFiles::fDiskFree(unused), -1);
}

// Wine reports every file as archive whatever was set, so the archive bit is left out of the
// comparisons.
std::int32_t WithoutArchive(std::int64_t bits) {
  return static_cast<std::int32_t>(bits & ~std::int64_t{FILE_ATTRIBUTE_ARCHIVE});
}

TEST_F(WindowsFiles, AttributesAreTheSystemsBits) {
  for (const std::int32_t bits : {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                                  FILE_ATTRIBUTE_ARCHIVE,
                                  FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}) {
    SCOPED_TRACE(bits);
    ZKRFiles::FSetAttr(file, bits);
    std::int32_t read = 0;
    ZKRFiles::FGetAttr(file, read);
    EXPECT_EQ(WithoutArchive(read), WithoutArchive(bits));
    EXPECT_EQ(WithoutArchive(GetFileAttributesW(fs::path(file).c_str())), WithoutArchive(bits));
  }
  std::int32_t missing = 0;
  ZKRFiles::FGetAttr(dir / "missing", missing);
  EXPECT_EQ(missing, -1);
}

// The record writers clear read-only, hidden and system and hand back what was there.
TEST_F(WindowsFiles, RecordWritersClearReadOnlyAndHandBackTheOldBits) {
  const std::int32_t locked = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ZKRFiles::FSetAttr(file, locked);
  FileRecord f;
  std::int32_t previous = 0;
  ASSERT_TRUE(ZKRFiles::FOpenW(f, file, previous));
  EXPECT_EQ(WithoutArchive(previous), locked);
  EXPECT_EQ(ZKRFiles::fBlockWriteW(f, "PRE", 3), 3);
  ZKRFiles::FClose(f);
  EXPECT_EQ(ReadAll(file), "PREcious");
  EXPECT_EQ(GetFileAttributesW(fs::path(file).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

// A copy onto itself would empty the file before reading it: the source's share mode refuses
// the destination's opening, and the file stays whole.
TEST_F(WindowsFiles, CopyOfAFileOntoItselfIsRefusedAndLosesNothing) {
  EXPECT_FALSE(ZKRFiles::fFileCopy(file, file));
  EXPECT_EQ(ReadAll(file), "precious");
  std::string sameByOtherName = file;
  for (char& c : sameByOtherName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(ZKRFiles::fFileCopy(file, sameByOtherName));
  EXPECT_EQ(ReadAll(file), "precious");
}

// A stream holds its file exclusively: another opener is refused with the sharing violation.
TEST_F(WindowsFiles, ExclusiveStreamRefusesOtherOpeners) {
  std::unique_ptr<platform::TFileStream> held;
  ASSERT_TRUE(ZKRFiles::FOpenRW(held, file));
  std::unique_ptr<platform::TFileStream> other;
  EXPECT_FALSE(ZKRFiles::FOpenR(other, file));
  EXPECT_EQ(ZKRFiles::LastOpenError(), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
  held.reset();
  EXPECT_TRUE(ZKRFiles::FOpenR(other, file));
}

}  // namespace
}  // namespace salvorin::files
