// JPEG photos: decoded at 1/8 scale, which still reads all the coded data.
#include <turbojpeg.h>

#include <memory>
#include <vector>

#include "recovery/PhotoCheck.h"
#include "recovery/checks/FileBytes.h"
#include "recovery/checks/KindChecks.h"

namespace salvorin::recovery {
namespace {

struct DecompressorCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, DecompressorCloser>;

}  // namespace

PhotoClass CheckPhoto(std::span<const std::uint8_t> bytes) {
  const Decompressor decompressor(tjInitDecompress());
  if (!decompressor || bytes.empty()) return PhotoClass::NotAPicture;
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(decompressor.get(), bytes.data(), bytes.size(), &width, &height,
                          &subsampling, &colourspace) != 0 ||
      width <= 0 || height <= 0)
    return PhotoClass::NotAPicture;
  const tjscalingfactor eighth{1, 8};
  const int scaledWidth = TJSCALED(width, eighth);
  const int scaledHeight = TJSCALED(height, eighth);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(scaledWidth) * scaledHeight * 3);
  // A progressive photo of a camera has about ten scans; one of thousands is built to take
  // the decoder's time.
  if (tjDecompress2(decompressor.get(), bytes.data(), bytes.size(), pixels.data(), scaledWidth, 0,
                    scaledHeight, TJPF_RGB, TJFLAG_LIMITSCANS) == 0)
    return PhotoClass::Whole;
  return PhotoClass::Damaged;
}

Integrity CheckJpegFile(const std::string& fileName) {
  const auto bytes = ReadFileBytes(fileName);
  if (!bytes) return Integrity::Unchecked;
  switch (CheckPhoto(BytesOf(*bytes))) {
    case PhotoClass::Whole: return Integrity::Whole;
    case PhotoClass::Damaged: return Integrity::Damaged;
    case PhotoClass::NotAPicture: return Integrity::Unreadable;
  }
  return Integrity::Unreadable;
}

}  // namespace salvorin::recovery
