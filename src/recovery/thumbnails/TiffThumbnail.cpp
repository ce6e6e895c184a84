// TIFF pictures: the first image, read as RGBA by libtiff and sampled down to a few times the
// size asked for.
#include <algorithm>
#include <vector>

#include "recovery/checks/TiffFile.h"
#include "recovery/thumbnails/Thumbnail.h"

namespace salvorin::recovery {
namespace {

// The whole picture is held as 32-bit pixels: a larger one gives no thumbnail.
constexpr std::uint64_t kLargestRasterPixels = std::uint64_t{1} << 26;

}  // namespace

std::optional<Thumbnail> TiffThumbnail(const std::string& fileName, int size) {
  const TiffFile file(fileName);
  TIFF* tiff = file.get();
  if (tiff == nullptr || file.PixelCount() == 0 || file.PixelCount() > kLargestRasterPixels)
    return std::nullopt;
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
    return std::nullopt;
  // Every step-th pixel of every step-th row: the viewer smooths what is left.
  const std::uint32_t step = std::max<std::uint32_t>(1, std::max(width, height) / (4 * std::max(size, 1)));
  Thumbnail thumbnail;
  thumbnail.width = static_cast<int>((width + step - 1) / step);
  thumbnail.height = static_cast<int>((height + step - 1) / step);
  thumbnail.rgb.reserve(std::size_t{3} * thumbnail.width * thumbnail.height);
  for (std::uint32_t y = 0; y < height; y += step) {
    for (std::uint32_t x = 0; x < width; x += step) {
      const std::uint32_t pixel = raster[std::size_t{y} * width + x];
      thumbnail.rgb.push_back(static_cast<std::uint8_t>(TIFFGetR(pixel)));
      thumbnail.rgb.push_back(static_cast<std::uint8_t>(TIFFGetG(pixel)));
      thumbnail.rgb.push_back(static_cast<std::uint8_t>(TIFFGetB(pixel)));
    }
  }
  return thumbnail;
}

}  // namespace salvorin::recovery
