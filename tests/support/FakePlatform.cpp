/*
 * Serves drives and volumes out of ordinary files and makes chosen reads and writes fail, leaving
 * the remaining work to the real platform. CreateFile turns a device name into its backing file
 * and notes, by handle, which drive it stands for and which read faults apply. ReadFile and
 * DeviceIoControl later look the handle up in those notes, and CloseHandle removes them. Made-up
 * errors are stored as the real platform's last error, which is where GetLastError reads them
 * back.
 */
#include "FakePlatform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace salvorin::testing {

namespace {

// The failures the fake makes up, in the codes of the system the tests run on: the backend's
// IsDeviceGoneError and the messages that name a reason read them.
#ifdef _WIN32
constexpr platform::ErrorCode kNoSuchFile = 2;          // ERROR_FILE_NOT_FOUND
constexpr platform::ErrorCode kNoSuchControl = 1;       // ERROR_INVALID_FUNCTION
constexpr platform::ErrorCode kIoError = 23;            // ERROR_CRC
constexpr platform::ErrorCode kDeviceGone = 1167;       // ERROR_DEVICE_NOT_CONNECTED
#else
constexpr platform::ErrorCode kNoSuchFile = ENOENT;
constexpr platform::ErrorCode kNoSuchControl = ENOTTY;
constexpr platform::ErrorCode kIoError = EIO;
constexpr platform::ErrorCode kDeviceGone = ENODEV;
#endif

constexpr const char* kDevicePrefix = "\\\\.\\";
// In lower case because it is compared with a name that has been through Lower.
constexpr const char* kPhysicalDrive = "physicaldrive";

std::string Lower(std::string text) {
  // The lambda takes an unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The letter of "X:" or "X:\", upper case; 0 for anything else.
char LetterOf(const std::string& name) {
  // The size is tested first, so the indexing stays in range. "C:" and "C:\" pass, while a longer
  // path such as "C:\dir" gives 0.
  const bool shaped = (name.size() == 2 || (name.size() == 3 && name[2] == '\\')) && name[1] == ':';
  return shaped && std::isalpha(static_cast<unsigned char>(name[0]))
             ? static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])))
             : 0;
}

}  // namespace

platform::ErrorCode FakePlatform::IoErrorCode() { return kIoError; }

platform::ErrorCode FakePlatform::GoneErrorCode() { return kDeviceGone; }

void FakePlatform::AddVolume(char letter, FakeVolume volume) {
  // The key is upper case to match what LetterOf returns; adding the same letter again replaces
  // the earlier volume.
  volumes_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = std::move(volume);
}

platform::Handle FakePlatform::CreateFile(const std::string& name, platform::Access access,
                                          platform::Share share, platform::Creation creation,
                                          bool writeThrough) {
  std::string target = name;
  int driveNumber = -1;
  if (name.rfind(kDevicePrefix, 0) == 0) {
    // Only names with the device prefix are recorded, and before the lookup, so refused ones
    // appear too. Both lists grow together and share their indexes.
    opened.push_back(name);
    openedAccess.push_back(access);
    const std::string device = name.substr(std::strlen(kDevicePrefix));
    const std::string lower = Lower(device);
    if (lower.rfind(kPhysicalDrive, 0) == 0) {
      // The digits after the prefix select the drive: "physicaldrive2" gives 2.
      const auto drive = drives_.find(std::atoi(lower.c_str() + std::strlen(kPhysicalDrive)));
      if (drive != drives_.end()) {
        target = drive->second.backingFile;
        driveNumber = drive->first;
      }
    } else if (const auto volume = volumes_.find(LetterOf(device)); volume != volumes_.end()) {
      target = volume->second.backingFile;
    }
    // An unchanged target means that no drive or volume is served under this name. Failing here
    // keeps the request from reaching a real device of the machine.
    if (target == name) {
      real_.SetLastError(kNoSuchFile);
      return platform::kInvalidHandle;
    }
  }
  const platform::Handle handle = real_.CreateFile(target, access, share, creation, writeThrough);
  if (handle == platform::kInvalidHandle) return handle;
  ++openHandles_;
  // Volume handles get no entry here, so DeviceIoControl refuses them.
  if (driveNumber >= 0) driveHandles_[handle] = driveNumber;
  // Faults are found by the name passed in, spelled exactly the same, not by the backing file. The
  // handle gets its own copy of the list, so faults added after the open don't affect it, and a
  // device that vanished on one handle is back to its initial state on a new one.
  const auto failing = failingReads_.find(name);
  if (failing != failingReads_.end())
    failingHandles_[handle] = failing->second;
  return handle;
}

bool FakePlatform::ReadFile(platform::Handle file, void* buffer, std::uint32_t count,
                            std::uint32_t* bytesRead) {
  const auto failing = failingHandles_.find(file);
  if (failing != failingHandles_.end()) {
    std::int64_t position = 0;
    // Moving by 0 from the current place only reports the position, which is needed because faults
    // are given as byte offsets in the file.
    real_.SetFilePointer(file, 0, platform::SeekOrigin::Current, &position);
    for (FailingRead& fault : failing->second) {
      // The end is exclusive: 512 bytes read at 1024 cover offsets 1024 to 1535, so a fault at
      // 1536 is not hit.
      const bool covered = position <= fault.offset && fault.offset < position + count;
      // A delay does not end the loop: a later fault in the list can still fail the same read, and
      // several delays add up.
      if (covered && fault.late) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      // A vanished device also fails reads that start past the offset. With the fault at 1000, 512
      // bytes read at 2048 don't cover it, but they end at 2560 and so fail.
      if (covered || (fault.gone && position + count > fault.offset)) {
        // From now on every read of at least one byte on this handle ends beyond offset 0 and
        // fails, even one placed before the original offset.
        if (fault.gone) fault.offset = 0;
        *bytesRead = 0;
        real_.SetLastError(fault.gone ? GoneErrorCode() : IoErrorCode());
        return false;
      }
    }
  }
  return real_.ReadFile(file, buffer, count, bytesRead);
}

bool FakePlatform::WriteFile(platform::Handle file, const void* buffer, std::uint32_t count,
                             std::uint32_t* bytesWritten) {
  if (!writeAllowance_) return real_.WriteFile(file, buffer, count, bytesWritten);
  // With 1000 bytes allowed, a first write of 512 leaves 488, a second one writes only 488 and
  // still succeeds, and a third fails with kDiskFull.
  const auto allowed = static_cast<std::uint32_t>(std::min<std::int64_t>(count, *writeAllowance_));
  // A write of zero bytes is no failure even when nothing is left; it goes on to the real
  // platform.
  if (allowed == 0 && count > 0) {
    *bytesWritten = 0;
    real_.SetLastError(kDiskFull);
    return false;
  }
  // The allowance then shrinks by the count reported as written, not by the count requested.
  const bool ok = real_.WriteFile(file, buffer, allowed, bytesWritten);
  *writeAllowance_ -= *bytesWritten;
  return ok;
}

bool FakePlatform::SetFilePointer(platform::Handle file, std::int64_t distance,
                                  platform::SeekOrigin origin, std::int64_t* newPosition) {
  // Only seeks from the start are recorded, since their distance is itself the byte position.
  if (origin == platform::SeekOrigin::Begin) seeks.push_back(distance);
  return real_.SetFilePointer(file, distance, origin, newPosition);
}

bool FakePlatform::DeviceIoControl(platform::Handle device, std::uint32_t code, const void* in,
                                   std::uint32_t inSize, void* out, std::uint32_t outSize,
                                   std::uint32_t* bytesReturned) {
  *bytesReturned = 0;
  const auto drive = driveHandles_.find(device);
  if (drive != driveHandles_.end()) {
    const FakeDrive& served = drives_.at(drive->second);
    if (code == platform::IOCTL_DISK_GET_DRIVE_GEOMETRY)
      return AnswerGeometry(served, device, out, outSize, bytesReturned);
    if (code == platform::SMART_RCV_DRIVE_DATA)
      return AnswerIdentify(served, in, inSize, out, outSize, bytesReturned);
  }
  real_.SetLastError(kNoSuchControl);
  return false;
}

bool FakePlatform::AnswerGeometry(const FakeDrive& drive, platform::Handle handle, void* out,
                                  std::uint32_t outSize, std::uint32_t* bytesReturned) {
  // The reply takes 24 bytes: one 8-byte field and four 4-byte ones.
  if (drive.geometryFails || outSize < 24) {
    real_.SetLastError(kIoError);
    return false;
  }
  FakeGeometry geometry{0, 12, 255, 63, 512};
  if (drive.geometry) {
    geometry = *drive.geometry;
  } else {
    std::int64_t size = 0;
    real_.GetFileSize(handle, &size);
    // One cylinder is 255 * 63 * 512 = 8225280 bytes and the remainder is dropped, so a file of
    // 10000000 bytes reports 1 cylinder and a file shorter than one cylinder reports 0.
    geometry.cylinders = size / (255 * 63 * 512);
  }
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::memcpy(bytes, &geometry.cylinders, 8);
  std::memcpy(bytes + 8, &geometry.mediaType, 4);
  std::memcpy(bytes + 12, &geometry.tracksPerCylinder, 4);
  std::memcpy(bytes + 16, &geometry.sectorsPerTrack, 4);
  std::memcpy(bytes + 20, &geometry.bytesPerSector, 4);
  *bytesReturned = 24;
  return true;
}

bool FakePlatform::AnswerIdentify(const FakeDrive& drive, const void* in, std::uint32_t inSize,
                                  void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) {
  // Shorter input is padded with zeros and longer input is cut at 32 bytes.
  std::array<std::uint8_t, 32> block{};
  std::memcpy(block.data(), in, std::min<std::size_t>(inSize, block.size()));
  // Recorded before the checks below, so a test also sees commands that are then refused.
  smartCommands.push_back(block);
  if (!drive.identify || outSize < 528) {
    real_.SetLastError(kIoError);
    return false;
  }
  auto* reply = static_cast<std::uint8_t*>(out);
  std::memset(reply, 0, 16);
  // The 512 identify bytes follow a zeroed 16-byte header, 528 in all. The byte count reported
  // comes from the drive's settings instead, so a test can announce a different length from the
  // one written.
  std::memcpy(reply + 16, drive.identify->data(), 512);
  *bytesReturned = drive.identifyReplyBytes;
  return true;
}

std::uint32_t FakePlatform::GetDriveType(const std::string& rootPath) {
  const FakeVolume* volume = VolumeOf(rootPath);
  return volume ? volume->driveType : platform::DRIVE_NO_ROOT_DIR;
}

bool FakePlatform::GetVolumeLabel(const std::string& rootPath, std::string* label) {
  const FakeVolume* volume = VolumeOf(rootPath);
  if (!volume || !volume->label) return false;
  *label = *volume->label;
  return true;
}

bool FakePlatform::GetDiskFreeSpaceEx(const std::string& path, std::int64_t* freeBytesAvailable,
                                      std::int64_t* totalBytes, std::int64_t* totalFreeBytes) {
  // On Windows the library asks by drive letter ("C:\\") for a path outside the served volumes.
  const FakeVolume* volume = VolumeOf(path);
  // A free-space setting comes before the letter check, so it also answers for letters that have
  // no volume.
  if (!volume && freeSpace_) {
    *freeBytesAvailable = *totalFreeBytes = *freeSpace_;
    *totalBytes = 2 * *freeSpace_;
    return true;
  }
  // Without a setting, paths that are not a bare drive letter go to the real platform, while a
  // letter is answered from the served volumes or fails.
  if (!LetterOf(path))
    return real_.GetDiskFreeSpaceEx(path, freeBytesAvailable, totalBytes, totalFreeBytes);
  if (!volume || !volume->totalBytes) return false;
  *totalBytes = *volume->totalBytes;
  *freeBytesAvailable = *totalFreeBytes = volume->freeBytes;
  return true;
}

platform::RegistryRead FakePlatform::ReadRegistryInteger(const std::string& keyPath,
                                                         const std::string& valueName,
                                                         std::int32_t* value) {
  // The key path is compared without regard to case, but the value name below must match exactly.
  if (Lower(keyPath) != "\\system\\currentcontrolset\\services\\disk\\enum")
    return platform::RegistryRead::KeyMissing;
  if (valueName != "Count") return platform::RegistryRead::ValueMissing;
  *value = static_cast<std::int32_t>(drives_.size());
  return platform::RegistryRead::Ok;
}

const FakeVolume* FakePlatform::VolumeOf(const std::string& rootPath) const {
  // LetterOf gives 0 for a longer path, so a file within a served volume does not find that
  // volume. The pointer returned refers into the map.
  const auto volume = volumes_.find(LetterOf(rootPath));
  return volume == volumes_.end() ? nullptr : &volume->second;
}

bool FakePlatform::CloseHandle(platform::Handle file) {
  // The notes go before the handle is closed: the system may reuse its value for another file,
  // which would otherwise inherit the old faults or drive number.
  failingHandles_.erase(file);
  driveHandles_.erase(file);
  const bool closed = real_.CloseHandle(file);
  // A failed close leaves the count alone, so OpenHandles still includes that handle.
  if (closed) --openHandles_;
  return closed;
}

}  // namespace salvorin::testing
