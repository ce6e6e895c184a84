// Folders, trees, copies and comparisons on real folders and files.
#include <gtest/gtest.h>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "MountedTmpfs.h"
#include "TempDir.h"
#include "files/lZKRFiles.h"
#include "strstream/lZKRStr.h"

namespace salvorin::files {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// A temporary folder as the current one's neighbour; the current folder and the string-stream
// unit are put back as they were after each test.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override { strstream::lZKRStr_Initialization(); }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the process no longer stands inside dir
    // when dir goes away.
    fs::current_path(startFolder_);
    strstream::lZKRStr_Finalization();
  }

  std::string At(const std::string& relative) const { return dir / relative; }
  void MakeFile(const std::string& relative, const std::string& bytes = "data") const {
    // The parent folders are made on the way, so a test can lay out a deep tree by naming its
    // files.
    fs::create_directories(fs::path(At(relative)).parent_path());
    WriteAll(At(relative), bytes);
  }
  void MakeReadOnly(const std::string& relative) const {
    fs::permissions(At(relative), fs::perms::owner_write | fs::perms::group_write |
                                      fs::perms::others_write, fs::perm_options::remove);
  }
  // A folder outside the tree with one file, and a link to it inside the tree; false where
  // std::filesystem makes no links (mingw-w64's).
  bool LinkOutside(const std::string& linkRelative) const {
    // The folder that is to hold the link must exist beforehand, which is why callers first make a
    // file beside it: a link that fails for want of its parent would look like a system without
    // links and skip the test.
    MakeFile("outside/keep.txt");
    return LinkFolder(At("outside"), At(linkRelative));
  }
  static bool LinkFolder(const std::string& target, const std::string& link) {
    std::error_code error;
    fs::create_directory_symlink(target, link, error);
    return !error;
  }
  static constexpr const char* kNoLinks = "this system's std::filesystem makes no links to folders";

  TempDir dir;

 private:
  fs::path startFolder_ = fs::current_path();
};

// The second call fails because the folder is already there, the last because its parent x is
// missing: DMkDir makes one level at a time.
TEST_F(Folders, MakeDirCreatesOneFolderOnly) {
  EXPECT_TRUE(ZKRFiles::DMkDir(At("a")));
  EXPECT_TRUE(fs::is_directory(At("a")));
  EXPECT_FALSE(ZKRFiles::DMkDir(At("a")));
  EXPECT_FALSE(ZKRFiles::DMkDir(At("x/y")));
}

// A path to hand over, the folders that must exist afterwards and one name that must not, each
// relative to the temporary folder.
struct PathCase {
  std::string name;
  std::vector<std::string> created;
  std::string notCreated;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << "\"" << c.name << "\""; }

class CreatePathTest : public Folders, public ::testing::WithParamInterface<PathCase> {};

TEST_P(CreatePathTest, CreatesEveryFolderOfTheFolderPart) {
  EXPECT_TRUE(ZKRFiles::fCreatePathWithEndSlash(At(GetParam().name), platform::kPathDelimiter));
  for (const std::string& folder : GetParam().created)
    EXPECT_TRUE(fs::is_directory(At(folder))) << folder;
  EXPECT_FALSE(fs::exists(At(GetParam().notCreated)));
  // The path list is shared by the whole process, so a call has to leave it empty and its
  // delimiter reset, or the next user would find stale parts in it.
  EXPECT_EQ(strstream::SharedPathList().Count(), 0);
  EXPECT_EQ(strstream::SharedPathList().Delimiter(), '\0');
}

// A part counts as a folder when a delimiter follows it: "a/b/" makes b, while "a/b/file.txt"
// stops before file.txt. Blanks around a part are dropped, so " two words " becomes "two words",
// and a doubled slash adds no empty part.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreatePathTest,
    ::testing::Values(PathCase{"a/b/file.txt", {"a", "a/b"}, "a/b/file.txt"},
                      PathCase{"a/b/", {"a", "a/b"}, "a/b/b"},
                      PathCase{"My Files/ two words /f", {"My Files", "My Files/two words"},
                               "My Files/ two words "},
                      PathCase{"a//b/f", {"a", "a/b"}, "a/b/f"}));

// Without a slash at the end, b is taken for a file name and a for the folder part. Folders that
// already exist count as success.
TEST_F(Folders, CreatePathOfAnExistingFolderNameCreatesNothingMore) {
  fs::create_directories(At("a/b"));
  EXPECT_TRUE(ZKRFiles::fCreatePathWithEndSlash(At("a/b"), platform::kPathDelimiter));
  EXPECT_TRUE(fs::is_empty(At("a/b")));
}

TEST_F(Folders, CreatePathWorksFromTheCurrentFolder) {
  fs::current_path(dir.path());
  EXPECT_TRUE(ZKRFiles::fCreatePathWithEndSlash(At("r/s/f.txt"), platform::kPathDelimiter));
  EXPECT_TRUE(fs::is_directory(At("r/s")));
  // A bare name has no folder part, so there is nothing to make and the call succeeds.
  EXPECT_TRUE(ZKRFiles::fCreatePathWithEndSlash("bare-name.txt", platform::kPathDelimiter));
}

TEST_F(Folders, CreatePathFailsWhereAFileIsInTheWay) {
  MakeFile("blocker");
  EXPECT_FALSE(ZKRFiles::fCreatePathWithEndSlash(At("blocker/sub/f"), platform::kPathDelimiter));
  // The shared list must be emptied on the failing path as well.
  EXPECT_EQ(strstream::SharedPathList().Count(), 0);
}

TEST_F(Folders, CreatePathByWalkingTheName) {
  EXPECT_TRUE(ZKRFiles::fCreatePathWithEndSlashDLL(At("a/b c/file.txt")));
  EXPECT_TRUE(fs::is_directory(At("a/b c")));
  EXPECT_FALSE(fs::exists(At("a/b c/file.txt")));
  // Names whose start is not accepted give false, whereas a folder that cannot be made raises
  // EInOutError, as the next test shows. Callers have to handle both.
  EXPECT_FALSE(ZKRFiles::fCreatePathWithEndSlashDLL("/x"));
  EXPECT_FALSE(ZKRFiles::fCreatePathWithEndSlashDLL("C:"));
  EXPECT_FALSE(ZKRFiles::fCreatePathWithEndSlashDLL("ab/c/d"));  // a drive name needs "\"
}

TEST_F(Folders, CreatePathByWalkingRaisesWhenAFolderCannotBeMade) {
  MakeFile("blocker");
  EXPECT_THROW(ZKRFiles::fCreatePathWithEndSlashDLL(At("blocker/sub/f")), EInOutError);
}

// DirClear takes the name with or without a delimiter at its end and also removes hidden and
// read-only files. DirDeleteRecurs differs: it stops at a read-only file.
TEST_F(Folders, ClearDeletesEveryFileAndKeepsTheFolders) {
  MakeFile("t/a.txt");
  MakeFile("t/.hidden");
  MakeFile("t/sub/deeper/b.txt");
  MakeFile("t/sub/locked.txt");
  MakeReadOnly("t/sub/locked.txt");
  EXPECT_TRUE(ZKRFiles::DirClear(At("t") + platform::kPathDelimiter));
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(At("t")))
    left.push_back(fs::relative(entry.path(), At("t")).string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"sub", fs::path("sub/deeper").make_preferred().string()}));
  EXPECT_FALSE(ZKRFiles::DirClear(At("missing")));
}

// Following the link would delete files outside the tree; keep.txt shows that it was not followed.
TEST_F(Folders, ClearLeavesWhatALinkedFolderHolds) {
  MakeFile("t/a.txt");
  if (!LinkOutside("t/link")) GTEST_SKIP() << kNoLinks;
  EXPECT_TRUE(ZKRFiles::DirClear(At("t")));
  EXPECT_TRUE(fs::exists(At("outside/keep.txt")));
  EXPECT_FALSE(fs::exists(At("t/a.txt")));
}

TEST_F(Folders, DeleteRemovesAnEmptyFolderAtOnce) {
  fs::create_directory(At("empty"));
  EXPECT_TRUE(ZKRFiles::DirDeleteRecurs(At("empty")));
  EXPECT_FALSE(fs::exists(At("empty")));
  EXPECT_FALSE(ZKRFiles::DirDeleteRecurs(At("empty")));
}

// The relative name has to keep its meaning while the walk goes down the tree and back up. The
// parent t must survive, as it is not part of what was asked for.
TEST_F(Folders, DeleteRemovesATreeGivenByARelativeName) {
  MakeFile("t/tree/a.txt");
  MakeFile("t/tree/.hidden");
  MakeFile("t/tree/sub/deeper/b.txt");
  fs::create_directories(At("t/tree/sub/empty"));
  fs::current_path(dir.path());
  EXPECT_TRUE(ZKRFiles::DirDeleteRecurs("t/tree"));
  EXPECT_FALSE(fs::exists(At("t/tree")));
  EXPECT_TRUE(fs::is_directory(At("t")));
}

TEST_F(Folders, DeleteStopsAtAReadOnlyFile) {
  MakeFile("tree/sub/locked.txt");
  MakeReadOnly("tree/sub/locked.txt");
  EXPECT_FALSE(ZKRFiles::DirDeleteRecurs(At("tree")));
  EXPECT_TRUE(fs::exists(At("tree/sub/locked.txt")));
}

// The tree can only vanish completely if the link itself is removed, so this checks both halves:
// the link goes and its target stays.
TEST_F(Folders, DeleteRemovesALinkButNotWhatItLeadsTo) {
  MakeFile("tree/a.txt");
  if (!LinkOutside("tree/link")) GTEST_SKIP() << kNoLinks;
  EXPECT_TRUE(ZKRFiles::DirDeleteRecurs(At("tree")));
  EXPECT_FALSE(fs::exists(At("tree")));
  EXPECT_TRUE(fs::exists(At("outside/keep.txt")));
}

// The files hold 3 + 5 + 2 + 1 = 11 bytes; the hidden file counts and the empty folder adds
// nothing.
class TreeSize : public Folders {
 protected:
  void SetUp() override {
    Folders::SetUp();
    MakeFile("t/a.txt", "abc");
    MakeFile("t/sub/b.txt", "hello");
    MakeFile("t/sub/.c", "12");
    MakeFile("t/z.txt", "z");
    fs::create_directories(At("t/sub/empty"));
  }
};

TEST_F(TreeSize, AddsTheSizesOfAllFilesBelow) {
  // DirCalcSize adds to the value it is given, so 100 becomes 111. DirCalcSize_InitZero starts
  // from zero and gives 11 whatever size held before.
  std::int64_t size = 100;
  EXPECT_TRUE(ZKRFiles::DirCalcSize(At("t"), size, nullptr));
  EXPECT_EQ(size, 111);
  EXPECT_TRUE(ZKRFiles::DirCalcSize_InitZero(At("t"), size, nullptr));
  EXPECT_EQ(size, 11);
}

TEST_F(TreeSize, WorksFromARelativeNameAndLeavesTheCurrentFolderChanged) {
  fs::current_path(dir.path());
  std::int64_t size = 0;
  EXPECT_TRUE(ZKRFiles::DirCalcSize("t", size, nullptr));
  EXPECT_EQ(size, 11);
  // The call moves the process's current folder and does not restore it, so relative names used
  // after it mean something else. The fixture's TearDown goes back to the starting folder.
  EXPECT_NE(fs::current_path(), dir.path());
}

// A null flag means the walk cannot be cancelled. A flag already set stops it before any file is
// added, so size stays 0; once cleared, the same flag lets the walk finish.
TEST_F(TreeSize, StopsWhenCancelledOrTheFolderIsMissing) {
  std::atomic<bool> cancel = true;
  std::int64_t size = 0;
  EXPECT_FALSE(ZKRFiles::DirCalcSize(At("t"), size, &cancel));
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(ZKRFiles::DirCalcSize(At("missing"), size, nullptr));
  cancel = false;
  EXPECT_TRUE(ZKRFiles::DirCalcSize(At("t"), size, &cancel));
}

// The link points back to the root of the tree, so following it would count files again and again;
// a total of 11 proves that it is passed by.
TEST_F(TreeSize, DoesNotFollowLinksToFolders) {
  if (!LinkFolder(At("t"), At("t/sub/loop"))) GTEST_SKIP() << kNoLinks;
  std::int64_t size = 0;
  EXPECT_TRUE(ZKRFiles::DirCalcSize_InitZero(At("t"), size, nullptr));
  EXPECT_EQ(size, 11);
}

TEST_F(TreeSize, ListsFoldersWithTheirFilesForACopy) {
  platform::TStringList list;
  std::int64_t size = 0;
  EXPECT_TRUE(ZKRFiles::DirCalc_PreCopyRead(At("t"), list, size, nullptr));
  EXPECT_EQ(size, 11);
  std::vector<std::pair<std::string, std::intptr_t>> lines;
  for (std::int32_t i = 0; i < list.Count(); ++i) lines.emplace_back(list.Strings(i), list.Objects(i));
  // Folders are listed by full name with the object 1, files by bare name with 0. Entries come in
  // name order and a folder's contents follow it at once, so z.txt, which lies in t, comes after
  // the lines of t/sub and t/sub/empty.
  const std::vector<std::pair<std::string, std::intptr_t>> expected = {
      {At("t"), 1},      {"a.txt", 0},   {At("t/sub"), 1}, {".c", 0},
      {"b.txt", 0},      {At("t/sub/empty"), 1},           {"z.txt", 0}};
  EXPECT_EQ(lines, expected);

  std::atomic<bool> cancel = true;
  EXPECT_FALSE(ZKRFiles::DirCalc_PreCopyRead(At("t"), list, size, &cancel));
  EXPECT_FALSE(ZKRFiles::DirCalc_CopyReadList(At("t"), At("u"), list, size, nullptr));
}

// The bytes i * 7 alone would repeat every 256 positions; adding i / 251 shifts them. Position 0
// holds 0, position 256 holds 1 and position 65536 holds 5, so a copy that repeats, drops or swaps
// blocks does not match.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST_F(Folders, CopyReplacesTheDestinationWithTheSourceBytes) {
  MakeFile("src.bin", Pattern(200'000));
  // The old destination is the longer one, so a copy that overwrote without cutting the file would
  // leave 100'000 old bytes at the end.
  MakeFile("dest.bin", Pattern(300'000));
  EXPECT_TRUE(ZKRFiles::fFileCopy(At("src.bin"), At("dest.bin")));
  EXPECT_EQ(ReadAll(At("dest.bin")), Pattern(200'000));
  MakeFile("empty", "");
  EXPECT_TRUE(ZKRFiles::fFileCopy(At("empty"), At("dest.bin")));
  EXPECT_EQ(ReadAll(At("dest.bin")), "");
}

// The destination must not be emptied before the source is known to open.
TEST_F(Folders, CopyFailsAndLeavesTheDestinationWhenTheSourceIsMissing) {
  MakeFile("dest.bin", "old");
  EXPECT_FALSE(ZKRFiles::fFileCopy(At("missing"), At("dest.bin")));
  EXPECT_EQ(ReadAll(At("dest.bin")), "old");
}

TEST_F(Folders, CopyFailsOverAReadOnlyDestinationOrIntoAMissingFolder) {
  MakeFile("src.bin", "new");
  MakeFile("dest.bin", "old");
  MakeReadOnly("dest.bin");
  EXPECT_FALSE(ZKRFiles::fFileCopy(At("src.bin"), At("dest.bin")));
  EXPECT_EQ(ReadAll(At("dest.bin")), "old");
  EXPECT_FALSE(ZKRFiles::fFileCopy(At("src.bin"), At("no-folder/dest.bin")));
}

TEST_F(Folders, CopyRefusedForLackOfSpaceLeavesNoDestination) {
  MakeFile("src.bin", Pattern(5000));
  testing::FakePlatform fake;
  // Declared after fake and therefore destroyed before it, so the fake outlives its use as the
  // current platform.
  const platform::ScopedPlatform scoped(fake);
  // One byte too few is refused, and exactly the 5000 bytes of the source are enough. The handle
  // count at the end covers both the refused and the finished copy.
  fake.SetFreeSpace(4999);
  EXPECT_FALSE(ZKRFiles::fFileCopy(At("src.bin"), At("dest.bin")));
  EXPECT_FALSE(fs::exists(At("dest.bin")));
  fake.SetFreeSpace(5000);
  EXPECT_TRUE(ZKRFiles::fFileCopy(At("src.bin"), At("dest.bin")));
  EXPECT_EQ(fake.OpenHandles(), 0);
}

// Here the copy passes the space check and breaks off while writing. The begun destination must be
// removed, since a cut-off file could be taken for a whole one.
TEST_F(Folders, CopyThatFailsMidwayLeavesNoPartialCopy) {
  MakeFile("src.bin", Pattern(200'000));
  testing::FakePlatform fake;
  const platform::ScopedPlatform scoped(fake);
  fake.AllowWrites(100'000);
  EXPECT_FALSE(ZKRFiles::fFileCopy(At("src.bin"), At("dest.bin")));
  EXPECT_FALSE(fs::exists(At("dest.bin")));
}

// A real file system of 1 MiB, mounted for the test and always unmounted after it.
class SmallFileSystem : public Folders {
 protected:
  void SetUp() override {
    Folders::SetUp();
    // The mount point must exist before the file system is mounted on it; that is also why tmpfs_
    // is an optional filled here and not a plain member.
    fs::create_directory(At("small"));
    tmpfs_.emplace(At("small"), "1m");
    // Skipping in SetUp leaves out the test body, but GoogleTest still calls TearDown, so cleaning
    // up happens on this path too.
    if (const auto& reason = tmpfs_->NotMountedReason()) GTEST_SKIP() << *reason;
  }
  void TearDown() override {
    // Unmounting comes first because the mount point lies inside dir, which is removed later.
    tmpfs_.reset();
    Folders::TearDown();
  }

 private:
  std::optional<testing::MountedTmpfs> tmpfs_;
};

// 2 MiB cannot fit into 1 MiB and is refused without leaving a file, while 100'000 bytes fit.
TEST_F(SmallFileSystem, CopyLargerThanTheFreeSpaceIsRefused) {
  MakeFile("big.bin", Pattern(2 << 20));
  MakeFile("little.bin", Pattern(100'000));
  EXPECT_FALSE(ZKRFiles::fFileCopy(At("big.bin"), At("small/big.bin")));
  EXPECT_FALSE(fs::exists(At("small/big.bin")));
  EXPECT_TRUE(ZKRFiles::fFileCopy(At("little.bin"), At("small/little.bin")));
  EXPECT_EQ(ReadAll(At("small/little.bin")), Pattern(100'000));
}

// The old destination stays until the copy is sure of its room, and the room it holds counts.
TEST_F(SmallFileSystem, CopyOverAnExistingFileCountsItsRoom) {
  MakeFile("big.bin", Pattern(2 << 20));
  MakeFile("small/old.bin", Pattern(300'000));
  EXPECT_FALSE(ZKRFiles::fFileCopy(At("big.bin"), At("small/old.bin")));
  EXPECT_EQ(ReadAll(At("small/old.bin")), Pattern(300'000));

  // 600 KiB leave some 400 KiB free: only with the old file's room do 900 KiB fit.
  fs::remove(At("small/old.bin"));
  MakeFile("small/old.bin", Pattern(600 << 10));
  MakeFile("new.bin", Pattern(900 << 10));
  EXPECT_TRUE(ZKRFiles::fFileCopy(At("new.bin"), At("small/old.bin")));
  EXPECT_EQ(ReadAll(At("small/old.bin")), Pattern(900 << 10));
}

struct CompareCase {
  std::size_t size;
  std::ptrdiff_t differAt;  // -1: equal bytes
  bool expected;
};

void PrintTo(const CompareCase& c, std::ostream* os) {
  *os << c.size << " bytes, differing at " << c.differAt;
}

class CompareTest : public Folders, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CompareTest, EqualLengthAndEqualBytes) {
  const CompareCase& c = GetParam();
  std::string other = Pattern(c.size);
  // Flipping the lowest bit changes the byte whatever its value, so the two files differ in a
  // single bit.
  if (c.differAt >= 0) other[static_cast<std::size_t>(c.differAt)] ^= 0x01;
  MakeFile("one", Pattern(c.size));
  MakeFile("two", other);
  EXPECT_EQ(ZKRFiles::fCompareFiles(At("one"), At("two")), c.expected);
}

// A block is 65535 bytes, so 65536 bytes leave one byte for a second block, at offset 65535.
// 131071 = 2 * 65535 + 1 needs a third block, whose one byte is at offset 131070; a difference
// there is missed if the last short block is not compared.
INSTANTIATE_TEST_SUITE_P(Cases, CompareTest,
                         ::testing::Values(CompareCase{0, -1, true},
                                           CompareCase{65535, -1, true},      // one block
                                           CompareCase{65535, 65534, false},
                                           CompareCase{65536, -1, true},      // two blocks
                                           CompareCase{65536, 65535, false},  // in the second
                                           CompareCase{131071, 0, false},
                                           CompareCase{131071, 131070, false}));

// Different lengths are an ordinary "not equal", but a file that cannot be opened raises
// EFOpenError instead of giving false.
TEST_F(Folders, CompareTellsLengthsApartAndRaisesForAMissingFile) {
  MakeFile("one", "abc");
  MakeFile("two", "abcd");
  EXPECT_FALSE(ZKRFiles::fCompareFiles(At("one"), At("two")));
  EXPECT_THROW(ZKRFiles::fCompareFiles(At("one"), At("missing")), platform::EFOpenError);
}

}  // namespace
}  // namespace salvorin::files
