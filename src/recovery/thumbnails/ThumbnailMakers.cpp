/*
 * Picks the function that makes a thumbnail for a decoder or a kind's name. ThumbnailOfKind looks
 * the kind up and passes its decoder on to ThumbnailOfDecoder.
 */
#include "recovery/kinds/KindTable.h"
#include "recovery/thumbnails/Thumbnail.h"

namespace salvorin::recovery {

// Each library's makers are reached only where the build has it (see CMakeLists.txt).
ThumbnailMaker ThumbnailOfDecoder(Decoder decoder) {
  switch (decoder) {
#ifdef SALVORIN_CHECK_HEIF
    case Decoder::Heif: return HeifThumbnail;
#endif
#ifdef SALVORIN_CHECK_RAW
    case Decoder::Raw: return RawThumbnail;
#endif
#ifdef SALVORIN_CHECK_TIFF
    case Decoder::Tiff: return TiffThumbnail;
#endif
#ifdef SALVORIN_CHECK_CLIP
    case Decoder::QuickTimeClip:
      // A maker takes only a name and a size, so each lambda fixes the container format
      // ClipThumbnail also needs.
      return [](const std::string& name, int size) { return ClipThumbnail(name, "mov", size); };
    case Decoder::TransportClip:
      return [](const std::string& name, int size) { return ClipThumbnail(name, "mpegts", size); };
    case Decoder::AviClip:
      return [](const std::string& name, int size) { return ClipThumbnail(name, "avi", size); };
#endif
    // Decoders whose case is not built in also end here, so callers must test for nullptr.
    default: return nullptr;
  }
}

ThumbnailMaker ThumbnailOfKind(std::string_view kind) {
  const Kind* known = FindKind(kind);
  return known ? ThumbnailOfDecoder(known->DecodedBy()) : nullptr;
}

}  // namespace salvorin::recovery
