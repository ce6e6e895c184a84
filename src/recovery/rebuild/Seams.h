// Whether a photo's picture goes on smoothly across the places where its pieces were joined. A
// join to the wrong bytes (zeros, text, another photo's data) shows as a seam: the pixel rows
// on both sides of the join differ far more than rows do across the photo's other MCU rows.
#pragma once

#include <cstdint>
#include <span>

namespace salvorin::recovery::rebuild {

// A decoded picture, one byte of luminance a pixel, row after row.
struct GreyPicture {
  std::span<const std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  int mcuWidth = 8;   // pixels of an MCU, as the photo's sampling makes it
  int mcuHeight = 8;
};

// Whether the picture goes on across a join where MCU `mcu` (from the data's start) is the
// first that the next piece's bytes decode.
bool ContinuesAcross(const GreyPicture& picture, std::int64_t mcu);

}  // namespace salvorin::recovery::rebuild
