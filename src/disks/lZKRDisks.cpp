/*
 * Opens a physical drive or a lettered volume as a device and reads, writes and seeks it through
 * the platform layer. Both stream classes follow one path: dInitChange closes the old handle,
 * resets the state, then opens and probes the device, recording in F_LastDriveErr the step that
 * failed. The physical stream sizes itself by the drive geometry and then asks the drive for its
 * identity and own sector count. The volume stream recognises the file system first, because that
 * decides where the boot sector keeps the count. A handle whose later probing failed stays open
 * until the next dInitChange or the destructor.
 */
#include "disks/lZKRDisks.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "disks/uReadHDDSerialNum.h"

namespace salvorin::disks {
namespace {

constexpr std::uint8_t kNoPhysicalDrive = 255;
constexpr const char* kNotModelName = "Not model name";
constexpr const char* kDiskEnumKey = "\\SYSTEM\\CurrentControlSet\\Services\\Disk\\Enum";

platform::SeekOrigin OriginOf(std::int32_t origin) {
  switch (origin) {
    case FILE_CURRENT: return platform::SeekOrigin::Current;
    case FILE_END: return platform::SeekOrigin::End;
    // A number that is none of the three move methods counts as a move from the start.
    default: return platform::SeekOrigin::Begin;
  }
}

platform::Access AccessOf(bool readOnly) {
  return readOnly ? platform::Access::Read : platform::Access::ReadWrite;
}

platform::Handle OpenDevice(const std::string& path, bool readOnly) {
  // Sharing matters here: prvAskIdentity makes HddGetNTSmartModel open the same physical drive
  // again while the stream's own handle is still open.
  return platform::Current().CreateFile(path, AccessOf(readOnly), platform::Share::ReadWrite,
                                        platform::Creation::OpenExisting, true);
}

// Positions at sector × 512 by the move method; the sector when the system reports that very
// position, else -1.
std::int64_t SeekSector(platform::Handle handle, std::int64_t sector, std::int32_t origin) {
  const std::int64_t distance = sector * kSector;
  std::int64_t position = -1;
  if (!platform::Current().SetFilePointer(handle, distance, OriginOf(origin), &position)) return -1;
  // Sector 3 from the start asks for byte 1536, and only a reported position of 1536 gives 3 back.
  return position == distance ? sector : -1;
}

std::int64_t Position(platform::Handle handle) {
  std::int64_t position = -1;
  // A move by zero bytes from the current position reports where the pointer stands without
  // shifting it.
  platform::Current().SetFilePointer(handle, 0, platform::SeekOrigin::Current, &position);
  return position;
}

bool ReadWhole(platform::Handle handle, void* buffer, std::uint32_t count, std::uint32_t& read) {
  read = 0;
  // The system may report success for a transfer cut short at the end of the device. That counts
  // as failure here, with the bytes actually moved left in the count.
  return platform::Current().ReadFile(handle, buffer, count, &read) && read == count;
}

bool WriteWhole(platform::Handle handle, const void* buffer, std::uint32_t count,
                std::uint32_t& written) {
  written = 0;
  return platform::Current().WriteFile(handle, buffer, count, &written) && written == count;
}

void CloseDevice(platform::Handle& handle) {
  if (handle != platform::kInvalidHandle) platform::Current().CloseHandle(handle);
  // Marking the handle invalid makes a second close do nothing, so dInitChange and the destructor
  // can both call this freely.
  handle = platform::kInvalidHandle;
}

template <typename T>
T LittleEndianAt(const std::uint8_t* bytes, std::size_t offset) {
  T value;
  // Copied rather than read through a cast pointer, because fields sit at odd offsets such as 19.
  // No bytes are swapped, so the result is right only on a little-endian machine.
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

bool NameAt(const std::uint8_t* sector, std::size_t offset, const char* name) {
  // Compares just the characters of the name; the boot sector field has no terminating NUL to rely
  // on.
  return std::memcmp(sector + offset, name, std::strlen(name)) == 0;
}

}  // namespace

// Small FAT volumes keep the 32-bit total at zero and the count in the 16-bit field; exFAT keeps
// its 64-bit volume length at 72, in its own sectors as FAT and NTFS do.
std::int64_t BootSectorCount(const std::uint8_t* boot, TLogFatType type) {
  if (type == TLogFatType::lftNTFS) return LittleEndianAt<std::int64_t>(boot, 40);
  if (type == TLogFatType::lftExFAT) return LittleEndianAt<std::int64_t>(boot, 72);
  const std::uint32_t total32 = LittleEndianAt<std::uint32_t>(boot, 32);
  // With zero at offset 32 and the bytes 40 0B at offset 19, a FAT12 volume has 0x0B40 = 2880
  // sectors. FAT32 does not use the 16-bit field, so there a zero total is returned as it is.
  if (total32 == 0 && type != TLogFatType::lftFAT32) return LittleEndianAt<std::uint16_t>(boot, 19);
  return total32;
}

// ---- THardDriveStreamNT ----

THardDriveStreamNT::THardDriveStreamNT(std::uint8_t byDrive, bool bOpenReadOnly) {
  dInitChange(byDrive, bOpenReadOnly);
}

THardDriveStreamNT::~THardDriveStreamNT() { prvCloseHandle(); }

void THardDriveStreamNT::prvCloseHandle() { CloseDevice(F_Handle); }

// Forgets the handle without closing it, so prvCloseHandle has to run first or the handle would
// leak.
void THardDriveStreamNT::prvResetState() {
  F_IsDrive = false;
  F_Size = -1;
  F_Handle = platform::kInvalidHandle;
  F_UndocumentedSize = -1;
  F_UnDocumentedCountSectors = -1;
  F_UnDocumentedAllSectors = -1;
  f_GetDriveUse = -1;
  F_LastDriveErr = TLastDriveErr::ldeNone;
}

bool THardDriveStreamNT::dInitChange(std::uint8_t byDrive, bool bOpenReadOnly) {
  prvCloseHandle();
  prvResetState();
  f_GetDriveUse = byDrive;
  // Choosing no drive is not an error: F_LastDriveErr stays ldeNone, and only dIsDrive tells that
  // nothing is open.
  if (byDrive == kNoPhysicalDrive) return false;

  F_Handle = OpenDevice("\\\\.\\PhysicalDrive" + std::to_string(byDrive), bOpenReadOnly);
  if (F_Handle == platform::kInvalidHandle) {
    F_LastDriveErr = TLastDriveErr::ldeCreateFile;
    return false;
  }
  std::uint32_t returned = 0;
  if (!platform::Current().DeviceIoControl(F_Handle, platform::IOCTL_DISK_GET_DRIVE_GEOMETRY,
                                           nullptr, 0, &F_DISK_GEOMETRY, sizeof F_DISK_GEOMETRY,
                                           &returned)) {
    F_LastDriveErr = TLastDriveErr::ldeDeviceIoControl;
    return false;
  }
  // Unsigned products wrap instead of overflowing for a geometry no disk has.
  F_Size = static_cast<std::int64_t>(static_cast<std::uint64_t>(F_DISK_GEOMETRY.Cylinders) *
                                     F_DISK_GEOMETRY.TracksPerCylinder *
                                     F_DISK_GEOMETRY.SectorsPerTrack * kSector);
  // For 1000 cylinders of 255 tracks with 63 sectors each, F_Size is 8225280000 bytes and this
  // count 16065000.
  f_CountSectors = F_Size / kSector;
  // Names the identity step only while it runs. A drive that does not identify itself still opens,
  // under the placeholder model name, and the mark is cleared below.
  F_LastDriveErr = TLastDriveErr::ldeGetFromReestrModelName;
  f_sGetModelName = kNotModelName;
  prvAskIdentity(byDrive);
  F_LastDriveErr = TLastDriveErr::ldeNone;
  F_IsDrive = true;
  return true;
}

void THardDriveStreamNT::prvAskIdentity(std::uint8_t byDrive) {
  std::string model, serial;
  std::int64_t maxSectors = 0;
  // HddGetNTSmartModel can deliver a sector count even when it returns false; that count is
  // ignored here.
  if (!HddGetNTSmartModel(byDrive, model, serial, maxSectors)) {
    F_IsUndocumentedSize = false;
    return;
  }
  f_sGetModelName = model;
  f_sGetModelSerialNumber = serial;
  // If the geometry gives 16065000 sectors and the drive reports 16070000, the tail is 5000
  // sectors or 2560000 bytes. The drive's count comes from a 32-bit field, so on a drive whose
  // geometry exceeds that range no tail is found.
  F_IsUndocumentedSize = maxSectors > f_CountSectors;
  if (!F_IsUndocumentedSize) return;
  F_UnDocumentedAllSectors = maxSectors;
  F_UndocumentedSizeFull = maxSectors * kSector;
  F_UnDocumentedCountSectors = maxSectors - f_CountSectors;
  // The byte size of the tail beyond the geometry.
  F_UndocumentedSize = F_UnDocumentedCountSectors * kSector;
}

bool THardDriveStreamNT::dSeekSector(std::int64_t i64SeekSector) {
  return dSeekSector(i64SeekSector, FILE_BEGIN) != -1;
}

std::int64_t THardDriveStreamNT::dSeekSector(std::int64_t i64SeekSector, std::int32_t Origin) {
  const bool unbounded = F_IsUndocumentedSize && F_UnDocumentedAllSectors <= 0;
  // The limit is the drive's own count when that exceeds the geometry, so that the tail can be
  // reached too.
  const std::int64_t bound = F_IsUndocumentedSize ? F_UnDocumentedAllSectors : f_CountSectors;
  // A sector equal to the limit passes; it is the position just behind the last sector.
  if (i64SeekSector < 0 || (!unbounded && i64SeekSector > bound)) return -1;
  return SeekSector(F_Handle, i64SeekSector, Origin);
}

std::int64_t THardDriveStreamNT::dPos() { return Position(F_Handle); }

bool THardDriveStreamNT::dRead(void* Buffer, std::uint32_t nNumberOfBytesToRead,
                               std::uint32_t& lpNumberOfBytesRead) {
  return ReadWhole(F_Handle, Buffer, nNumberOfBytesToRead, lpNumberOfBytesRead);
}

bool THardDriveStreamNT::dWrite(const void* Buffer, std::uint32_t nNumberOfBytesToWrite,
                                std::uint32_t& lpNumberOfBytesWritten) {
  return WriteWhole(F_Handle, Buffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten);
}

std::int32_t THardDriveStreamNT::dGetCountHardDisks() {
  std::int32_t count = -1;
  // A missing key means no count and gives -1, but a key without a usable value raises an
  // exception, which callers must expect.
  switch (platform::Current().ReadRegistryInteger(kDiskEnumKey, "Count", &count)) {
    case platform::RegistryRead::Ok: return count;
    case platform::RegistryRead::KeyMissing: return -1;
    case platform::RegistryRead::ValueMissing: break;
  }
  throw std::runtime_error("Invalid data type for 'Count'");
}

// ---- TLogDriveStreamNT ----

TLogDriveStreamNT::TLogDriveStreamNT(char hDrive, bool bOpenReadOnly) {
  dInitChange(hDrive, bOpenReadOnly);
}

TLogDriveStreamNT::~TLogDriveStreamNT() { prvCloseHandle(); }

void TLogDriveStreamNT::prvCloseHandle() { CloseDevice(F_Handle); }

void TLogDriveStreamNT::prvResetState() {
  F_IsDrive = false;
  F_Size = -1;
  f_CountSectors = -1;
  F_Handle = platform::kInvalidHandle;
  F_LastDriveErr = TLastDriveErr::ldeNone;
  f_hGetDriveUse = 0;
  f_bGetDriveUse = 0;
  F_FATSystem = TLogFatType::lftUnknow;
}

std::string TLogDriveStreamNT::prvUpperRoot() const {
  // Turns the drive number back into a capital letter: 3 + 0x40 is 0x43, giving "C:\".
  return std::string(1, static_cast<char>(f_bGetDriveUse + 0x40)) + ":\\";
}

bool TLogDriveStreamNT::dInitChange(char hDrive, bool bOpenReadOnly) {
  prvCloseHandle();
  prvResetState();
  f_hGetDriveUse = hDrive;
  if (hDrive == 0) return false;
  // Masking with 0x5F drops the lower-case bit, so 'c' (0x63) and 'C' (0x43) both become 0x43 and
  // then 3. This holds for letters only.
  f_bGetDriveUse = static_cast<std::uint8_t>((static_cast<std::uint8_t>(hDrive) & 0x5F) - 0x40);

  // Reads f_hGetDriveUse, which therefore has to be set by now. Network, CD-ROM and RAM drives are
  // turned away before a device is opened.
  const TDriveType type = dGetDriveTypeAPI();
  if (type != TDriveType::dtRemovable && type != TDriveType::dtFixed) {
    F_LastDriveErr = TLastDriveErr::ldeGetDriveType;
    return false;
  }
  // The device path must end at the colon; with a trailing backslash it would name the root
  // directory instead of the volume.
  F_Handle = OpenDevice(std::string("\\\\.\\") + hDrive + ":", bOpenReadOnly);
  if (F_Handle == platform::kInvalidHandle) {
    F_LastDriveErr = TLastDriveErr::ldeCreateFile;
    return false;
  }
  std::array<std::uint8_t, kSector> boot{};
  std::uint32_t read = 0;
  // The fresh handle stands at byte 0, so no seek is needed. A whole sector is asked for, since a
  // volume device takes only whole-sector transfers.
  if (!dRead(boot.data(), kSector, read)) {
    F_LastDriveErr = TLastDriveErr::ldeReadBoot;
    return false;
  }
  F_FATSystem = dDetectFATSystem(boot.data());
  if (F_FATSystem == TLogFatType::lftUnknow) {
    F_LastDriveErr = TLastDriveErr::ldeUnknowFAT;
    return false;
  }
  // Must follow the check above, as BootSectorCount does not accept lftUnknow.
  f_CountSectors = BootSectorCount(boot.data(), F_FATSystem);
  std::int64_t available = 0, total = 0, totalFree = 0;
  // Size and label are extras: if either query fails, the size is -1 or the label empty, and the
  // volume still counts as open.
  F_Size = platform::Current().GetDiskFreeSpaceEx(prvUpperRoot(), &available, &total, &totalFree)
               ? total
               : -1;
  if (!platform::Current().GetVolumeLabel(std::string(1, hDrive) + ":\\", &F_sLabelName))
    F_sLabelName.clear();
  F_LastDriveErr = TLastDriveErr::ldeNone;
  F_IsDrive = true;
  return true;
}

TLogFatType TLogDriveStreamNT::dDetectFATSystem(const std::uint8_t* pBuffSector) {
  // Needs a full 512-byte sector. Without the closing 55 AA mark no name is looked at.
  if (pBuffSector[510] != 0x55 || pBuffSector[511] != 0xAA) return TLogFatType::lftUnknow;
  if (NameAt(pBuffSector, 3, "NTFS")) return TLogFatType::lftNTFS;
  if (NameAt(pBuffSector, 3, "EXFAT   ")) return TLogFatType::lftExFAT;
  // FAT32 has a longer parameter block than FAT12 and FAT16, which is why its name stands at 82
  // and not at 54.
  if (NameAt(pBuffSector, 82, "FAT32")) return TLogFatType::lftFAT32;
  if (NameAt(pBuffSector, 54, "FAT16")) return TLogFatType::lftFAT16;
  if (NameAt(pBuffSector, 54, "FAT12")) return TLogFatType::lftFAT12;
  return TLogFatType::lftUnknow;
}

TDriveType TLogDriveStreamNT::dGetDriveTypeAPI() {
  const std::uint32_t code = platform::Current().GetDriveType(std::string(1, f_hGetDriveUse) + ":\\");
  // The code is checked before the cast, so that a number above dtRAM becomes dtUnknown and not an
  // enum value without a name.
  return code <= static_cast<std::uint32_t>(TDriveType::dtRAM) ? static_cast<TDriveType>(code)
                                                                : TDriveType::dtUnknown;
}

std::int64_t TLogDriveStreamNT::dGetDiskFree() {
  std::int64_t available = 0, total = 0, totalFree = 0;
  if (!platform::Current().GetDiskFreeSpaceEx(prvUpperRoot(), &available, &total, &totalFree))
    return -1;
  // User quotas can make this smaller than totalFree.
  return available;
}

bool TLogDriveStreamNT::dSeekSector(std::int64_t i64Value) {
  // Unlike the physical stream, no upper limit is checked here; a position past the end is left to
  // the system to judge.
  return i64Value >= 0 && SeekSector(F_Handle, i64Value, FILE_BEGIN) != -1;
}

std::int64_t TLogDriveStreamNT::dSeekSector(std::int64_t i64Value, std::int32_t Origin) {
  if (i64Value < 0) return -1;
  return SeekSector(F_Handle, i64Value, Origin);
}

std::int64_t TLogDriveStreamNT::dPos() { return Position(F_Handle); }

bool TLogDriveStreamNT::dRead(void* Buffer, std::uint32_t nNumberOfBytesToRead,
                              std::uint32_t& lpNumberOfBytesRead) {
  return ReadWhole(F_Handle, Buffer, nNumberOfBytesToRead, lpNumberOfBytesRead);
}

bool TLogDriveStreamNT::dWrite(const void* Buffer, std::uint32_t nNumberOfBytesToWrite,
                               std::uint32_t& lpNumberOfBytesWritten) {
  return WriteWhole(F_Handle, Buffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten);
}

}  // namespace salvorin::disks
