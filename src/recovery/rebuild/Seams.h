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

// How much the seam of a join stands out, where MCU `mcu` (from the data's start) is the first
// that the next piece's bytes decode: its step across against the steps beside it, as a multiple
// of the same measure at the photo's own MCU-row boundaries above it. 0 where the seam is too
// faint to tell (the picture is smooth on both sides) or has no length.
double SeamRoughness(const GreyPicture& picture, std::int64_t mcu);

// Whether the picture goes on across such a join.
bool ContinuesAcross(const GreyPicture& picture, std::int64_t mcu);

}  // namespace salvorin::recovery::rebuild
