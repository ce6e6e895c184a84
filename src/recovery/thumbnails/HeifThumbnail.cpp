// HEIF pictures: the primary image's own thumbnail where the file has one, else the primary image.
#include <algorithm>

#include "recovery/checks/HeifFile.h"
#include "recovery/thumbnails/Thumbnail.h"

namespace salvorin::recovery {
namespace {

// The primary image's first thumbnail at least `size` pixels wide or tall; null when none is.
HeifHandle StoredThumbnail(heif_image_handle& primary, int size) {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_thumbnail_IDs(&primary, &id, 1) != 1) return {};
  heif_image_handle* handle = nullptr;
  if (heif_image_handle_get_thumbnail(&primary, id, &handle).code != heif_error_Ok) return {};
  HeifHandle thumbnail(handle);
  if (heif_image_handle_get_width(handle) < size && heif_image_handle_get_height(handle) < size)
    return {};
  return thumbnail;
}

// A picture of many times `size` is scaled down to a few times it, so that no copy of the decoded
// primary image is kept (the viewer smooths it further).
HeifImage Smaller(HeifImage image, int size) {
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  const int most = 4 * size;
  if (width <= most && height <= most) return image;
  const double scale = static_cast<double>(most) / std::max(width, height);
  heif_image* scaled = nullptr;
  if (heif_image_scale_image(image.get(), &scaled, std::max(1, static_cast<int>(width * scale)),
                             std::max(1, static_cast<int>(height * scale)), nullptr)
          .code != heif_error_Ok)
    return {};
  return HeifImage(scaled);
}

std::optional<Thumbnail> Decoded(heif_image_handle& handle, int size) {
  const HeifOptions options(heif_decoding_options_alloc());
  heif_image* decoding = nullptr;
  const heif_error error = heif_decode_image(&handle, &decoding, heif_colorspace_RGB,
                                            heif_chroma_interleaved_RGB, options.get());
  HeifImage decoded(decoding);
  if (error.code != heif_error_Ok || !decoded) return std::nullopt;
  decoded = Smaller(std::move(decoded), size);
  if (!decoded) return std::nullopt;
  heif_image* image = decoded.get();
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  Thumbnail thumbnail;
  thumbnail.width = heif_image_get_width(image, heif_channel_interleaved);
  thumbnail.height = heif_image_get_height(image, heif_channel_interleaved);
  if (plane == nullptr || thumbnail.width <= 0 || thumbnail.height <= 0) return std::nullopt;
  const auto row = static_cast<std::size_t>(thumbnail.width) * 3;
  thumbnail.rgb.resize(row * static_cast<std::size_t>(thumbnail.height));
  for (int y = 0; y < thumbnail.height; ++y)
    std::copy_n(plane + static_cast<std::ptrdiff_t>(y) * stride, row,
                thumbnail.rgb.begin() + static_cast<std::ptrdiff_t>(row * y));
  return thumbnail;
}

}  // namespace

std::optional<Thumbnail> HeifThumbnail(const std::string& fileName, int size) {
  HeifFile file(fileName);
  if (file.Outcome() != HeifFile::Opening::Opened) return std::nullopt;
  const HeifHandle primary = PrimaryImage(file.Context());
  if (!primary) return std::nullopt;
  const HeifHandle stored = StoredThumbnail(*primary, size);
  return Decoded(stored ? *stored : *primary, size);
}

}  // namespace salvorin::recovery
