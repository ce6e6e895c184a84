/*
 * Presents physical drives and volumes as SectorSource objects and turns a failed open into a
 * worded Fault. Both open functions check the name, construct the stream, save the system error
 * code at once, test dIsDrive and go to sector 0 before a DriveSource takes ownership of the
 * stream. From then on reads go through the stream, while seeks go straight to its handle. The
 * test for a path on the source drive opens nothing and works from the same names the user chose.
 */
#include "recovery/reading/DriveSources.h"

#include <memory>

#include "disks/lZKRDisks.h"
#include "recovery/support/Sector.h"
#include "recovery/text/Messages.h"

namespace salvorin::recovery {
namespace {

using disks::TLastDriveErr;

constexpr int kLastPhysicalDrive = 254;  // 255 names no drive

std::string SystemText(platform::ErrorCode code) { return platform::Current().ErrorText(code); }

// A drive stream as a source: whole chunks while they read, then sector by sector to find the
// first sector that does not.
template <typename Stream>
class DriveSource final : public SectorSource {
 public:
  explicit DriveSource(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}

  std::int64_t Size() override { return stream_->dSize(); }

  // Tries the whole buffer in one call and searches for the bad sector only when that fails.
  // Offsets in the search count from the position the read began at, so that position is taken
  // first.
  ReadResult Read(std::span<std::uint8_t> into) override {
    const std::int64_t start = stream_->dPos();
    std::uint32_t n = 0;
    // A short read at the end of the device may set no error. Clearing the code first lets 0
    // afterwards mean just that, and not some older failure.
    platform::Current().SetLastError(0);
    if (stream_->dRead(into.data(), static_cast<std::uint32_t>(into.size()), n))
      return {static_cast<std::int64_t>(into.size()), false, false, {}};
    // The code is saved before Seek, which can replace it with its own.
    const platform::ErrorCode code = platform::Current().GetLastError();
    if (!Seek(start)) return ReadFailure(0, platform::Current().GetLastError());
    // One sector has nothing to narrow down; reading it again would only try it twice.
    if (into.size() <= kSectorSize) return code != 0 ? ReadFailure(0, code) : ReadResult{};
    const ReadResult result = ReadUpToFirstUnreadable(into, [&](std::int64_t offset, auto piece) {
      std::uint32_t got = 0;
      platform::Current().SetLastError(0);
      if (!Seek(start + offset)) return PieceRead{0, platform::Current().GetLastError()};
      if (stream_->dRead(piece.data(), static_cast<std::uint32_t>(piece.size()), got))
        return PieceRead{static_cast<std::int64_t>(piece.size()), 0};
      // No error with the read short: the device ends within the piece.
      const platform::ErrorCode error = platform::Current().GetLastError();
      // After an error the piece counts as 0 bytes even if some arrived, because the search keeps
      // or doubts a piece as a whole. Without an error the true count goes back, and a short one
      // tells the search that the data ends there.
      return PieceRead{error != 0 ? 0 : static_cast<std::int64_t>(got), error};
    });
    // The last piece tried may have left the position elsewhere. SectorSource promises that it
    // stands at the first unreadable sector, and TrackedSource counts on that.
    Seek(start + result.bytes);
    return result;
  }

  // The stream bounds its seeks; going back within what was just read must not be refused.
  bool Seek(std::int64_t position) override {
    return platform::Current().SetFilePointer(stream_->dHandle(), position,
                                              platform::SeekOrigin::Begin, nullptr);
  }

 private:
  std::unique_ptr<Stream> stream_;
};

std::string OpenFailureText(platform::ErrorCode code) {
  if (platform::IsNotFoundError(code)) return "no such drive";
  if (platform::IsAccessDeniedError(code))
    return "no rights to read it (run as root or join the disk group)";
  return SystemText(code);
}

// The limit of three digits keeps std::stoi from overflowing and throwing. "7" and "007" both give
// 7; "255" is refused by the last test, though `number` has been set by then, so callers use it
// only on true.
bool ParseDriveNumber(const std::string& text, int& number) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  number = std::stoi(text);
  return number <= kLastPhysicalDrive;
}

std::string PhysicalDriveFailure(const disks::THardDriveStreamNT& drive, platform::ErrorCode code) {
  if (drive.dLastDriveErr() == TLastDriveErr::ldeDeviceIoControl)
    return "its size cannot be read: " + SystemText(code);
  return OpenFailureText(code);
}

// The stream records which step of opening failed, and that picks the words. The system code is
// added only where it explains something: a wrong drive type or an unknown file system is a
// finding, not a system error.
std::string VolumeFailure(disks::TLogDriveStreamNT& volume, platform::ErrorCode code) {
  switch (volume.dLastDriveErr()) {
    case TLastDriveErr::ldeGetDriveType:
      return volume.dGetDriveTypeAPI() == disks::TDriveType::dtNoDrive
                 ? "no such drive"
                 : "not a removable or fixed drive";
    case TLastDriveErr::ldeReadBoot: return "its boot sector cannot be read: " + SystemText(code);
    case TLastDriveErr::ldeUnknowFAT:
      return "no known file system (FAT12, FAT16, FAT32, exFAT or NTFS); read it as a physical drive";
    default: return OpenFailureText(code);
  }
}

}  // namespace

OpenedSource OpenPhysicalDrive(const std::string& number) {
  int drive = 0;
  if (!ParseDriveNumber(number, drive)) return Fault(messages::ErrorOpenPhysicalDrive(number, "no such drive"));
  // The cast loses nothing, since ParseDriveNumber lets through only 0 to 254.
  auto stream = std::make_unique<disks::THardDriveStreamNT>(static_cast<std::uint8_t>(drive), true);
  const platform::ErrorCode code = platform::Current().GetLastError();
  if (!stream->dIsDrive()) return Fault(messages::ErrorOpenPhysicalDrive(number, PhysicalDriveFailure(*stream, code)));
  stream->dSeekSector(0);
  return std::unique_ptr<SectorSource>(
      std::make_unique<DriveSource<disks::THardDriveStreamNT>>(std::move(stream)));
}

OpenedSource OpenVolume(const std::string& letter) {
  // This also refuses an empty string before letter[0] is used.
  if (letter.size() != 1) return Fault(messages::ErrorOpenVolume(letter, "no such drive"));
  auto stream = std::make_unique<disks::TLogDriveStreamNT>(letter[0], true);
  const platform::ErrorCode code = platform::Current().GetLastError();
  if (!stream->dIsDrive()) return Fault(messages::ErrorOpenVolume(letter, VolumeFailure(*stream, code)));
  stream->dSeekSector(0);
  return std::unique_ptr<SectorSource>(
      std::make_unique<DriveSource<disks::TLogDriveStreamNT>>(std::move(stream)));
}

// Builds the device name from the user's choice: "01" as a hard disk becomes \\.\PhysicalDrive1,
// and a volume line starting with "D" becomes \\.\D:. An image file, an empty volume name or a
// number that does not parse gives false.
bool IsOnSourceDrive(TReadDATA kind, const std::string& sourceName, const std::string& path) {
  platform::Platform& os = platform::Current();
  int drive = 0;
  if (kind == TReadDATA::rdHardDisk && ParseDriveNumber(sourceName, drive))
    return os.IsPathOnDevice(path, "\\\\.\\PhysicalDrive" + std::to_string(drive));
  if (kind == TReadDATA::rdLogicDisk && !sourceName.empty())
    return os.IsPathOnDevice(path, std::string("\\\\.\\") + sourceName[0] + ":");
  return false;
}

}  // namespace salvorin::recovery
