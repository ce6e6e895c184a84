// RAW files: the preview the camera put in the file, a JPEG or a bitmap of 8-bit colours, turned
// as the camera was held.
#include <memory>

#include "recovery/checks/RawFile.h"
#include "recovery/thumbnails/Thumbnail.h"

namespace salvorin::recovery {
namespace {

struct ProcessedCloser {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

std::optional<Thumbnail> FromBitmap(const libraw_processed_image_t& bitmap) {
  if (bitmap.colors != 3 || bitmap.bits != 8 ||
      bitmap.data_size != std::size_t{bitmap.width} * bitmap.height * 3)
    return std::nullopt;
  Thumbnail thumbnail;
  thumbnail.width = bitmap.width;
  thumbnail.height = bitmap.height;
  thumbnail.rgb.assign(bitmap.data, bitmap.data + bitmap.data_size);
  return thumbnail;
}

// LibRaw's flip: 3 upside down, 5 turned left, 6 turned right.
int QuarterTurns(int flip) {
  switch (flip) {
    case 3: return 2;
    case 5: return 3;
    case 6: return 1;
    default: return 0;
  }
}

}  // namespace

std::optional<Thumbnail> RawThumbnail(const std::string& fileName, int size) {
  RawFile file(fileName);
  if (file.Outcome() != RawFile::Opening::Opened) return std::nullopt;
  LibRaw& raw = file.Processor();
  if (raw.unpack_thumb() != LIBRAW_SUCCESS) return std::nullopt;
  int error = 0;
  const std::unique_ptr<libraw_processed_image_t, ProcessedCloser> preview(
      raw.dcraw_make_mem_thumb(&error));
  if (!preview) return std::nullopt;
  std::optional<Thumbnail> thumbnail;
  if (preview->type == LIBRAW_IMAGE_JPEG)
    thumbnail = JpegThumbnail({preview->data, preview->data_size}, size);
  else if (preview->type == LIBRAW_IMAGE_BITMAP)
    thumbnail = FromBitmap(*preview);
  if (thumbnail) thumbnail->quarterTurns = QuarterTurns(raw.imgdata.sizes.flip);
  return thumbnail;
}

}  // namespace salvorin::recovery
