// The JPEG previews that RAW files carry, decoded as the check decodes JPEG photos.
#include <turbojpeg.h>

#include <memory>

#include "recovery/thumbnails/Thumbnail.h"

namespace salvorin::recovery {
namespace {

// As large a preview as any camera writes; a header claiming more is refused.
constexpr int kLargestSide = 1 << 14;

struct DecompressorCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// The smallest of the decoder's scales that keeps a side of `width` × `height` at `size` or more.
tjscalingfactor ScaleFor(int width, int height, int size) {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  tjscalingfactor best{1, 1};
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor f = factors[i];
    const bool keepsSize = TJSCALED(width, f) >= size || TJSCALED(height, f) >= size;
    if (keepsSize && f.num * best.denom < best.num * f.denom) best = f;
  }
  return best;
}

}  // namespace

std::optional<Thumbnail> JpegThumbnail(std::span<const std::uint8_t> jpeg, int size) {
  const std::unique_ptr<void, DecompressorCloser> decompressor(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (!decompressor || jpeg.empty() ||
      tjDecompressHeader3(decompressor.get(), jpeg.data(), jpeg.size(), &width, &height,
                          &subsampling, &colourspace) != 0 ||
      width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
    return std::nullopt;
  const tjscalingfactor scale = ScaleFor(width, height, size);
  Thumbnail thumbnail;
  thumbnail.width = TJSCALED(width, scale);
  thumbnail.height = TJSCALED(height, scale);
  thumbnail.rgb.resize(static_cast<std::size_t>(thumbnail.width) * thumbnail.height * 3);
  // A preview cut short still shows what arrived; one of thousands of scans is refused.
  if (tjDecompress2(decompressor.get(), jpeg.data(), jpeg.size(), thumbnail.rgb.data(),
                    thumbnail.width, 0, thumbnail.height, TJPF_RGB, TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(decompressor.get()) == TJERR_FATAL)
    return std::nullopt;
  return thumbnail;
}

}  // namespace salvorin::recovery
