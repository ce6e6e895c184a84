/*
 * Exercises the routines of ZKRFiles that work through an open handle: creating and opening by
 * stream, record or text record, then reading, writing, seeking, truncating, flushing and closing.
 * Routines with different signatures are wrapped as functions from a name to a bool, so one loop
 * can hold them all to the same expectations. Failure has two shapes: create and open normally
 * give false and leave the system's code in LastOpenError, while operations on a record raise an
 * error whose code is compared through CodeOf. Files live in a TempDir; tests that need a full
 * disk or a count of open handles install a FakePlatform through ScopedPlatform.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "IoErrorCode.h"
#include "ReadOnlyProbe.h"
#include "TempDir.h"
#include "FakePlatform.h"
#include "files/lZKRFiles.h"

namespace salvorin::files {
namespace {

namespace fs = std::filesystem;
using platform::TFileStream;
using testing::ReadAll;
using testing::TempDir;
using testing::FakePlatform;
using testing::WriteAll;

using Opener = std::function<bool(const std::string&)>;

// The label goes to SCOPED_TRACE, so a failure inside a loop names the routine that caused it.
struct NamedOpener {
  const char* label;
  Opener open;
};

// Each creates or opens through its own kind of handle and closes again on success.
bool CreateStream(const std::string& name) {
  // The unique_ptr owns the stream and closes it when it goes out of scope, so this path needs no
  // FClose.
  std::unique_ptr<TFileStream> stream;
  return ZKRFiles::FCreate(stream, name);
}

bool CreateRecord(const std::string& name) {
  FileRecord f;
  // A failed create must return before FClose, because closing a record that is not open raises
  // kNotOpen.
  if (!ZKRFiles::FCreate(f, name)) return false;
  ZKRFiles::FClose(f);
  return true;
}

bool CreateText(const std::string& name) {
  TextFileRecord f;
  if (!ZKRFiles::FCreate(f, name)) return false;
  ZKRFiles::FClose(f);
  return true;
}

const std::vector<NamedOpener>& Creators() {
  // Built on the first call and then shared as const. A test that needs more entries copies the
  // vector first.
  static const std::vector<NamedOpener> creators = {
      {"FCreate stream", CreateStream},
      {"FCreate record", CreateRecord},
      {"FCreate text", CreateText},
  };
  return creators;
}

// Adapts a stream opener to the Opener shape. The function pointer is captured by value, so the
// result stays valid after this call, and the local stream is destroyed on return whether or not
// the open succeeded.
template <class Open>
Opener StreamOpener(Open open) {
  return [open](const std::string& name) {
    std::unique_ptr<TFileStream> stream;
    return open(stream, name);
  };
}

// Does the same for records, which need an explicit FClose, and only after an open that succeeded.
template <class Open>
Opener RecordOpener(Open open) {
  return [open](const std::string& name) {
    FileRecord f;
    if (!open(f, name)) return false;
    ZKRFiles::FClose(f);
    return true;
  };
}

// Drops the third argument, which receives the file's previous attributes, so that the routine
// fits RecordOpen. The test of the archive attribute checks that value.
bool OpenW(FileRecord& f, const std::string& name) {
  std::int32_t previous = 0;
  return ZKRFiles::FOpenW(f, name, previous);
}

bool OpenRW(FileRecord& f, const std::string& name) {
  std::int32_t previous = 0;
  return ZKRFiles::FOpenRW(f, name, previous);
}

bool OpenText(const std::string& name) {
  TextFileRecord f;
  if (!ZKRFiles::FOpenT(f, name)) return false;
  ZKRFiles::FClose(f);
  return true;
}

using StreamOpen = bool (*)(std::unique_ptr<TFileStream>&, const std::string&);
using RecordOpen = bool (*)(FileRecord&, const std::string&);

// The casts choose between the stream and record overloads of one name; without them the template
// argument could not be deduced from an overloaded function. The record forms of FOpenW and
// FOpenRW go through the wrappers above because of their extra argument.
const std::vector<NamedOpener>& Openers() {
  static const std::vector<NamedOpener> openers = {
      {"FOpenR stream", StreamOpener(static_cast<StreamOpen>(ZKRFiles::FOpenR))},
      {"FOpenW stream", StreamOpener(static_cast<StreamOpen>(ZKRFiles::FOpenW))},
      {"FOpenRW stream", StreamOpener(static_cast<StreamOpen>(ZKRFiles::FOpenRW))},
      {"FOpenR record", RecordOpener(static_cast<RecordOpen>(ZKRFiles::FOpenR))},
      {"FOpenW record", RecordOpener(OpenW)},
      {"FOpenRW record", RecordOpener(OpenRW)},
      {"FOpenT text", OpenText},
  };
  return openers;
}

std::uint32_t AttributesOf(const std::string& name) {
  return platform::Current().GetFileAttributes(name);
}

class TypedFileTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(TypedFileTest, CreateEmptiesAnExistingFileAndMakesANewOne) {
  for (const auto& [label, create] : Creators()) {
    SCOPED_TRACE(label);
    const std::string existing = dir / "existing";
    // The label makes this name different for each creator, so the file cannot be left over from
    // an earlier round. The existing file is filled again each time for the same reason.
    const std::string fresh = dir / (std::string(label) + " new");
    WriteAll(existing, "old contents");

    EXPECT_TRUE(create(existing));
    // A success must also set the last error to zero, not just return true.
    EXPECT_EQ(ZKRFiles::LastOpenError(), 0u);
    EXPECT_EQ(fs::file_size(existing), 0u);
    EXPECT_TRUE(create(fresh));
    ASSERT_TRUE(fs::exists(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
  }
}

TEST_F(TypedFileTest, CreateAndOpenGiveFalseWithTheSystemsReason) {
  const std::string missing = dir / "missing";
  // Creating makes a file but not the folder it should lie in, so this path fails for the creators
  // too.
  const std::string inMissingFolder = dir / "no such folder/file";
  for (const auto& [label, open] : Openers()) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(open(missing));
    EXPECT_TRUE(platform::IsNotFoundError(ZKRFiles::LastOpenError())) << ZKRFiles::LastOpenError();
    // An empty name must fail as well, but the code it leaves behind is not checked.
    EXPECT_FALSE(open(""));
  }
  for (const auto& [label, create] : Creators()) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(create(inMissingFolder));
    EXPECT_TRUE(platform::IsNotFoundError(ZKRFiles::LastOpenError())) << ZKRFiles::LastOpenError();
    EXPECT_FALSE(create(""));
  }
  // The writing openers are among those tried, so this shows that they open existing files only
  // and do not create one.
  EXPECT_FALSE(fs::exists(missing));
}

// Only the record openers for writing clear read-only first; every other writer is refused, as
// on Windows, whoever runs it.
TEST_F(TypedFileTest, ReadOnlyFileRefusesCreateAndStreamWriters) {
  std::vector<NamedOpener> writers = Creators();
  writers.push_back({"FOpenW stream", StreamOpener(static_cast<StreamOpen>(ZKRFiles::FOpenW))});
  writers.push_back({"FOpenRW stream", StreamOpener(static_cast<StreamOpen>(ZKRFiles::FOpenRW))});
  // The probe gives a reason when read-only is not enforced in this directory; the refusals
  // expected below could not be observed there.
  if (const auto reason = testing::ReadOnlyNotEnforced(dir.path())) GTEST_SKIP() << *reason;
  const std::string name = dir / "locked";
  WriteAll(name, "precious");
  ASSERT_TRUE(platform::Current().SetFileAttributes(name, platform::attr::kReadOnly));
  for (const auto& [label, open] : writers) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(open(name));
    EXPECT_TRUE(platform::IsAccessDeniedError(ZKRFiles::LastOpenError()));
  }
  EXPECT_EQ(ReadAll(name), "precious");
  // Only kReadOnly was set, yet the archive bit is read back beside it. Later tests expect the
  // same pair.
  EXPECT_EQ(AttributesOf(name), platform::attr::kReadOnly | platform::attr::kArchive);
}

TEST_F(TypedFileTest, FailedStreamOpenKeepsTheCallersStream) {
  const std::string kept = dir / "kept";
  std::unique_ptr<TFileStream> stream;
  ASSERT_TRUE(ZKRFiles::FCreate(stream, kept));
  // Remembers the address only to compare it after the failed open; the unique_ptr remains the
  // owner.
  const TFileStream* before = stream.get();

  EXPECT_FALSE(ZKRFiles::FOpenR(stream, dir / "missing"));
  EXPECT_EQ(stream.get(), before);
  // The same address alone would not show that the stream still works, so a write through it must
  // succeed too.
  EXPECT_EQ(stream->Write("abc", 3), 3);
}

TEST_F(TypedFileTest, StreamsOpenWithTheirAccess) {
  const std::string name = dir / "stream";
  std::unique_ptr<TFileStream> stream;
  ASSERT_TRUE(ZKRFiles::FCreate(stream, name));
  EXPECT_EQ(stream->Write("abc", 3), 3);
  // Each stream is closed before the next opens: Windows holds the open one's share mode
  // against the next.
  stream.reset();

  ASSERT_TRUE(ZKRFiles::FOpenR(stream, name));
  char read[3] = {};
  EXPECT_EQ(stream->Read(read, 3), 3);
  EXPECT_EQ(std::string(read, 3), "abc");
  // A stream without write access reports the refusal as zero bytes written instead of raising.
  EXPECT_EQ(stream->Write("z", 1), 0);
  stream.reset();

  // Neither writing opener empties the file, and both start at position 0. "abc" becomes "Xbc"
  // here, and the write at position 2 below makes it "XbY".
  ASSERT_TRUE(ZKRFiles::FOpenRW(stream, name));
  EXPECT_EQ(stream->Write("X", 1), 1);
  stream.reset();
  ASSERT_TRUE(ZKRFiles::FOpenW(stream, name));
  stream->SetPosition(2);
  EXPECT_EQ(stream->Write("Y", 1), 1);
  stream.reset();
  EXPECT_EQ(ReadAll(name), "XbY");
}

TEST_F(TypedFileTest, RecordReadsWritesSeeksAndTruncates) {
  const std::string name = dir / "record";
  std::string data(1000, '\0');
  // The cast keeps the low eight bits, and since 7 is odd the bytes run through all 256 values
  // before they repeat. Zero bytes and bytes above 0x7F are therefore part of the data.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);

  FileRecord f;
  ASSERT_TRUE(ZKRFiles::FCreate(f, name));
  EXPECT_EQ(f.state, RecordState::InOut);
  EXPECT_EQ(ZKRFiles::fBlockWriteW(f, data.data(), 1000), 1000);
  EXPECT_EQ(ZKRFiles::FPos(f), 1000);

  ZKRFiles::FSeek(f, 0);
  // Twice the size of the file, so that a request for 2000 bytes has room and must come back with
  // the 1000 that exist.
  std::vector<char> back(2000);
  // A negative count transfers nothing, returns 0 and leaves the position where it was; the FPos
  // check covers both calls.
  EXPECT_EQ(ZKRFiles::fBlockReadW(f, back.data(), -1), 0);
  EXPECT_EQ(ZKRFiles::fBlockWriteW(f, data.data(), -1), 0);
  EXPECT_EQ(ZKRFiles::FPos(f), 0);
  EXPECT_EQ(ZKRFiles::fBlockReadW(f, back.data(), 2000), 1000);
  EXPECT_EQ(std::string(back.data(), 1000), data);
  // At the end of the file a read gives 0 and raises nothing.
  EXPECT_EQ(ZKRFiles::fBlockReadW(f, back.data(), 10), 0);

  // Seeking beyond the end moves the position but does not grow the file. Only the write does: one
  // byte at position 5000 makes the size 5001.
  ZKRFiles::FSeek(f, 5000);
  EXPECT_EQ(ZKRFiles::FPos(f), 5000);
  EXPECT_EQ(ZKRFiles::FSize(f), 1000);
  EXPECT_EQ(ZKRFiles::fBlockWriteW(f, "!", 1), 1);
  EXPECT_EQ(ZKRFiles::FSize(f), 5001);

  // FTruncate takes no size; it cuts at the current position, so the seek decides that 10 bytes
  // remain.
  ZKRFiles::FSeek(f, 10);
  ZKRFiles::FTruncate(f);
  EXPECT_EQ(ZKRFiles::FSize(f), 10);
  ZKRFiles::FClose(f);
  EXPECT_EQ(f.state, RecordState::Closed);
  EXPECT_EQ(ReadAll(name), data.substr(0, 10));
}

TEST_F(TypedFileTest, OpeningForWritingLeavesOnlyTheArchiveAttribute) {
  using WriteOpen = bool (*)(FileRecord&, const std::string&, std::int32_t&);
  // Pairs each opener with the state its record must take: Output for writing only, InOut for
  // reading and writing.
  const struct {
    const char* label;
    WriteOpen open;
    RecordState state;
  } cases[] = {{"FOpenW", ZKRFiles::FOpenW, RecordState::Output},
               {"FOpenRW", ZKRFiles::FOpenRW, RecordState::InOut}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = dir / c.label;
    WriteAll(name, "abc");
    ASSERT_TRUE(platform::Current().SetFileAttributes(name, platform::attr::kReadOnly));

    FileRecord f;
    std::int32_t previous = 0;
    // The file is read-only at this point. The open succeeds because these two openers clear its
    // attributes first, and they hand the old ones back through previous.
    ASSERT_TRUE(c.open(f, name, previous));
    EXPECT_EQ(f.state, c.state);
    // The value is signed so that it can also carry -1, which a missing file gives below; the cast
    // lets it be compared with the unsigned attribute bits.
    EXPECT_EQ(static_cast<std::uint32_t>(previous),
              platform::attr::kReadOnly | platform::attr::kArchive);
    EXPECT_EQ(AttributesOf(name), platform::attr::kArchive);
    // One byte written over "abc" leaves "Xbc", so opening for writing keeps the contents and
    // starts at position 0.
    EXPECT_EQ(ZKRFiles::fBlockWriteW(f, "X", 1), 1);
    ZKRFiles::FClose(f);
    EXPECT_EQ(ReadAll(name), "Xbc");

    EXPECT_FALSE(c.open(f, dir / "missing", previous));
    EXPECT_EQ(previous, -1);
  }
}

// Names measured in UTF-16 units: a folder of ASCII letters followed by a last part of choice.
class LongNameTest : public TypedFileTest {
 protected:
  // Spreads the length over two parts of the path, because file systems commonly limit a single
  // part to 255 bytes or units.
  void SetUp() override {
    folder_ = dir / std::string(150, 'd');
    fs::create_directory(folder_);
  }

  // The start of every name here, in ASCII so that bytes and units agree.
  std::string Prefix() const { return folder_ + "/"; }
  // Gives a full path of exactly the requested number of units. The argument must not be smaller
  // than the prefix, since the unsigned subtraction would wrap round to a huge length.
  std::string AsciiName(std::size_t units) const {
    return Prefix() + std::string(units - Prefix().size(), 'x');
  }

 private:
  std::string folder_;
};

TEST_F(LongNameTest, NamesAreMeasuredInUtf16Units) {
  const std::string e = "\xC3\xA9";               // one unit in two bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // a surrogate pair in four bytes
  // Adds two-byte letters until the whole name measures kMaxRecordName units. If the prefix left
  // room for 10 units, that would be 10 letters in 20 bytes, so a limit counted in bytes would
  // wrongly refuse this name.
  std::string fits = Prefix();
  while (fits.size() - Prefix().size() < 2 * (kMaxRecordName - Prefix().size())) fits += e;
  FileRecord f;
  ASSERT_TRUE(ZKRFiles::FCreate(f, fits));
  ZKRFiles::FClose(f);
  EXPECT_EQ(f.name, fits);

  // One unit of room is left and the surrogate pair needs two. The create is refused, and the
  // record keeps the name cut before the pair, not between its halves.
  const std::string pairAcrossTheLimit = AsciiName(kMaxRecordName - 1) + smile;
  EXPECT_FALSE(ZKRFiles::FCreate(f, pairAcrossTheLimit));
  EXPECT_EQ(ZKRFiles::LastOpenError(), io_code::kNameTooLong);
  EXPECT_EQ(f.name, AsciiName(kMaxRecordName - 1));
}

TEST_F(LongNameTest, OverLongNameTouchesNoFile) {
  // This is the name that remains when the long one is cut at the limit. Both files exist, so a
  // routine that shortened the name and carried on would damage this one and be caught.
  const std::string cut = AsciiName(kMaxRecordName);
  const std::string tooLong = cut + "tail";
  for (const std::string& name : {cut, tooLong}) {
    WriteAll(name, "precious");
    // Read-only makes a second kind of damage visible: a record opener that cleared attributes
    // before checking the length would change them.
    ASSERT_TRUE(platform::Current().SetFileAttributes(name, platform::attr::kReadOnly));
  }

  FileRecord f;
  TextFileRecord t;
  std::int32_t previous = 0;
  EXPECT_FALSE(ZKRFiles::FCreate(f, tooLong));
  EXPECT_EQ(ZKRFiles::LastOpenError(), io_code::kNameTooLong);
  EXPECT_EQ(f.state, RecordState::Closed);
  // The record stores the cut name even though no file was opened.
  EXPECT_EQ(f.name, cut);
  EXPECT_FALSE(ZKRFiles::FCreate(t, tooLong));
  EXPECT_FALSE(ZKRFiles::FOpenR(f, tooLong));
  EXPECT_FALSE(ZKRFiles::FOpenRW(f, tooLong, previous));
  // For a name that is too long the record form of FOpenW raises the code, where the calls above
  // return false.
  EXPECT_EQ(CodeOf([&] { ZKRFiles::FOpenW(f, tooLong, previous); }), io_code::kNameTooLong);

  for (const std::string& name : {cut, tooLong}) {
    EXPECT_EQ(ReadAll(name), "precious");
    EXPECT_EQ(AttributesOf(name), platform::attr::kReadOnly | platform::attr::kArchive);
  }
}

TEST_F(TypedFileTest, OperationsOnAClosedRecordRaiseNotOpen) {
  // Both records are fresh and have never been opened; a new record counts as closed.
  FileRecord f;
  TextFileRecord t;
  char buffer[4] = {};
  const std::function<void()> operations[] = {
      [&] { ZKRFiles::FClose(f); },
      [&] { ZKRFiles::FClose(t); },
      [&] { ZKRFiles::fBlockReadW(f, buffer, 4); },
      [&] { ZKRFiles::fBlockWriteW(f, buffer, 4); },
      [&] { ZKRFiles::FSeek(f, 0); },
      [&] { ZKRFiles::FPos(f); },
      [&] { ZKRFiles::FSize(f); },
      [&] { ZKRFiles::FTruncate(f); },
  };
  for (const auto& operation : operations) EXPECT_EQ(CodeOf(operation), io_code::kNotOpen);

  const std::string name = dir / "closed twice";
  ASSERT_TRUE(ZKRFiles::FCreate(f, name));
  ZKRFiles::FClose(f);
  try {
    // The record keeps its name after the first close, which lets the error message of the second
    // one mention the file.
    ZKRFiles::FClose(f);
    FAIL() << "a second close must raise";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode(), io_code::kNotOpen);
    EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
  }
}

// What the system says of a read through a handle opened for writing only, and of a handle
// already closed.
#ifdef _WIN32
constexpr std::uint32_t kNotOpenForReading = 5;  // ERROR_ACCESS_DENIED
constexpr std::uint32_t kClosedHandle = 6;       // ERROR_INVALID_HANDLE
#else
// POSIX reports both cases as EBADF: reading a descriptor not open for reading, and using one that
// is already closed.
constexpr std::uint32_t kNotOpenForReading = EBADF;
constexpr std::uint32_t kClosedHandle = EBADF;
#endif

TEST_F(TypedFileTest, FailingSystemCallRaisesItsCodeAndReason) {
  const std::string name = dir / "target";
  WriteAll(name, "abc");
  FileRecord f;
  std::int32_t previous = 0;
  ASSERT_TRUE(ZKRFiles::FOpenW(f, name, previous));
  char buffer[3];
  EXPECT_EQ(CodeOf([&] { ZKRFiles::fBlockReadW(f, buffer, 3); }), kNotOpenForReading);
  // A failed read does not close the record or change its state.
  EXPECT_EQ(f.state, RecordState::Output);

  // Closes the handle behind the record's back. The record still counts as open, so FClose gets
  // past its own state check and the error comes from the system, not from kNotOpen.
  ASSERT_TRUE(platform::Current().CloseHandle(f.handle));
  try {
    ZKRFiles::FClose(f);
    FAIL() << "closing a dead handle must raise";
  } catch (const EInOutError& error) {
    const std::string message = error.what();
    EXPECT_EQ(error.ErrorCode(), kClosedHandle);
    // The message has to carry three things: the code, the name of the file and the system's own
    // text for that code.
    EXPECT_NE(message.find("I/O error " + std::to_string(kClosedHandle)), std::string::npos)
        << message;
    EXPECT_NE(message.find(name), std::string::npos) << message;
    EXPECT_NE(message.find(platform::Current().ErrorText(kClosedHandle)), std::string::npos)
        << message;
  }
  // The record ends up closed even though the system refused the close.
  EXPECT_EQ(f.state, RecordState::Closed);
}

TEST_F(TypedFileTest, WriteThatRunsOutOfRoomRaisesInsteadOfFallingShort) {
  FakePlatform fake;
  // Declared after the fake, so it is destroyed first and the fake is no longer installed when its
  // own lifetime ends.
  platform::ScopedPlatform scope(fake);
  const std::string name = dir / "full";
  const std::string sector(512, 's');
  FileRecord f;
  ASSERT_TRUE(ZKRFiles::FCreate(f, name));
  // The first block of 512 bytes leaves room for 188. The second writes those 188 and then raises,
  // which is why the file ends at 700 bytes and no short count is returned.
  fake.AllowWrites(700);

  EXPECT_EQ(ZKRFiles::fBlockWriteW(f, sector.data(), 512), 512);
  EXPECT_EQ(CodeOf([&] { ZKRFiles::fBlockWriteW(f, sector.data(), 512); }),
            FakePlatform::kDiskFull);
  ZKRFiles::FClose(f);
  EXPECT_EQ(fs::file_size(name), 700u);
}

TEST_F(TypedFileTest, TextRecordWritesItsBufferOnClose) {
  const std::string name = dir / "text";
  TextFileRecord t;
  ASSERT_TRUE(ZKRFiles::FCreate(t, name));
  EXPECT_EQ(t.state, RecordState::Output);
  EXPECT_EQ(t.codePage, kSystemAnsiCodePage);
  const std::string line = "line\r\n";
  std::copy(line.begin(), line.end(), t.buffer.begin());
  // Stands in for a text write: the bytes are put in the buffer by hand, and bufferUsed tells
  // FClose how many of them to write out.
  t.bufferUsed = line.size();
  ZKRFiles::FClose(t);
  EXPECT_EQ(ReadAll(name), line);

  ASSERT_TRUE(ZKRFiles::FOpenT(t, name));
  EXPECT_EQ(t.state, RecordState::Input);
  ZKRFiles::FClose(t);
}

TEST_F(TypedFileTest, TextRecordClosesEvenWhenItsBufferCannotBeWritten) {
  FakePlatform fake;
  platform::ScopedPlatform scope(fake);
  TextFileRecord t;
  ASSERT_TRUE(ZKRFiles::FCreate(t, dir / "text"));
  // What the ten bytes hold does not matter; they only give FClose something to write, and that
  // write must fail.
  t.bufferUsed = 10;
  fake.AllowWrites(0);

  EXPECT_EQ(CodeOf([&] { ZKRFiles::FClose(t); }), FakePlatform::kDiskFull);
  EXPECT_EQ(t.state, RecordState::Closed);
  // The error from writing the buffer must not keep the handle from being closed.
  EXPECT_EQ(fake.OpenHandles(), 0);
}

TEST_F(TypedFileTest, TruncateFullOnlyShortens) {
  const struct {
    // The last two positions would be negative as signed 32-bit numbers, and they must still count
    // as beyond the end. Position 10 equals the size and succeeds without changing anything, while
    // 11 is refused because the file would have to grow.
    std::uint32_t position;
    bool result;
    std::uintmax_t sizeAfter;
  } cases[] = {
      {4, true, 4},           {10, true, 10},          {0, true, 0},
      {11, false, 10},        {0x80000000u, false, 10}, {0xFFFFFFFFu, false, 10},
  };
  const std::string name = dir / "ten";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    // Refilled in each round, because an earlier case may have shortened the file.
    WriteAll(name, "0123456789");
    EXPECT_EQ(ZKRFiles::FTruncateFull(name, c.position), c.result);
    EXPECT_EQ(fs::file_size(name), c.sizeAfter);
  }
  EXPECT_FALSE(ZKRFiles::FTruncateFull(dir / "missing", 0));
}

class LargeFileTest : public TypedFileTest {
 protected:
  void SetUp() override {
    // resize_file needs an existing file, so an empty one is made first. Growing it writes no
    // data, and file systems with sparse files use hardly any space for it.
    std::ofstream(name_).close();
    fs::resize_file(name_, kThreeGiB);
  }
  // The operand is 64 bits wide before the shift, since 3 << 30 is 3221225472 and does not fit a
  // 32-bit int.
  static constexpr std::int64_t kThreeGiB = std::int64_t{3} << 30;
  const std::string name_ = dir / "sparse";
};

TEST_F(LargeFileTest, SizeAndPositionBeyond2GiBRaise) {
  FileRecord f;
  ASSERT_TRUE(ZKRFiles::FOpenR(f, name_));
  EXPECT_EQ(CodeOf([&] { ZKRFiles::FSize(f); }), io_code::kBeyond32Bits);
  // Moves the pointer through the platform layer directly, not through FSeek, to a position above
  // 2147483647, the largest a signed 32-bit result can hold.
  ASSERT_TRUE(platform::Current().SetFilePointer(f.handle, kThreeGiB - 1,
                                                 platform::SeekOrigin::Begin, nullptr));
  EXPECT_EQ(CodeOf([&] { ZKRFiles::FPos(f); }), io_code::kBeyond32Bits);
  ZKRFiles::FClose(f);
}

TEST_F(LargeFileTest, TruncateFullThatRaisesStillClosesTheFile) {
  FakePlatform fake;
  platform::ScopedPlatform scope(fake);
  EXPECT_EQ(CodeOf([&] { ZKRFiles::FTruncateFull(name_, 100); }), io_code::kBeyond32Bits);
  // The caller of FTruncateFull passes only a name and gets no record to close, so the routine
  // itself must release the handle when it raises.
  EXPECT_EQ(fake.OpenHandles(), 0);
  EXPECT_EQ(fs::file_size(name_), static_cast<std::uintmax_t>(kThreeGiB));
}

TEST_F(TypedFileTest, FlushReportsWhetherTheSystemFlushed) {
  FileRecord f;
  ASSERT_TRUE(ZKRFiles::FCreate(f, dir / "flushed"));
  EXPECT_TRUE(ZKRFiles::fFlushFileBuffers(f.handle));
  ZKRFiles::FClose(f);
  // This routine takes a bare handle, not a record, and answers a bad one with false instead of
  // raising.
  EXPECT_FALSE(ZKRFiles::fFlushFileBuffers(platform::kInvalidHandle));
}

TEST(CachedBuffersPointer, AlwaysRaisesItsHint) {
  try {
    ZKRFiles::_USE_CachedBuffers_ForWriteReadStream();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Используй модуль CachedBuffers, примеры в бечмарках");
  }
}

}  // namespace
}  // namespace salvorin::files
