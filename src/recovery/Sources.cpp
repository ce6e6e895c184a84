/*
 * Opens a drive, a volume or an image file as a source of sectors, and implements reading for
 * image files. ImageFileSource::Read asks for the whole request at once and, when that is refused,
 * falls back to ReadSectorBySector to save what lies before the bad sector. Failures carry the
 * count of bytes read before them and the system's error text.
 */
#include "recovery/Sources.h"

#include "recovery/DriveSources.h"
#include "recovery/Signatures.h"

namespace salvorin::recovery {
namespace {

ReadResult LastErrorFailure(std::int64_t bytes) {
  return ReadFailure(bytes, platform::Current().GetLastError());
}

}  // namespace

ReadResult ReadFailure(std::int64_t bytes, platform::ErrorCode code) {
  return {bytes, true, platform::IsDeviceGoneError(code), platform::Current().ErrorText(code)};
}

ImageFileSource::ImageFileSource(const std::string& fileName)
    : file_(fileName, platform::fmOpenRead | platform::fmShareDenyNone), size_(file_.Size()) {}

// Reading may come in parts, so it goes on until the buffer is full or a read gives 0 bytes, the
// end of the file. A short count is thus no failure.
ReadResult ImageFileSource::Read(std::span<std::uint8_t> into) {
  platform::Platform& os = platform::Current();
  const std::int64_t start = file_.Position();
  std::int64_t done = 0;
  while (done < static_cast<std::int64_t>(into.size())) {
    std::uint32_t n = 0;
    const auto want = static_cast<std::uint32_t>(into.size() - static_cast<std::size_t>(done));
    if (!os.ReadFile(file_.FileHandle(), into.data() + done, want, &n)) {
      // A device may refuse a whole request for one bad sector: find the first one it refuses.
      if (into.size() <= kSectorSize) return LastErrorFailure(0);
      return ReadSectorBySector(into, start);
    }
    if (n == 0) break;
    done += n;
  }
  return {done, false, false, {}};
}

// Starts over from `start`, as the refused read may have followed parts already read. If the
// fourth sector of a request is bad, the result is a failure with 1536 good bytes.
ReadResult ImageFileSource::ReadSectorBySector(std::span<std::uint8_t> into, std::int64_t start) {
  platform::Platform& os = platform::Current();
  ReadResult result;
  if (!Seek(start)) return LastErrorFailure(0);
  while (result.bytes < static_cast<std::int64_t>(into.size())) {
    std::uint32_t n = 0;
    if (!os.ReadFile(file_.FileHandle(), into.data() + result.bytes, kSectorSize, &n)) {
      // Taken before the Seek below, which could replace the system's last error. That Seek leaves
      // the position at the refused sector.
      const ReadResult failure = LastErrorFailure(result.bytes);
      Seek(start + result.bytes);
      return failure;
    }
    result.bytes += n;
    if (n < kSectorSize) break;
  }
  return result;
}

bool ImageFileSource::Seek(std::int64_t position) {
  return file_.Seek(position, platform::SeekOrigin::Begin) == position;
}

std::string DriveNameOfLine(const std::string& line) {
  const auto colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

// For a volume only the first character of the name, its letter, is used. An image that cannot be
// opened gives a null source and the error's text instead of an exception.
OpenedSource OpenSource(TReadDATA kind, const std::string& name) {
  if (kind == TReadDATA::rdHardDisk) return OpenPhysicalDrive(name);
  if (kind == TReadDATA::rdLogicDisk) return OpenVolume(name.substr(0, 1));
  try {
    return {std::make_unique<ImageFileSource>(name), {}};
  } catch (const platform::EStreamError& e) {
    return {nullptr, e.what()};
  }
}

}  // namespace salvorin::recovery
