// Small pictures of rescued files whose kinds need a library of their own to be seen: HEIF
// pictures, RAW files, clips. Each is made within the bounds of that kind's check, so a hostile
// file gives no picture rather than a hang. A kind whose library this build lacks has none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/kinds/Kind.h"

namespace salvorin::recovery {

struct Thumbnail {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 8-bit red, green, blue of each pixel, row after row
  // Clockwise quarter turns that show it upright.
  int quarterTurns = 0;
  // A clip's length in whole seconds, when it is a clip and its container tells.
  std::optional<std::int64_t> clipSeconds;
};

// A picture of the file `fileName` at least `size` pixels wide or tall where the file holds one
// that large (its viewer scales it down to fit); nothing when the file makes none.
using ThumbnailMaker = std::optional<Thumbnail> (*)(const std::string& fileName, int size);

// The maker for files that `decoder` reads, or for the kind named `kind` ("heic", "nef", "mp4");
// null when this build has none. JPEG, PNG and GIF pictures are left to the window's own readers.
ThumbnailMaker ThumbnailOfDecoder(Decoder decoder);
ThumbnailMaker ThumbnailOfKind(std::string_view kind);

// The makers, one for each library.
std::optional<Thumbnail> HeifThumbnail(const std::string& fileName, int size);  // libheif
std::optional<Thumbnail> RawThumbnail(const std::string& fileName, int size);   // LibRaw
std::optional<Thumbnail> TiffThumbnail(const std::string& fileName, int size);  // libtiff
// FFmpeg: the first key frame, the file read by the demuxer of that name ("mov").
std::optional<Thumbnail> ClipThumbnail(const std::string& fileName, const char* container,
                                       int size);

// A JPEG decoded at the smallest scale that keeps it `size` pixels wide or tall (libjpeg-turbo);
// nothing when it does not decode.
std::optional<Thumbnail> JpegThumbnail(std::span<const std::uint8_t> jpeg, int size);

}  // namespace salvorin::recovery
