#include "recovery/rebuild/Seams.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace salvorin::recovery::rebuild {
namespace {

// A seam this many times rougher than the photo's own MCU-row boundaries is not the picture's.
constexpr double kRough = 2.0;
// A seam whose mean step across is below this many grey levels shows nothing to tell by: the
// picture is smooth there on both sides.
constexpr double kFaint = 3.0;
// What a photo's own boundaries are taken to be where none lies above the join, and at least.
constexpr double kUnknownOwn = 1.0;
constexpr double kSmoothestOwn = 0.05;

// The steps across one boundary between pixel rows, and beside it, within each side.
struct Steps {
  double across = 0;
  double beside = 0;
  std::int64_t count = 0;

  double MeanAcross() const { return count > 0 ? across / static_cast<double>(count) : 0; }
  // One grey level added to the steps beside keeps a flat picture from dividing by nothing.
  double Roughness() const {
    if (count == 0) return 0;
    return MeanAcross() / (beside / static_cast<double>(count) + 1.0);
  }
};

// Adds the boundary above pixel row `y`, over the columns [from, to).
void AddBoundary(const GreyPicture& p, int y, int from, int to, Steps& steps) {
  if (y < 1 || y >= p.height || from >= to) return;
  const auto row = [&p](int at) {
    return p.pixels.data() + static_cast<std::size_t>(std::clamp(at, 0, p.height - 1)) *
                                 static_cast<std::size_t>(p.width);
  };
  const std::uint8_t* above2 = row(y - 2);
  const std::uint8_t* above = row(y - 1);
  const std::uint8_t* below = row(y);
  const std::uint8_t* below2 = row(y + 1);
  for (int x = from; x < to; ++x) {
    steps.across += std::abs(below[x] - above[x]);
    steps.beside += (std::abs(above[x] - above2[x]) + std::abs(below2[x] - below[x])) / 2.0;
  }
  steps.count += to - from;
}

// The median roughness of the photo's MCU-row boundaries above pixel row `top`, across the whole
// width; those below a join may be another picture's, or not decoded at all.
double OwnRoughness(const GreyPicture& p, int top) {
  std::vector<double> boundaries;
  for (int y = p.mcuHeight; y < std::min(top, p.height); y += p.mcuHeight) {
    Steps steps;
    AddBoundary(p, y, 0, p.width, steps);
    boundaries.push_back(steps.Roughness());
  }
  if (boundaries.empty()) return kUnknownOwn;
  const auto middle = boundaries.begin() + static_cast<std::ptrdiff_t>(boundaries.size() / 2);
  std::nth_element(boundaries.begin(), middle, boundaries.end());
  return *middle;
}

// The boundary the join makes: above the MCU row it falls in, from its column on, and below that
// row before it.
Steps SeamAt(const GreyPicture& p, std::int64_t mcu) {
  const std::int64_t perRow = (p.width + p.mcuWidth - 1) / p.mcuWidth;
  const auto row = static_cast<int>(mcu / perRow);
  const int x = static_cast<int>(mcu % perRow) * p.mcuWidth;
  Steps steps;
  AddBoundary(p, row * p.mcuHeight, x, p.width, steps);
  AddBoundary(p, (row + 1) * p.mcuHeight, 0, std::min(x, p.width), steps);
  return steps;
}

}  // namespace

double SeamRoughness(const GreyPicture& picture, std::int64_t mcu) {
  const Steps seam = SeamAt(picture, mcu);
  if (seam.count == 0 || seam.MeanAcross() < kFaint) return 0;
  const std::int64_t perRow = (picture.width + picture.mcuWidth - 1) / picture.mcuWidth;
  const auto rowTop = static_cast<int>(mcu / perRow) * picture.mcuHeight;
  return seam.Roughness() / std::max(OwnRoughness(picture, rowTop), kSmoothestOwn);
}

bool ContinuesAcross(const GreyPicture& picture, std::int64_t mcu) {
  return SeamRoughness(picture, mcu) <= kRough;
}

}  // namespace salvorin::recovery::rebuild
