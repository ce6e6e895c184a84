// The Linux backend's drives and volumes on real block devices: image files with real file
// systems, attached as loop devices. Loop devices need root; the rest runs for anyone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/Platform.h"
#include "platform/linux/PathDevices.h"

namespace salvorin::testing {
namespace {

namespace fs = std::filesystem;
using platform::Access;
using platform::Creation;
using platform::Handle;
using platform::Share;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint32_t kUnknownControlCode = 0x2D1400;

platform::Platform& Os() { return platform::Native(); }

// The status is the wait status from pclose, so 0 means the shell ended normally with exit code 0.
// It is -1 when the pipe cannot be opened, with a message in the output.
struct CommandResult {
  int status;
  std::string output;
};

// The appended 2>&1 folds standard error into the pipe, so the output carries a tool's complaint
// as well as its result. The pipe is read to its end before pclose, because closing it earlier
// could kill a command that is still writing.
CommandResult Run(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, "cannot start: " + command};
  std::string output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  return {::pclose(pipe), output};
}

// Turns a failed command into an exception that carries its output. SetUpTestSuite catches it and
// keeps the text for SetUp to report.
void RunOrThrow(const std::string& command) {
  const auto result = Run(command);
  if (result.status != 0) throw std::runtime_error(command + " failed: " + result.output);
}

// The compared text includes the newline that id prints. If id cannot run, the output differs and
// the answer is no, so the loop device tests are skipped.
bool RunningAsRoot() { return Run("id -u").output == "0\n"; }

// An image file attached as a loop device for the object's lifetime.
class LoopDevice {
 public:
  // A throw here leaves nothing to detach: the destructor does not run for an object whose
  // constructor did not finish.
  explicit LoopDevice(const std::string& image) {
    const auto result = Run("losetup --find --show " + image);
    if (result.status != 0) throw std::runtime_error("losetup failed: " + result.output);
    // With --show, losetup prints the node it picked: "/dev/loop3\n" is cut at the newline to
    // "/dev/loop3", the form that NodeBehind gives and SetUp looks up.
    node_ = result.output.substr(0, result.output.find('\n'));
  }
  // The result is dropped, since a destructor must not throw.
  ~LoopDevice() { Run("losetup -d " + node_); }
  // A copy would detach the same node a second time, perhaps after another program had been given
  // it.
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& node() const { return node_; }

 private:
  std::string node_;
};

// Describes one image and what the tests expect of it: the label that GetVolumeLabel must give and
// the number of whole cylinders that fit into the size.
struct Card {
  std::string name;
  std::uint64_t size;
  std::string format;  // the command that puts a file system on the image; empty for none
  std::string label;
  std::int64_t cylinders;
};

// A cylinder is 255 * 63 * 512 = 8225280 bytes, and the last column is the size divided by that,
// rounded down. 32 MiB is 33554432 bytes and gives 4; the raw card's 5 MiB is less than one
// cylinder and gives 0.
const Card kCards[] = {
    {"fat12", 8 * kMiB, "mkfs.vfat -F 12 -n FAT12CARD", "FAT12CARD", 1},
    {"fat16", 32 * kMiB, "mkfs.vfat -F 16 -n FAT16CARD", "FAT16CARD", 4},
    {"fat32", 64 * kMiB, "mkfs.vfat -F 32 -n FAT32CARD", "FAT32CARD", 8},
    {"ntfs", 16 * kMiB, "mkfs.ntfs -F -Q -L 'Ntfs Disk'", "Ntfs Disk", 2},
    // libblkid reads exFAT's label from the root directory's label entry.
    {"exfat", 16 * kMiB, "mkfs.exfat -L 'Ex Card'", "Ex Card", 2},
    {"raw", 5 * kMiB, "", "", 0},
};

// Bytes that differ from sector to sector, so a read from the wrong place shows.
std::string Pattern(std::uint64_t size) {
  std::string bytes(size, '\0');
  // Byte 0 of sector k is k modulo 256, because 512 * 7 is a multiple of 256: sector 0 starts with
  // 0, sector 1 with 1. The pattern repeats after 256 sectors, that is every 128 KiB.
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 512) & 0xFF);
  return bytes;
}

// The pattern is written first because it gives the file its length, which the mkfs tool then
// formats in place. Since mkfs overwrites part of the pattern, tests must compare with the
// finished image and not with Pattern.
std::string MakeImage(const TempDir& folder, const Card& card) {
  const std::string image = folder / (card.name + ".img");
  WriteAll(image, Pattern(card.size));
  if (!card.format.empty()) RunOrThrow(card.format + " " + image);
  return image;
}

// The device node a handle reads, as the kernel names it.
std::string NodeBehind(Handle handle) {
  // Handles of this backend serve as descriptor numbers under /proc/self/fd. The overload with an
  // error code yields an empty path on failure instead of throwing.
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(handle), error).string();
}

// Opens the name just long enough to learn which node it leads to. An empty string means that it
// could not be opened, and SetUp relies on this when it tries numbers and letters that may not
// exist.
std::string NodeOf(const std::string& deviceName) {
  const Handle handle = Os().CreateFile(deviceName, Access::Read, Share::ReadWrite, Creation::OpenExisting);
  if (handle == platform::kInvalidHandle) return {};
  const std::string node = NodeBehind(handle);
  Os().CloseHandle(handle);
  return node;
}

std::string DriveName(unsigned number) { return R"(\\.\PhysicalDrive)" + std::to_string(number); }
// For 'C' this gives \\.\C:, the name that opens the volume as a device, while Root gives C:\, the
// form passed to the drive type, label and free space queries.
std::string VolumeName(char letter) { return std::string(R"(\\.\)") + letter + ":"; }
std::string Root(char letter) { return std::string(1, letter) + ":\\"; }

std::int32_t RegistryDriveCount() {
  // Starts at -1 so that a read that stores nothing cannot pass for a machine without drives.
  std::int32_t count = -1;
  Os().ReadRegistryInteger(R"(\SYSTEM\CurrentControlSet\Services\Disk\Enum)", "Count", &count);
  return count;
}

// Returns the bytes delivered, so a read that meets the end of the device gives a shorter string.
// A failure gives a text that does not match the image bytes, and the caller's comparison fails.
std::string ReadThrough(Handle handle, std::int64_t offset, std::uint32_t count) {
  std::string bytes(count, '\0');
  std::uint32_t got = 0;
  if (!Os().SetFilePointer(handle, offset, platform::SeekOrigin::Begin, nullptr) ||
      !Os().ReadFile(handle, bytes.data(), count, &got))
    return "read failed";
  bytes.resize(got);
  return bytes;
}

// The decoded form of the 24-byte reply: an 8-byte cylinder count followed by four 4-byte fields,
// in the order declared here.
struct Geometry {
  std::int64_t cylinders;
  std::uint32_t mediaType, tracksPerCylinder, sectorsPerTrack, bytesPerSector;
};

std::uint64_t LittleEndian(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  // Goes from the highest byte down. The bytes 00 02 00 00 give 0, 0, 2 and then 2 << 8 | 0 = 512.
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

Geometry DecodeGeometry(const std::uint8_t* raw) {
  return {static_cast<std::int64_t>(LittleEndian(raw, 8)),
          static_cast<std::uint32_t>(LittleEndian(raw + 8, 4)),
          static_cast<std::uint32_t>(LittleEndian(raw + 12, 4)),
          static_cast<std::uint32_t>(LittleEndian(raw + 16, 4)),
          static_cast<std::uint32_t>(LittleEndian(raw + 20, 4))};
}

class LoopDevices : public ::testing::Test {
 protected:
  // The device is held by pointer because a LoopDevice can be neither copied nor moved, while the
  // vector has to move its elements as it grows. SetUp fills in the drive and letter before each
  // test.
  struct Attached {
    Card card;
    std::string image;
    std::unique_ptr<LoopDevice> device;
    unsigned drive = 0;
    char letter = 0;
  };

  // Attaches the cards once for the whole suite, as making them is slow work for outside tools. If
  // one card fails, those already in attached_ stay there for TearDownTestSuite to detach, and the
  // error text makes each test fail in SetUp.
  static void SetUpTestSuite() {
    if (!RunningAsRoot()) return;
    folder_ = std::make_unique<TempDir>();
    try {
      for (const auto& card : kCards) {
        const std::string image = MakeImage(*folder_, card);
        attached_.push_back({card, image, std::make_unique<LoopDevice>(image)});
      }
    } catch (const std::exception& e) {
      setUpError_ = e.what();
    }
  }

  static void TearDownTestSuite() {
    // Devices are detached before the folder with their image files goes away.
    attached_.clear();
    folder_.reset();
  }

  // Numbers and letters are found afresh: other programs may attach devices meanwhile.
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to attach loop devices";
    ASSERT_EQ(setUpError_, "");
    std::map<std::string, unsigned> drives;
    // The map leads from node to number. Numbers that do not open share the empty key, which
    // matches no attached node, and emplace keeps the first number found for a node.
    for (unsigned n = 0; n < 256; ++n) drives.emplace(NodeOf(DriveName(n)), n);
    std::map<std::string, char> volumes;
    for (char letter = 'C'; letter <= 'Z'; ++letter) volumes.emplace(NodeOf(VolumeName(letter)), letter);
    for (auto& a : attached_) {
      // Checked before the lookups below, because operator[] on a missing node would insert a zero
      // and let the test run on drive 0. A fatal failure in SetUp keeps the test body from
      // running.
      ASSERT_TRUE(drives.contains(a.device->node())) << a.device->node() << " is no physical drive";
      ASSERT_TRUE(volumes.contains(a.device->node())) << a.device->node() << " has no letter";
      a.drive = drives[a.device->node()];
      a.letter = volumes[a.device->node()];
    }
  }

  // These are static because GoogleTest makes a new fixture object for each test, and the attached
  // devices must outlast it.
  static inline std::unique_ptr<TempDir> folder_;
  static inline std::vector<Attached> attached_;
  static inline std::string setUpError_;
};

TEST_F(LoopDevices, ReadThroughTheDriveAndTheVolumeGivesTheImageBytes) {
  for (const auto& a : attached_) {
    // Read back from the file, since mkfs changed it after the pattern was written.
    const std::string image = ReadAll(a.image);
    const std::int64_t lastSector = static_cast<std::int64_t>(a.card.size) - 512;
    for (const auto& name : {DriveName(a.drive), VolumeName(a.letter)}) {
      const Handle handle = Os().CreateFile(name, Access::Read, Share::ReadWrite, Creation::OpenExisting, true);
      ASSERT_NE(handle, platform::kInvalidHandle) << name << ": " << Os().ErrorText(Os().GetLastError());
      EXPECT_EQ(ReadThrough(handle, 0, 65536), image.substr(0, 65536)) << name;
      // Asks for 4096 bytes where 512 are left: the read must succeed and deliver just those 512.
      EXPECT_EQ(ReadThrough(handle, lastSector, 4096), image.substr(lastSector)) << name;
      Os().CloseHandle(handle);
    }
  }
}

TEST_F(LoopDevices, GeometryCountsWholeCylindersOfAFixedDisk) {
  for (const auto& a : attached_) {
    const Handle handle = Os().CreateFile(DriveName(a.drive), Access::Read, Share::ReadWrite, Creation::OpenExisting);
    ASSERT_NE(handle, platform::kInvalidHandle);
    std::uint8_t raw[24] = {};
    std::uint32_t returned = 0;
    // The buffer is exactly the 24 bytes of the reply; ImageFileAnswersGeometryFromItsLength shows
    // that 23 are refused.
    ASSERT_TRUE(Os().DeviceIoControl(handle, platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0,
                                     raw, sizeof raw, &returned));
    Os().CloseHandle(handle);
    const Geometry g = DecodeGeometry(raw);
    EXPECT_EQ(returned, 24u);
    EXPECT_EQ(g.cylinders, a.card.cylinders) << a.card.name;
    EXPECT_EQ(g.mediaType, 12u);
    EXPECT_EQ(g.tracksPerCylinder, 255u);
    EXPECT_EQ(g.sectorsPerTrack, 63u);
    EXPECT_EQ(g.bytesPerSector, 512u);
  }
}

TEST_F(LoopDevices, VolumesAreFixedAndCarryTheirFileSystemsLabels) {
  for (const auto& a : attached_) {
    // Drive letters are accepted in either case, and the root with or without its backslash: for C
    // these are C:\, c: and c:\.
    const char lower = static_cast<char>(a.letter - 'A' + 'a');
    for (const auto& root : {Root(a.letter), std::string(1, lower) + ":", Root(lower)})
      EXPECT_EQ(Os().GetDriveType(root), platform::DRIVE_FIXED) << root;
    // Preset so that the raw card proves something: having no label is a success that must
    // overwrite this text with an empty string.
    std::string label = "stale";
    EXPECT_TRUE(Os().GetVolumeLabel(Root(a.letter), &label)) << a.card.name;
    EXPECT_EQ(label, a.card.label) << a.card.name;
  }
}

// No file system is mounted here, so the capacity comes from the device itself. The free values
// are -1 for unknown; 0 would claim a full disk.
TEST_F(LoopDevices, UnmountedVolumeReportsItsDeviceSizeAndUnknownFreeSpace) {
  for (const auto& a : attached_) {
    std::int64_t available = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(Os().GetDiskFreeSpaceEx(Root(a.letter), &available, &total, &totalFree));
    EXPECT_EQ(total, static_cast<std::int64_t>(a.card.size)) << a.card.name;
    EXPECT_EQ(available, -1);
    EXPECT_EQ(totalFree, -1);
  }
}

TEST_F(LoopDevices, LoopDeviceDoesNotAnswerIdentify) {
  const Handle handle = Os().CreateFile(DriveName(attached_.front().drive), Access::ReadWrite,
                                        Share::ReadWrite, Creation::OpenExisting);
  ASSERT_NE(handle, platform::kInvalidHandle);
  std::uint8_t command[32] = {};
  // The size is little-endian in the first four bytes, so 0x02 in byte 1 makes 0x0200 = 512. The
  // reply buffer has 16 bytes more than that.
  command[1] = 0x02;  // cBufferSize 512
  command[10] = 0xEC;
  std::uint8_t reply[528] = {};
  // Preset to a value other than 0, so that the check below proves the failing call resets the
  // count.
  std::uint32_t returned = 99;
  EXPECT_FALSE(Os().DeviceIoControl(handle, platform::SMART_RCV_DRIVE_DATA, command, sizeof command,
                                    reply, sizeof reply, &returned));
  EXPECT_NE(Os().GetLastError(), 0u);
  EXPECT_EQ(returned, 0u);
  Os().CloseHandle(handle);
}

// The open flags of a descriptor, as the kernel shows them.
int OpenFlagsOf(Handle handle) {
  const std::string info = ReadAll("/proc/self/fdinfo/" + std::to_string(handle));
  const auto at = info.find("flags:");
  // From "flags: 0100002" the text after the six characters of "flags:" is taken; stoi skips the
  // blank and reads base 8, giving 32770. The kernel prints this field in octal, which is why the
  // masks in the tests are octal too.
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6), nullptr, 8);
}

// Read around the page cache, a drive takes any buffer and length from the caller; the position
// ends just past the bytes delivered, even off a sector boundary, where reads go on buffered.
TEST_F(LoopDevices, DrivesAreReadAroundThePageCacheWithAnyBufferAndLength) {
  constexpr int kDirect = 040000;  // O_DIRECT on x86-64 and arm64
  const auto& a = attached_.front();
  const std::string image = ReadAll(a.image);
  for (const auto& name : {DriveName(a.drive), VolumeName(a.letter)}) {
    const Handle handle = Os().CreateFile(name, Access::Read, Share::ReadWrite, Creation::OpenExisting);
    ASSERT_NE(handle, platform::kInvalidHandle) << name;
    EXPECT_NE(OpenFlagsOf(handle) & kDirect, 0) << name;
    // The extra byte lets the read start at data() + 1, an odd address, and 100 is no multiple of
    // the sector size. Direct reads normally demand alignment of both, so the backend has to
    // bridge the difference.
    std::string misaligned(1 + 100, '\0');
    std::uint32_t got = 0;
    ASSERT_TRUE(Os().SetFilePointer(handle, 512, platform::SeekOrigin::Begin, nullptr));
    ASSERT_TRUE(Os().ReadFile(handle, misaligned.data() + 1, 100, &got)) << name;
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(misaligned.substr(1), image.substr(512, 100)) << name;
    std::int64_t position = 0;
    ASSERT_TRUE(Os().SetFilePointer(handle, 0, platform::SeekOrigin::Current, &position));
    // 512 + 100 = 612: the position counts the bytes handed over, not the whole sector that a
    // direct read has to fetch.
    EXPECT_EQ(position, 612) << name;
    std::string rest(512, '\0');
    // Starts at 612, in the middle of a sector, and crosses into the next one.
    ASSERT_TRUE(Os().ReadFile(handle, rest.data(), 512, &got)) << name;
    EXPECT_EQ(rest, image.substr(612, 512)) << name;
    Os().CloseHandle(handle);
  }
}

// A write-protected card refuses to be opened for writing (the SCSI disk driver answers EROFS):
// the identity query opens the drive for reading only, which the kernel's identify calls accept.
TEST_F(LoopDevices, DeviceCommandsOpenTheDriveForReadingOnly) {
  constexpr int kAccessMode = 03;  // O_ACCMODE
  const Handle handle = Os().CreateFile(DriveName(attached_.front().drive), Access::DeviceCommands,
                                        Share::ReadWrite, Creation::OpenExisting);
  ASSERT_NE(handle, platform::kInvalidHandle) << Os().ErrorText(Os().GetLastError());
  // O_RDONLY is 0 and has no bit to test for, so both access bits are masked out and must be
  // clear.
  EXPECT_EQ(OpenFlagsOf(handle) & kAccessMode, 0);  // O_RDONLY
  Os().CloseHandle(handle);
}

// Drive numbers run from 0 without gaps, so the count is also the first number that must be
// missing. With a count of 0 the loop is skipped and PhysicalDrive0 itself must not exist.
TEST(LinuxDevices, RegistryCountsThePhysicalDrives) {
  const std::int32_t count = RegistryDriveCount();
  ASSERT_GE(count, 0);
  for (std::int32_t n = 0; n < count; ++n) {
    const Handle handle = Os().CreateFile(DriveName(n), Access::Read, Share::ReadWrite, Creation::OpenExisting);
    // A drive may refuse us (no rights), but it exists.
    if (handle == platform::kInvalidHandle) EXPECT_NE(Os().GetLastError(), static_cast<platform::ErrorCode>(ENOENT)) << n;
    else Os().CloseHandle(handle);
  }
  EXPECT_EQ(Os().CreateFile(DriveName(count), Access::Read, Share::ReadWrite, Creation::OpenExisting),
            platform::kInvalidHandle);
  EXPECT_EQ(Os().GetLastError(), static_cast<platform::ErrorCode>(ENOENT));
}

TEST(LinuxDevices, RegistryKnowsOnlyTheDiskCount) {
  std::int32_t value = -1;
  // Key and value names match in any case, and the key's leading backslash may be left out.
  EXPECT_EQ(Os().ReadRegistryInteger(R"(system\currentcontrolset\services\disk\enum)", "count", &value),
            platform::RegistryRead::Ok);
  EXPECT_EQ(value, RegistryDriveCount());
  // A known key without the value and an unknown key are told apart: the parent key gives
  // KeyMissing although it is part of the known path.
  EXPECT_EQ(Os().ReadRegistryInteger(R"(\SYSTEM\CurrentControlSet\Services\Disk\Enum)", "0", &value),
            platform::RegistryRead::ValueMissing);
  EXPECT_EQ(Os().ReadRegistryInteger(R"(\SYSTEM\CurrentControlSet\Services\Disk)", "Count", &value),
            platform::RegistryRead::KeyMissing);
}

// Letters start at C, so A names no volume on any machine.
TEST(LinuxDevices, NamesThatMapToNothingAreMissing) {
  // A drive number with a leading zero is refused and not read as 1, so each drive keeps a single
  // name.
  for (const char* name : {R"(\\.\PhysicalDrive01)", R"(\\.\A:)", R"(\\.\b:)", R"(\\.\Nothing)"}) {
    EXPECT_EQ(Os().CreateFile(name, Access::Read, Share::ReadWrite, Creation::OpenExisting),
              platform::kInvalidHandle) << name;
    EXPECT_EQ(Os().GetLastError(), static_cast<platform::ErrorCode>(ENOENT)) << name;
  }
  std::string label;
  std::int64_t available = 0;
  EXPECT_EQ(Os().GetDriveType("A:\\"), platform::DRIVE_NO_ROOT_DIR);
  EXPECT_FALSE(Os().GetVolumeLabel("A:\\", &label));
  EXPECT_FALSE(Os().GetDiskFreeSpaceEx("A:\\", &available, nullptr, nullptr));
}

TEST(LinuxDevices, ImageFileAnswersGeometryFromItsLength) {
  TempDir folder;
  const std::string image = folder / "disk.img";
  WriteAll(image, "");
  // 3 * 8225280 - 1 = 24675839 bytes is one byte short of three cylinders, so rounding down must
  // give 2.
  fs::resize_file(image, 3 * 8225280 - 1);
  const Handle handle = Os().CreateFile(image, Access::Read, Share::Read, Creation::OpenExisting);
  ASSERT_NE(handle, platform::kInvalidHandle);
  std::uint8_t raw[24] = {};
  std::uint32_t returned = 0;
  // One byte too few for the reply is EINVAL, while a control code the backend does not know,
  // tried next, is ENOTTY.
  EXPECT_FALSE(Os().DeviceIoControl(handle, platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, raw, 23, &returned));
  EXPECT_EQ(Os().GetLastError(), static_cast<platform::ErrorCode>(EINVAL));
  EXPECT_FALSE(Os().DeviceIoControl(handle, kUnknownControlCode, nullptr, 0, raw, 24, &returned));
  EXPECT_EQ(Os().GetLastError(), static_cast<platform::ErrorCode>(ENOTTY));
  ASSERT_TRUE(Os().DeviceIoControl(handle, platform::IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, raw, 24, &returned));
  Os().CloseHandle(handle);
  const Geometry g = DecodeGeometry(raw);
  EXPECT_EQ(returned, 24u);
  EXPECT_EQ(g.cylinders, 2);
  EXPECT_EQ(g.mediaType, 12u);
  EXPECT_EQ(g.bytesPerSector, 512u);
}

// Free values move as other programs write, so only the capacity is compared exactly.
TEST(LinuxDevices, FreeSpaceOfAPathIsThatOfItsFileSystem) {
  TempDir folder;
  const fs::space_info expected = fs::space(folder.path());
  // The second path has neither the file nor its folders yet, as a destination may not before the
  // first write; it must answer for the file system it would land on.
  for (const std::string& path : {folder.path().string(), folder / "not/made/yet.jpg"}) {
    std::int64_t available = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(Os().GetDiskFreeSpaceEx(path, &available, &total, &totalFree)) << path;
    EXPECT_EQ(total, static_cast<std::int64_t>(expected.capacity)) << path;
    EXPECT_NEAR(static_cast<double>(available), static_cast<double>(expected.available), 256.0 * kMiB);
    EXPECT_NEAR(static_cast<double>(totalFree), static_cast<double>(expected.free), 256.0 * kMiB);
    // Free space may include blocks reserved for root, which are not available to ordinary users.
    EXPECT_LE(available, totalFree);
  }
}

// An empty name (an image file not named) is no path: it lies on no drive, and asking must not throw.
TEST(LinuxDevices, EmptyPathLiesOnNoDevice) {
  EXPECT_TRUE(platform::linux_backend::BlockDevicesUnder("").empty());
  for (const char* device : {R"(\\.\PhysicalDrive0)", R"(\\.\C:)"})
    EXPECT_FALSE(Os().IsPathOnDevice("", device)) << device;
}

// A FIFO named as an image or a destination must not hold the program until its other end opens:
// a reader finds it empty, and a writer is refused while nothing reads.
TEST(LinuxDevices, NamedPipeOpensWithoutWaitingForItsOtherEnd) {
  TempDir folder;
  const std::string pipe = folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The defaults are chosen to fail: bytes starts at 1, so the expected 0 must have been stored by
  // the read.
  struct Outcome {
    bool opened = false, read = false;
    std::uint32_t bytes = 1;
    bool writerRefused = false;
    platform::ErrorCode writerError = 0;
  };
  // The opens run on a thread of their own, so that one that blocks can be noticed by the timeout
  // below.
  auto opening = std::async(std::launch::async, [&pipe] {
    Outcome outcome;
    const Handle reader = Os().CreateFile(pipe, Access::Read, Share::Read, Creation::OpenExisting);
    outcome.opened = reader != platform::kInvalidHandle;
    std::uint8_t byte = 0;
    outcome.read = outcome.opened && Os().ReadFile(reader, &byte, 1, &outcome.bytes);
    // The reader must be closed before the writer is tried; with a reader still open, the pipe
    // would accept the writer.
    if (outcome.opened) Os().CloseHandle(reader);
    const Handle writer = Os().CreateFile(pipe, Access::Write, Share::Read, Creation::OpenExisting);
    outcome.writerRefused = writer == platform::kInvalidHandle;
    outcome.writerError = Os().GetLastError();
    if (!outcome.writerRefused) Os().CloseHandle(writer);
    return outcome;
  });
  // FAIL leaves the function, and the destructor of a future from std::async waits for its task.
  // An open that still blocked would therefore hang the test program there.
  if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Opening both ends lets a waiting open go on, so that the test can end.
    for (const int flags : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK})
      if (const int fd = ::open(pipe.c_str(), flags); fd >= 0) ::close(fd);
    FAIL() << "opening the pipe waits for its other end";
  }
  const Outcome outcome = opening.get();
  EXPECT_TRUE(outcome.opened);
  EXPECT_TRUE(outcome.read);
  EXPECT_EQ(outcome.bytes, 0u);
  EXPECT_TRUE(outcome.writerRefused);
  EXPECT_EQ(outcome.writerError, static_cast<platform::ErrorCode>(ENXIO));
}

}  // namespace
}  // namespace salvorin::testing
