#include "recovery/Sources.h"

#include "recovery/DriveSources.h"
#include "recovery/Signatures.h"

namespace salvorin::recovery {
namespace {

std::string LastErrorText() {
  platform::Platform& os = platform::Current();
  return os.ErrorText(os.GetLastError());
}

}  // namespace

ImageFileSource::ImageFileSource(const std::string& fileName)
    : file_(fileName, platform::fmOpenRead | platform::fmShareDenyNone), size_(file_.Size()) {}

ReadResult ImageFileSource::Read(std::span<std::uint8_t> into) {
  platform::Platform& os = platform::Current();
  const std::int64_t start = file_.Position();
  std::int64_t done = 0;
  while (done < static_cast<std::int64_t>(into.size())) {
    std::uint32_t n = 0;
    const auto want = static_cast<std::uint32_t>(into.size() - static_cast<std::size_t>(done));
    if (!os.ReadFile(file_.FileHandle(), into.data() + done, want, &n)) {
      // A device may refuse a whole request for one bad sector: find the first one it refuses.
      return ReadSectorBySector(into, start);
    }
    if (n == 0) break;
    done += n;
  }
  return {done, false, {}};
}

ReadResult ImageFileSource::ReadSectorBySector(std::span<std::uint8_t> into, std::int64_t start) {
  platform::Platform& os = platform::Current();
  ReadResult result;
  if (file_.Seek(start, platform::SeekOrigin::Begin) != start) {
    return {0, true, LastErrorText()};
  }
  while (result.bytes < static_cast<std::int64_t>(into.size())) {
    std::uint32_t n = 0;
    if (!os.ReadFile(file_.FileHandle(), into.data() + result.bytes, kSectorSize, &n)) {
      result.failed = true;
      result.reason = LastErrorText();
      break;
    }
    result.bytes += n;
    if (n < kSectorSize) break;
  }
  return result;
}

std::string DriveNameOfLine(const std::string& line) {
  const auto colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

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
