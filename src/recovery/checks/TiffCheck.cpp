// TIFF pictures of no camera: every strip or tile of every image decoded.
#include <vector>

#include "recovery/checks/KindChecks.h"
#include "recovery/checks/TiffFile.h"

namespace salvorin::recovery {
namespace {

// A scanner's multi-page document has tens of pages; the directories of a hostile one may loop.
constexpr int kLargestImageCount = 256;

// Decodes every strip or tile of the current image; false when one fails.
bool DecodeImage(TIFF& tiff) {
  const bool tiled = TIFFIsTiled(&tiff) != 0;
  const tmsize_t blockSize = tiled ? TIFFTileSize(&tiff) : TIFFStripSize(&tiff);
  const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(&tiff) : TIFFNumberOfStrips(&tiff);
  if (blockSize <= 0 || blockSize > kLargestTiffAllocation) return false;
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
  const TiffFile file(fileName);
  TIFF* tiff = file.get();
  if (tiff == nullptr) return Integrity::Unreadable;
  for (int image = 0; image < kLargestImageCount; ++image) {
    if (file.PixelCount() > kLargestTiffPixelCount) return Integrity::Unchecked;
    if (!DecodeImage(*tiff)) return Integrity::Damaged;
    if (!TIFFReadDirectory(tiff)) break;
  }
  return file.Faults() == 0 ? Integrity::Whole : Integrity::Damaged;
}

}  // namespace salvorin::recovery
