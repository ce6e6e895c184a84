// TIFF pictures of no camera: every strip or tile of every image decoded.
#include <tiffio.h>

#include <cstdarg>
#include <memory>
#include <vector>

#include "recovery/checks/KindChecks.h"

namespace salvorin::recovery {
namespace {

constexpr tmsize_t kLargestAllocation = tmsize_t{256} << 20;
constexpr std::uint64_t kLargestPixelCount = std::uint64_t{1} << 30;
// A scanner's multi-page document has tens of pages; the directories of a hostile one may loop.
constexpr int kLargestImageCount = 256;

// Counts the library's errors for this file and keeps them off the terminal.
int CountFault(TIFF*, void* faults, const char*, const char*, std::va_list) {
  ++*static_cast<int*>(faults);
  return 1;
}
int IgnoreWarning(TIFF*, void*, const char*, const char*, std::va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsCloser {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

bool TooLarge(TIFF& tiff) {
  std::uint32_t width = 0, height = 0;
  TIFFGetField(&tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(&tiff, TIFFTAG_IMAGELENGTH, &height);
  return std::uint64_t{width} * height > kLargestPixelCount;
}

// Decodes every strip or tile of the current image; false when one fails.
bool DecodeImage(TIFF& tiff) {
  const bool tiled = TIFFIsTiled(&tiff) != 0;
  const tmsize_t blockSize = tiled ? TIFFTileSize(&tiff) : TIFFStripSize(&tiff);
  const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(&tiff) : TIFFNumberOfStrips(&tiff);
  if (blockSize <= 0 || blockSize > kLargestAllocation) return false;
  std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize));
  for (std::uint32_t i = 0; i < blocks; ++i) {
    const tmsize_t read = tiled ? TIFFReadEncodedTile(&tiff, i, block.data(), blockSize)
                                : TIFFReadEncodedStrip(&tiff, i, block.data(), blockSize);
    if (read < 0) return false;
  }
  return true;
}

}  // namespace

Integrity CheckTiffFile(const std::string& fileName) {
  int faults = 0;
  const std::unique_ptr<TIFFOpenOptions, OptionsCloser> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), CountFault, &faults);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
  const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(fileName.c_str(), "r", options.get()));
  if (!tiff) return Integrity::Unreadable;
  for (int image = 0; image < kLargestImageCount; ++image) {
    if (TooLarge(*tiff)) return Integrity::Unchecked;
    if (!DecodeImage(*tiff)) return Integrity::Damaged;
    if (!TIFFReadDirectory(tiff.get())) break;
  }
  return faults == 0 ? Integrity::Whole : Integrity::Damaged;
}

}  // namespace salvorin::recovery
