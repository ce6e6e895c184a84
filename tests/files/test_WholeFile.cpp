/*
 * Exercises the routines that move a whole file, or a range of its bytes, to or from a string or a
 * memory stream. Some keep bytes as they are; the others hold UTF-8 in memory and UTF-16LE in the
 * file. Small tables give the routines a common signature, so the same expectations run over
 * several of them. A file that cannot be opened gives false, and a read or write that fails midway
 * raises the system's code, except that the stream routines give false there too. FakePlatform
 * supplies the failures and counts open handles.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "IoErrorCode.h"
#include "FakePlatform.h"
#include "MountedTmpfs.h"
#include "ReadOnlyProbe.h"
#include "TempDir.h"
#include "files/lZKRFiles.h"
#include "platform/MemoryStream.h"

namespace salvorin::files {
namespace {

namespace fs = std::filesystem;
using platform::TMemoryStream;
using testing::FakePlatform;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

using Save = std::function<bool(const std::string& s, const std::string& name)>;
using Load = std::function<bool(std::string& s, const std::string& name)>;
using RangeLoad = bool (*)(std::string&, const std::string&, std::uint32_t, std::uint32_t);
using WholeLoad = bool (*)(std::string&, const std::string&);

struct NamedSave {
  const char* label;
  Save save;
};

struct NamedLoad {
  const char* label;
  Load load;
};

const std::string kUntouched = "untouched";
const std::string kSmile = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16

// Writing leaves the position at the end of the stream. The savers must therefore store the whole
// content whatever the position is, and a failed save can be told from a successful one, which
// rewinds.
TMemoryStream StreamHolding(const std::string& bytes) {
  TMemoryStream stream;
  stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return stream;
}

// Built from pointer and size, so zero bytes in the content do not end the string.
std::string ContentOf(TMemoryStream& stream) {
  return std::string(stream.Memory(), static_cast<std::size_t>(stream.Size()));
}

bool SaveThroughStream(const std::string& bytes, const std::string& name) {
  TMemoryStream stream = StreamHolding(bytes);
  return ZKRFiles::fStreamSaveToFile(&stream, name);
}

// The stream starts with the caller's bytes, so a load has old content to replace. The bytes are
// assigned only after success and stay as they were otherwise.
bool LoadThroughStream(std::string& bytes, const std::string& name) {
  TMemoryStream stream = StreamHolding(bytes);
  if (!ZKRFiles::fStreamLoadFromFile(&stream, name)) return false;
  bytes = ContentOf(stream);
  return true;
}

// Every routine that writes a whole string, each as its callers use it.
const std::vector<NamedSave>& Savers() {
  static const std::vector<NamedSave> savers = {
      {"FSaveStrToFileA", ZKRFiles::FSaveStrToFileA},
      {"FSaveStrToFile", ZKRFiles::FSaveStrToFile},
      {"FSaveStrToFileAddOrCreateA", ZKRFiles::FSaveStrToFileAddOrCreateA},
      {"FSaveStrToFileAddOrCreate", ZKRFiles::FSaveStrToFileAddOrCreate},
      {"fStreamSaveToFile", SaveThroughStream},
  };
  return savers;
}

// The savers that replace a whole file, with the bytes of file each character of their text makes.
struct ReplacingSave {
  const char* label;
  Save save;
  std::size_t bytesPerChar;
};

const ReplacingSave kReplacingSaves[] = {
    {"FSaveStrToFileA", ZKRFiles::FSaveStrToFileA, 1},
    {"FSaveStrToFile", ZKRFiles::FSaveStrToFile, 2},
    {"fStreamSaveToFile", SaveThroughStream, 1},
};

// The letter is ASCII and so makes one UTF-16 unit in a wide file. For 900 KiB the wide saver gets
// 460800 letters, which become 921600 bytes. The byte count should be even, as the division drops
// a remainder.
std::string TextOfBytes(const ReplacingSave& saver, std::size_t bytes) {
  return std::string(bytes / saver.bytesPerChar, 'n');
}

// Asks for the largest 32-bit count from offset 0. Range loads stop at the end of the file, so
// this reads all of it without knowing its size.
Load WholeRange(RangeLoad load) {
  return [load](std::string& s, const std::string& name) { return load(s, name, 0, 0xFFFFFFFFu); };
}

const std::vector<NamedLoad>& Loaders() {
  static const std::vector<NamedLoad> loaders = {
      {"FLoadFileToStrA", static_cast<WholeLoad>(ZKRFiles::FLoadFileToStrA)},
      {"FLoadFileToStr", static_cast<WholeLoad>(ZKRFiles::FLoadFileToStr)},
      {"FLoadFileToStrA range", WholeRange(ZKRFiles::FLoadFileToStrA)},
      {"FLoadFileToStr range", WholeRange(ZKRFiles::FLoadFileToStr)},
  };
  return loaders;
}

// The pattern repeats every 251 bytes, a prime, so it does not line up with blocks sized by a
// power of two. A block that was repeated or misplaced would change the content.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

// 513 bytes in all, with zero bytes at the start and in the middle, so text handling that stops at
// a zero would lose data.
std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes + '\0' + bytes;
}

class WholeFileTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(WholeFileTest, ByteFormsKeepEveryByte) {
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {{"empty", ""}, {"every byte value", AllByteValues()}, {"1.5 MiB", Pattern(3 << 19)}};
  const NamedSave savers[] = {{"FSaveStrToFileA", ZKRFiles::FSaveStrToFileA},
                              {"fStreamSaveToFile", SaveThroughStream}};
  const NamedLoad loaders[] = {
      {"FLoadFileToStrA", static_cast<WholeLoad>(ZKRFiles::FLoadFileToStrA)},
      {"fStreamLoadFromFile", LoadThroughStream}};
  const std::string name = dir / "bytes";
  for (const auto& c : cases) {
    for (const auto& [saveLabel, save] : savers) {
      SCOPED_TRACE(std::string(c.label) + ", " + saveLabel);
      ASSERT_TRUE(save(c.bytes, name));
      // EXPECT_EQ would print both strings on a mismatch, up to 1.5 MiB each.
      EXPECT_TRUE(ReadAll(name) == c.bytes);
      for (const auto& [loadLabel, load] : loaders) {
        SCOPED_TRACE(loadLabel);
        // Starts with other text, so that even loading an empty file has to change it.
        std::string loaded = kUntouched;
        EXPECT_TRUE(load(loaded, name));
        EXPECT_TRUE(loaded == c.bytes);
      }
    }
  }
}

TEST_F(WholeFileTest, WideFormsKeepUtf16LeInTheFile) {
  using namespace std::string_literals;
  // No byte order mark is written: "A" gives just two bytes. The smile U+1F600 becomes the units
  // D83D and DE00, each stored low byte first. U+FFFF is not a character but still passes through
  // unchanged.
  const struct {
    std::string text;
    std::string file;
  } cases[] = {
      {"", ""},
      {"A", "A\0"s},
      {"a\0b"s, "a\0\0\0b\0"s},
      {"\xC3\xA9\xE2\x82\xAC", "\xE9\0\xAC\x20"s},  // é€
      {kSmile, "\x3D\xD8\x00\xDE"s},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xFF\xFF\xFF\xDB\xFF\xDF"s},  // U+FFFF, U+10FFFF
  };
  const std::string name = dir / "wide";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(ZKRFiles::FSaveStrToFile(c.text, name));
    EXPECT_EQ(ReadAll(name), c.file);
    std::string loaded = kUntouched;
    EXPECT_TRUE(ZKRFiles::FLoadFileToStr(loaded, name));
    EXPECT_EQ(loaded, c.text);
  }
}

TEST_F(WholeFileTest, LargeWideTextRoundTrips) {
  std::string text;
  // Each round adds 7 bytes of UTF-8, an odd number, so cuts at block sizes of a power of two
  // would often fall inside a character. In the file a round takes 8 bytes, 1600000 in total.
  for (int i = 0; i < 200000; ++i) text += "z\xD0\xB6" + kSmile;  // 1, 2 and 4 UTF-8 bytes
  const std::string name = dir / "large";
  ASSERT_TRUE(ZKRFiles::FSaveStrToFile(text, name));
  EXPECT_EQ(fs::file_size(name), 200000u * (2 + 2 + 4));
  std::string loaded;
  EXPECT_TRUE(ZKRFiles::FLoadFileToStr(loaded, name));
  EXPECT_TRUE(loaded == text);
}

TEST_F(WholeFileTest, RangeLoadsCountBytesOfTheFileAndStopAtItsEnd) {
  using namespace std::string_literals;
  const std::string digits = "0123456789";
  const std::string wide = "A\0B\0"s + "\x3D\xD8\x00\xDE"s;  // "AB" and U+1F600
  const std::string replacement = "\xEF\xBF\xBD";          // U+FFFD
  const struct {
    const char* label;
    RangeLoad load;
    // A reference to one of the two strings above, which outlive the table.
    const std::string& file;
    // Both numbers count bytes of the file, also in the wide forms, so offset 2 with size 2 is the
    // letter "B". An offset equal to the file's size succeeds with an empty string, while one byte
    // further fails. Offset 2 with the largest count must not be added up in 32 bits, where the
    // sum would wrap to 1.
    std::uint32_t offset, size;
    bool result;
    std::string expected;
  } cases[] = {
      {"inside", ZKRFiles::FLoadFileToStrA, digits, 3, 4, true, "3456"},
      {"whole", ZKRFiles::FLoadFileToStrA, digits, 0, 10, true, digits},
      {"past the end", ZKRFiles::FLoadFileToStrA, digits, 2, 100, true, "23456789"},
      {"to the largest count", ZKRFiles::FLoadFileToStrA, digits, 2, 0xFFFFFFFFu, true, "23456789"},
      {"at the end", ZKRFiles::FLoadFileToStrA, digits, 10, 5, true, ""},
      {"beyond the end", ZKRFiles::FLoadFileToStrA, digits, 11, 1, false, kUntouched},
      {"far beyond", ZKRFiles::FLoadFileToStrA, digits, 0xFFFFFFFFu, 1, false, kUntouched},
      {"wide inside", ZKRFiles::FLoadFileToStr, wide, 2, 2, true, "B"},
      {"wide pair", ZKRFiles::FLoadFileToStr, wide, 4, 100, true, kSmile},
      {"wide odd size", ZKRFiles::FLoadFileToStr, wide, 0, 3, true, "A" + replacement},
      {"wide half a pair", ZKRFiles::FLoadFileToStr, wide, 4, 2, true, replacement},
      {"wide at the end", ZKRFiles::FLoadFileToStr, wide, 8, 1, true, ""},
      {"wide beyond the end", ZKRFiles::FLoadFileToStr, wide, 9, 0, false, kUntouched},
  };
  const std::string name = dir / "ranged";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteAll(name, c.file);
    std::string loaded = kUntouched;
    EXPECT_EQ(c.load(loaded, name, c.offset, c.size), c.result);
    // A range that starts beyond the end leaves the string alone, unlike a file that cannot be
    // opened, which empties it.
    EXPECT_EQ(loaded, c.expected);
  }
}

TEST_F(WholeFileTest, WhatCannotBeOpenedGivesFalse) {
  for (const auto& [label, load] : Loaders()) {
    SCOPED_TRACE(label);
    std::string loaded = kUntouched;
    // Here the string must come back empty, not keep its old text. The stream below behaves
    // differently and keeps its content.
    EXPECT_FALSE(load(loaded, dir / "missing"));
    EXPECT_EQ(loaded, "");
  }
  TMemoryStream stream = StreamHolding(kUntouched);
  EXPECT_FALSE(ZKRFiles::fStreamLoadFromFile(&stream, dir / "missing"));
  EXPECT_EQ(ContentOf(stream), kUntouched);

  const std::string nowhere = dir / "no such folder/file";
  for (const auto& [label, save] : Savers()) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(save("text", nowhere));
  }
  EXPECT_FALSE(fs::exists(nowhere));

  WriteAll(dir / "file", "bytes");
  // A null stream is refused with false, and the save must do so before it touches the file, whose
  // bytes are checked last.
  EXPECT_FALSE(ZKRFiles::fStreamLoadFromFile(nullptr, dir / "file"));
  EXPECT_FALSE(ZKRFiles::fStreamSaveToFile(nullptr, dir / "file"));
  EXPECT_EQ(ReadAll(dir / "file"), "bytes");
}

TEST_F(WholeFileTest, SavingReplacesTheFile) {
  const std::string name = dir / "replaced";
  WriteAll(name, "old and longer");
  // The new text is shorter than the old, so a file that was only overwritten from its start would
  // show the leftover.
  EXPECT_TRUE(ZKRFiles::FSaveStrToFileA("new", name));
  EXPECT_EQ(ReadAll(name), "new");
  // Saving an empty string is not skipped: it empties the file.
  EXPECT_TRUE(ZKRFiles::FSaveStrToFile("", name));
  EXPECT_EQ(ReadAll(name), "");
}

TEST_F(WholeFileTest, AppendingAddsToTheFileOrCreatesIt) {
  using namespace std::string_literals;
  const struct {
    const char* label;
    Save append;
    std::string piece;
    std::string twice;
  } cases[] = {
      {"FSaveStrToFileAddOrCreateA", ZKRFiles::FSaveStrToFileAddOrCreateA, "a\0"s, "a\0a\0"s},
      {"FSaveStrToFileAddOrCreate", ZKRFiles::FSaveStrToFileAddOrCreate, "\xC3\xA9",
       "\xE9\0\xE9\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = dir / c.label;
    // The first call finds no file and creates it, and the second adds to its end. The zero byte
    // in the first case must be written as well.
    EXPECT_TRUE(c.append(c.piece, name));
    EXPECT_TRUE(c.append(c.piece, name));
    EXPECT_EQ(ReadAll(name), c.twice);
  }
}

TEST_F(WholeFileTest, SavingOverAReadOnlyFileFails) {
  if (const auto reason = testing::ReadOnlyNotEnforced(dir.path())) GTEST_SKIP() << *reason;
  const std::string name = dir / "read-only";
  WriteAll(name, "precious");
  ASSERT_TRUE(platform::Current().SetFileAttributes(name, platform::attr::kReadOnly));
  for (const ReplacingSave& saver : kReplacingSaves) {
    SCOPED_TRACE(saver.label);
    // The savers that replace a file do not clear read-only, in contrast to the appending ones in
    // the next test.
    EXPECT_FALSE(saver.save("new", name));
    EXPECT_EQ(ReadAll(name), "precious");
  }
}

TEST_F(WholeFileTest, AppendingToAReadOnlyFileClearsItsAttributes) {
  const std::string name = dir / "read-only";
  WriteAll(name, "kept ");
  ASSERT_TRUE(platform::Current().SetFileAttributes(name, platform::attr::kReadOnly));
  // Needs no probe for enforcement, because the attribute is cleared before writing. It is not put
  // back afterwards, so only the archive bit remains.
  EXPECT_TRUE(ZKRFiles::FSaveStrToFileAddOrCreateA("added", name));
  EXPECT_EQ(ReadAll(name), "kept added");
  EXPECT_EQ(platform::Current().GetFileAttributes(name), platform::attr::kArchive);
}

TEST_F(WholeFileTest, FullDiskRaisesTheSystemsCodeAndClosesTheFile) {
  const struct {
    const char* label;
    Save save;
    std::string before;
    // Five bytes fit. The wide form needs 20 for this text and gets as far as '0', 0, '1', 0, '2'.
    // An octal escape takes at most three digits, so in the literal \000 is the zero byte and the
    // digit after it is a letter of text.
    std::string after;
  } cases[] = {
      {"FSaveStrToFileA", ZKRFiles::FSaveStrToFileA, "old", "01234"},
      {"FSaveStrToFile", ZKRFiles::FSaveStrToFile, "old", std::string("0\0001\0002", 5)},
      {"FSaveStrToFileAddOrCreateA", ZKRFiles::FSaveStrToFileAddOrCreateA, "old", "old01234"},
      {"FSaveStrToFileAddOrCreate", ZKRFiles::FSaveStrToFileAddOrCreate, "",
       std::string("0\0001\0002", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = dir / c.label;
    // The last case starts without a file, so it is the appending saver that creates it.
    if (!c.before.empty()) WriteAll(name, c.before);
    // Made anew in each round and only after the old file is written, so that setup does not use
    // up the five bytes. The limit strikes while writing, when a replaced file has already lost
    // its old text.
    FakePlatform fake;
    platform::ScopedPlatform scope(fake);
    fake.AllowWrites(5);
    EXPECT_EQ(CodeOf([&] { c.save("0123456789", name); }), FakePlatform::kDiskFull);
    EXPECT_EQ(fake.OpenHandles(), 0);
    EXPECT_EQ(ReadAll(name), c.after);
  }
}

TEST_F(WholeFileTest, FullDiskFailsAStreamSave) {
  FakePlatform fake;
  platform::ScopedPlatform scope(fake);
  fake.AllowWrites(5);
  TMemoryStream stream = StreamHolding("0123456789");
  // The same shortage that makes the string savers raise only gives false here.
  EXPECT_FALSE(ZKRFiles::fStreamSaveToFile(&stream, dir / "stream"));
  EXPECT_EQ(fake.OpenHandles(), 0);
  // Still at the end, where filling the stream left it; only a success rewinds it to 0.
  EXPECT_EQ(stream.Position(), 10);
}

// A real file system of 1 MiB, mounted for the test and always unmounted after it.
class WholeFileOnSmallDisk : public WholeFileTest {
 protected:
  void SetUp() override {
    fs::create_directory(small);
    tmpfs_.emplace(small.string(), "1m");
    // Skipping inside SetUp also keeps the test body from running, so nothing is written to the
    // plain directory that would otherwise lie at this path.
    if (const auto& reason = tmpfs_->NotMountedReason()) GTEST_SKIP() << *reason;
  }
  // Runs before the fixture's members are destroyed, so the file system is unmounted while the
  // directory it sits on still exists.
  void TearDown() override { tmpfs_.reset(); }

  const fs::path small = dir.path() / "small";

 private:
  std::optional<testing::MountedTmpfs> tmpfs_;
};

TEST_F(WholeFileOnSmallDisk, SaveThatCannotFitKeepsTheOldFile) {
  const std::string old(300'000, 'o');
  for (const ReplacingSave& saver : kReplacingSaves) {
    SCOPED_TRACE(saver.label);
    const std::string name = (small / saver.label).string();
    WriteAll(name, old);
    // Starts as true, so the false expected below must come from the saver.
    bool saved = true;
    // 2 MiB can never fit on a disk of 1 MiB. The saver has to give false without raising, and the
    // old text must survive, unlike in the test where writing itself runs into the limit.
    EXPECT_NO_THROW(saved = saver.save(TextOfBytes(saver, 2 << 20), name));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(ReadAll(name) == old);
    // Frees the room, so that the next saver starts from an empty disk.
    fs::remove(name);
  }
}

// 600 KiB leave some 400 KiB free: only with the old file's room do 900 KiB fit.
TEST_F(WholeFileOnSmallDisk, SaveReusesTheRoomOfTheFileItReplaces) {
  for (const ReplacingSave& saver : kReplacingSaves) {
    SCOPED_TRACE(saver.label);
    const std::string name = (small / saver.label).string();
    WriteAll(name, std::string(600 << 10, 'o'));
    // A saver that wrote a second file beside the old one and then swapped them would need 1500
    // KiB and fail here.
    EXPECT_TRUE(saver.save(TextOfBytes(saver, 900 << 10), name));
    EXPECT_EQ(fs::file_size(name), 900u << 10);
    fs::remove(name);
  }
}

TEST_F(WholeFileTest, ReadErrorRaisesTheSystemsCodeAndClosesTheFile) {
  const std::string name = dir / "damaged";
  WriteAll(name, "0123456789");
  FakePlatform fake;
  platform::ScopedPlatform scope(fake);
  // Reading the byte at offset 6 fails. The extra range covers offsets 4 to 7 and hits it, while
  // the later load of six bytes covers 0 to 5 and stops just before it.
  fake.FailReadsAt(name, 6);
  std::vector<NamedLoad> loads = Loaders();
  loads.push_back({"range over the bad byte", [](std::string& s, const std::string& file) {
                     return ZKRFiles::FLoadFileToStrA(s, file, 4, 4);
                   }});
  for (const NamedLoad& named : loads) {
    SCOPED_TRACE(named.label);
    std::string loaded = kUntouched;
    EXPECT_EQ(CodeOf([&] { named.load(loaded, name); }), FakePlatform::IoErrorCode());
    // After a read error the string keeps its old text, so a caller never sees part of the file.
    EXPECT_EQ(loaded, kUntouched);
    EXPECT_EQ(fake.OpenHandles(), 0);
  }

  std::string before;
  EXPECT_TRUE(ZKRFiles::FLoadFileToStrA(before, name, 0, 6));
  EXPECT_EQ(before, "012345");

  TMemoryStream stream = StreamHolding(kUntouched);
  // The stream form reports the same damage as false and also keeps its old content.
  EXPECT_FALSE(ZKRFiles::fStreamLoadFromFile(&stream, name));
  EXPECT_EQ(ContentOf(stream), kUntouched);
  EXPECT_EQ(fake.OpenHandles(), 0);
}

// Attribute files of sysfs say they hold 4096 bytes and deliver only their few bytes of text.
TEST_F(WholeFileTest, FileThatDeliversLessThanItsSizeRaisesShortRead) {
  const std::string name = "/sys/devices/system/cpu/online";
  // Runs only where the file really states a larger size than it delivers; elsewhere a short read
  // would not occur.
  if (!fs::exists(name) || fs::file_size(name) <= ReadAll(name).size())
    GTEST_SKIP() << name << " is missing or delivers its stated size";
  // No failure is set up here: the fake serves only to count the handles left open.
  FakePlatform fake;
  platform::ScopedPlatform scope(fake);
  std::string loaded = kUntouched;
  EXPECT_EQ(CodeOf([&] { ZKRFiles::FLoadFileToStrA(loaded, name); }), io_code::kShortRead);
  EXPECT_EQ(loaded, kUntouched);
  EXPECT_EQ(fake.OpenHandles(), 0);
}

TEST_F(WholeFileTest, StreamRoutinesRewindTheStreamAfterASuccess) {
  TMemoryStream stream = StreamHolding("saved");
  EXPECT_TRUE(ZKRFiles::fStreamSaveToFile(&stream, dir / "stream"));
  EXPECT_EQ(stream.Position(), 0);

  WriteAll(dir / "stream", "loaded, longer");
  // A position in the middle shows that loading replaces the whole content: writing from here
  // would have kept the first three old bytes.
  stream.SetPosition(3);
  EXPECT_TRUE(ZKRFiles::fStreamLoadFromFile(&stream, dir / "stream"));
  EXPECT_EQ(ContentOf(stream), "loaded, longer");
  EXPECT_EQ(stream.Position(), 0);
}

}  // namespace
}  // namespace salvorin::files
