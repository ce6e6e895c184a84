/*
 * Checks a stream kept in a string, mostly through tables of cases that start from "hello" at a
 * given position and compare the result, the new position and the contents. The position may lie
 * below 0 or past the end, and much of the tables pins down how the next call deals with that.
 * Further tests reach the same stream as a platform TStream, through files and through an
 * interface wrapper. The hash tests first initialise the CRC unit, and the shared objects are
 * usable between the unit's initialization and its finalization.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "FakePlatform.h"
#include "TempDir.h"
#include "strstream/lZKRStr.h"
#include "strstream/uCRC32.h"

namespace salvorin::strstream {
namespace {

using namespace std::string_literals;
using platform::TStream;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// SetPosition takes positions outside the contents without growing or clamping; the call under
// test has to settle them.
TZKRStringStream StreamAt(const std::string& contents, std::int32_t position) {
  TZKRStringStream stream(contents);
  stream.SetPosition(position);
  return stream;
}

// `origin` is the raw number: 0 counts from the start, 1 from the position, 2 back from the end.
struct SeekCase {
  std::int32_t position, offset;
  std::uint16_t origin;
  std::int32_t expectedPosition;
  std::string expectedContents;
};

// GoogleTest finds PrintTo by the type's namespace and uses it to name the case in a failure,
// where it would otherwise dump raw bytes.
void PrintTo(const SeekCase& c, std::ostream* os) {
  *os << "at " << c.position << " Seek(" << c.offset << ", " << c.origin << ")";
}

class SeekTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekTest, MovesAndGrowsWithZeros) {
  const SeekCase& c = GetParam();
  TZKRStringStream stream = StreamAt("hello", c.position);
  EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expectedPosition);
  EXPECT_EQ(stream.Position(), c.expectedPosition);
  EXPECT_EQ(stream.DataString(), c.expectedContents);
}

// Origin 2 subtracts the offset: 5 - 2 = 3, while -2 gives 5 + 2 = 7 and grows the contents by two
// zeros. A result below 0 becomes 0, as with -3 + 1. An unknown origin leaves the position alone,
// yet still grows the contents up to it. The s suffix keeps the zeros in the expected strings,
// which would end at the first one without it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeekTest,
    ::testing::Values(SeekCase{0, 2, 2, 3, "hello"},            // back from the end
                      SeekCase{4, -1, 0, 0, "hello"},           // before the start
                      SeekCase{0, 8, 0, 8, "hello\0\0\0"s},     // past the end grows
                      SeekCase{2, 0, 3, 2, "hello"},            // unknown origin
                      SeekCase{2, 1, 1, 3, "hello"},
                      SeekCase{2, -10, 1, 0, "hello"},
                      SeekCase{0, -2, 2, 7, "hello\0\0"s},      // "back" by a negative count
                      SeekCase{-3, 1, 1, 0, "hello"},           // from a negative position
                      SeekCase{9, 0, 3, 9, "hello\0\0\0\0"s}));  // set past the end directly

struct ReadCase {
  std::int32_t position, count;
  std::int32_t expectedResult, expectedPosition;
  std::string expectedBytes;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << "at " << c.position << " Read " << c.count;
}

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, CopiesWhatLiesBeforeTheEnd) {
  const ReadCase& c = GetParam();
  TZKRStringStream stream = StreamAt("hello", c.position);
  // The "#" filling shows how far a read went: the comparison takes in one byte after the expected
  // ones, and it must be untouched.
  std::string buffer(16, '#');
  EXPECT_EQ(stream.Read(buffer.data(), c.count), c.expectedResult);
  EXPECT_EQ(stream.Position(), c.expectedPosition);
  EXPECT_EQ(buffer.substr(0, c.expectedBytes.size() + 1), c.expectedBytes + "#");
}

// The result is the lesser of the count and what is left, so from position 9 it is 5 - 9 = -4:
// nothing is copied and the position returns to the end at 5. A negative position reads from 0,
// and a negative count gives 0 and moves nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ReadTest,
                         ::testing::Values(ReadCase{0, 3, 3, 3, "hel"},
                                           ReadCase{3, 10, 2, 5, "lo"},
                                           ReadCase{5, 10, 0, 5, ""},
                                           ReadCase{9, 10, -4, 5, ""},   // set past the end
                                           ReadCase{-3, 2, 2, 2, "he"},  // below 0 reads as 0
                                           ReadCase{1, -3, 0, 1, ""}));

struct WriteCase {
  std::int32_t position;
  std::string bytes;
  std::int32_t expectedPosition;
  std::string expectedContents;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << "at " << c.position << " Write \"" << c.bytes << "\"";
}

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, OverwritesAndGrowsWithZeros) {
  const WriteCase& c = GetParam();
  TZKRStringStream stream = StreamAt("hello", c.position);
  EXPECT_EQ(stream.Write(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())),
            static_cast<std::int32_t>(c.bytes.size()));
  EXPECT_EQ(stream.Position(), c.expectedPosition);
  EXPECT_EQ(stream.DataString(), c.expectedContents);
}

// Writing at 8 first fills bytes 5 to 7 with zeros. A write from -2 starts at 0 and ends at 1.
// Even an empty write at 7 grows the contents to seven bytes.
INSTANTIATE_TEST_SUITE_P(Cases, WriteTest,
                         ::testing::Values(WriteCase{1, "EL", 3, "hELlo"},
                                           WriteCase{3, "WXYZ", 7, "helWXYZ"},
                                           WriteCase{5, "!", 6, "hello!"},
                                           WriteCase{8, "AB", 10, "hello\0\0\0AB"s},
                                           WriteCase{-2, "J", 1, "Jello"},
                                           WriteCase{7, "", 7, "hello\0\0"s}));

TEST(StringStream, WriteWithNegativeCountWritesNothing) {
  TZKRStringStream stream = StreamAt("hello", 2);
  EXPECT_EQ(stream.Write("xyz", -3), 0);
  EXPECT_EQ(stream.DataString(), "hello");
  EXPECT_EQ(stream.Position(), 2);
}

// Cutting to 2 pulls the position back from 4 to 2. Growing again leaves it there and brings
// zeros, not the bytes that were cut off.
TEST(StringStream, SizeCutsAndGrowsKeepingTheBytesBelow) {
  TZKRStringStream stream = StreamAt("hello", 4);
  stream.SetSize(2);
  EXPECT_EQ(stream.DataString(), "he");
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.Size(), 2);
  stream.SetSize(4);
  EXPECT_EQ(stream.DataString(), "he\0\0"s);
  EXPECT_EQ(stream.Position(), 2);
}

TEST(StringStream, ReadStringAndTheTextBeforeThePosition) {
  TZKRStringStream stream("hello");
  EXPECT_EQ(stream.Size(), 5);
  EXPECT_EQ(stream.ReadString(3), "hel");
  EXPECT_EQ(stream.Position(), 3);
  EXPECT_EQ(stream.DataString_PosThisEndString(), "hel");
  EXPECT_EQ(stream.ReadString(10), "lo");
  // From past the end, the text before the position is the whole contents, and a read returns
  // nothing but brings the position back to 5.
  stream.SetPosition(9);
  EXPECT_EQ(stream.DataString_PosThisEndString(), "hello");
  EXPECT_EQ(stream.ReadString(1), "");
  EXPECT_EQ(stream.Position(), 5);
}

// SetDataStringHack swaps the contents under an unchanged position, while SetDataString goes back
// to 0; that is why "XY" then overwrites the "ab" of "abc".
TEST(StringStream, DataStringReturnsToTheStartAndTheHackKeepsThePosition) {
  TZKRStringStream stream = StreamAt("hello", 3);
  stream.SetDataStringHack("world!");
  EXPECT_EQ(stream.Position(), 3);
  stream.SetDataString("abc");
  EXPECT_EQ(stream.Position(), 0);
  stream.WriteString("XY");
  EXPECT_EQ(stream.DataString(), "XYc");
  stream.Clear();
  EXPECT_EQ(stream.DataString(), "");
  EXPECT_EQ(stream.Position(), 0);
}

TEST(StringStream, PointersReachTheContents) {
  // Even an empty stream gives a pointer that can be read, to a terminating zero.
  TZKRStringStream empty;
  ASSERT_NE(empty.DataString_Pointer(), nullptr);
  EXPECT_EQ(*empty.DataString_Pointer(), '\0');

  TZKRStringStream stream = StreamAt("hello", 1);
  *stream.DataString_Pointer_AddPosition() = 'a';
  EXPECT_EQ(stream.DataString(), "hallo");
  EXPECT_EQ(stream.DataString_Pointer()[4], 'o');
  // A position past the end is held to the end for the pointer: 50 gives the start plus 5.
  stream.SetPosition(50);
  EXPECT_EQ(stream.DataString_Pointer_AddPosition(), stream.DataString_Pointer() + 5);
}

TEST(StringStream, AsAPlatformStream) {
  TZKRStringStream stream("hello");
  TStream& base = stream;
  EXPECT_EQ(base.Size(), 5);
  EXPECT_EQ(base.Seek(std::int64_t{1}, platform::SeekOrigin::Current), 1);
  EXPECT_EQ(base.Seek(std::int64_t{0}, platform::SeekOrigin::End), 5);
  // The position has 32 bits, so an offset of 2^32 must raise an error instead of being cut down
  // to 0. The position stays where it was.
  EXPECT_THROW(base.Seek(std::int64_t{1} << 32, platform::SeekOrigin::Begin),
               platform::EStreamError);
  EXPECT_EQ(stream.Position(), 5);
  char bytes[5] = {};
  base.SetPosition(0);
  base.ReadBuffer(bytes, 5);
  EXPECT_EQ(std::string(bytes, 5), "hello");
}

class StringStreamHashTest : public ::testing::TestWithParam<std::int32_t> {
 protected:
  // The CRC unit has to be initialised before a hash is taken.
  void SetUp() override { uCRC32_Initialization(); }
};

TEST_P(StringStreamHashTest, FingerprintsTheWholeContentsWhateverThePosition) {
  TZKRStringStream stream = StreamAt("abc", GetParam());
  std::int32_t crc32 = 0, hash32 = 0;
  std::int64_t crc64 = 0, hash64 = 0;
  stream.StrHash32Crc32(crc32, hash32);
  stream.StrHash64Crc64(crc64, hash64);
  // The results are signed, so a checksum with its top bit set shows as a negative number; the
  // 64-bit one is compared as unsigned. 108966 equals (97 * 33 + 98) * 33 + 99 over the bytes of
  // "abc", small enough to be the same in 32 and 64 bits.
  EXPECT_EQ(crc32, -891568579);
  EXPECT_EQ(hash32, 108966);
  EXPECT_EQ(static_cast<std::uint64_t>(crc64), 0xD327F6B5E5D889D8u);
  EXPECT_EQ(hash64, 108966);
}

// At the start, inside, at the end, past it and below 0.
INSTANTIATE_TEST_SUITE_P(Positions, StringStreamHashTest, ::testing::Values(0, 2, 3, 40, -1));

TEST(StringStreamHash, MatchesTheUnitOnHighBytes) {
  uCRC32_Initialization();
  std::string bytes;
  // Covers all 256 byte values. Those from 128 up are negative where char is signed, and a sign
  // carried into the sums would make the stream differ from StrCrc32Hash32.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(255 - i));
  std::uint32_t crc = 0, hash = 0;
  StrCrc32Hash32(bytes, crc, hash);
  std::int32_t iCRC32 = 0, iHash32 = 0;
  TZKRStringStream(bytes).StrHash32Crc32(iCRC32, iHash32);
  EXPECT_EQ(static_cast<std::uint32_t>(iCRC32), crc);
  EXPECT_EQ(static_cast<std::uint32_t>(iHash32), hash);
}

class StringStreamFileTest : public ::testing::Test {
 protected:
  // Contains zeros, line ends and other control bytes, so a save or load that treated the data as
  // text would change it.
  static std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
  }
  TempDir dir;
};

TEST_F(StringStreamFileTest, SavesAndLoadsEveryByteValue) {
  TZKRStringStream saved(AllByteValues() + AllByteValues());
  saved.SaveToFile(dir / "bytes.bin");
  // Saving leaves the position at the end of the 2 * 256 bytes, whereas loading replaces the old
  // contents and starts at 0.
  EXPECT_EQ(saved.Position(), 512);
  EXPECT_EQ(ReadAll(dir / "bytes.bin"), saved.DataString());

  TZKRStringStream loaded = StreamAt("old", 2);
  loaded.LoadFromFile(dir / "bytes.bin");
  EXPECT_EQ(loaded.DataString(), saved.DataString());
  EXPECT_EQ(loaded.Position(), 0);
}

// The old file must be cut, or its tail would remain after "new".
TEST_F(StringStreamFileTest, SavingReplacesALongerFile) {
  WriteAll(dir / "f.txt", "a much longer old text");
  TZKRStringStream("new").SaveToFile(dir / "f.txt");
  EXPECT_EQ(ReadAll(dir / "f.txt"), "new");
}

TEST_F(StringStreamFileTest, AnEmptyFileGivesAnEmptyStream) {
  WriteAll(dir / "empty", "");
  TZKRStringStream stream = StreamAt("hello", 3);
  stream.LoadFromFile(dir / "empty");
  EXPECT_EQ(stream.DataString(), "");
  EXPECT_EQ(stream.Position(), 0);
}

// A load that fails must not have emptied the stream or moved its position. Opening and creating
// raise different error types.
TEST_F(StringStreamFileTest, FileErrorsRaiseAndLeaveTheContents) {
  TZKRStringStream stream = StreamAt("hello", 3);
  EXPECT_THROW(stream.LoadFromFile(dir / "missing"), platform::EFOpenError);
  EXPECT_THROW(stream.SaveToFile(dir / "no-folder/f"), platform::EFCreateError);
  EXPECT_EQ(stream.DataString(), "hello");
  EXPECT_EQ(stream.Position(), 3);
}

TEST_F(StringStreamFileTest, LoadingFromTheMiddleOfAStreamTakesTheRest) {
  WriteAll(dir / "f", "0123456789");
  platform::TFileStream file(dir / "f", platform::fmOpenRead);
  // Loading starts at the source's own position, so the six bytes before it are left out.
  file.SetPosition(6);
  TZKRStringStream stream;
  stream.LoadFromStream(file);
  EXPECT_EQ(stream.DataString(), "6789");
}

TEST_F(StringStreamFileTest, AShortWriteOfASaveRaises) {
  testing::FakePlatform fake;
  // Declared after `fake`, so it is destroyed first and the platform does not outlive the object
  // it refers to.
  const platform::ScopedPlatform scoped(fake);
  // The save needs 300 bytes and gets 100; it has to raise an error and not leave a short file
  // unreported.
  fake.AllowWrites(100);
  EXPECT_THROW(TZKRStringStream(std::string(300, 'x')).SaveToFile(dir / "full"),
               platform::EWriteError);
}

TEST(StringStreamI, WrapsOneStreamBehindTheInterface) {
  TZKRStringStreamI object;
  void* found = nullptr;
  ASSERT_EQ(object.QueryInterface(IZKRStringStream::IID, found), dialogs::kHResultOk);
  // `found` is an untyped pointer to the interface that was asked for, so it must be cast back to
  // that very type.
  auto* intf = static_cast<IZKRStringStream*>(found);
  intf->SetDataString("hello");
  EXPECT_EQ(intf->Seek(2, 2), 3);
  EXPECT_EQ(intf->ReadString(5), "lo");
  intf->SetSize(2);
  EXPECT_EQ(intf->GetSize(), 2);
  EXPECT_EQ(intf->GetPosition(), 2);
  // Stream() and the interface's own methods work on one and the same stream, so the size set
  // above shows here.
  EXPECT_EQ(intf->Stream().Size(), 2);
  EXPECT_EQ(intf->GetDataString(), "he");
  EXPECT_EQ(object.ISelt(), &object);
}

TEST(StringStreamI, AnswersOnlyItsOwnInterfacesAndIsNotCounted) {
  TZKRStringStreamI object;
  // Starts as a non-null pointer so that the test can see a refused request clear it.
  void* found = &object;
  constexpr dialogs::TGUID kUnknown{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_FALSE(object.IGetInterface(kUnknown, found));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(object.QueryInterface(kUnknown, found), dialogs::kHResultNoInterface);
  EXPECT_TRUE(object.IIsInterface(dialogs::IInterfaceObjectZKR::IID));
  EXPECT_TRUE(object.IIsInterface(IZKRStringStream::IID));
  ASSERT_TRUE(object.IGetInterface(IZKRStringStream::IID, found));
  // The answer is -1 in place of a count: the object belongs to its scope, and releasing an
  // interface does not end its life.
  EXPECT_EQ(static_cast<IZKRStringStream*>(found)->_Release(), -1);
  EXPECT_EQ(object._RefCount(), -1);
}

// The order matters: the accessors work after initialization and throw logic_error once the unit
// is finalized. The reset in between clears both the entries and the delimiter of the path list.
TEST(StringStreamUnit, SharedObjectsLiveFromStartUpToShutDown) {
  lZKRStr_Initialization();
  SharedPathList().Add("x");
  SharedPathList().SetDelimiter('/');
  SharedStrStream1().WriteString("a");
  EXPECT_NE(&SharedStrStream1(), &SharedStrStream2());
  EXPECT_NE(&SharedPathList(), &SharedStrList());
  ResetSharedPathList();
  EXPECT_EQ(SharedPathList().Count(), 0);
  EXPECT_EQ(SharedPathList().Delimiter(), '\0');
  lZKRStr_Finalization();
  EXPECT_THROW(SharedPathList(), std::logic_error);
  EXPECT_THROW(SharedStrStream1(), std::logic_error);
}

}  // namespace
}  // namespace salvorin::strstream
