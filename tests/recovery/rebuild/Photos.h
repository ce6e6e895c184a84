// Photos made by cjpeg for the rebuild's tests: noise over a gradient that differs from photo to
// photo, so that the coded data is long and a join to the wrong photo shows in the DC values.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "MadeFiles.h"
#include "TempDir.h"

namespace salvorin::testing {

inline std::string Photo(const TempDir& dir, int seed, int width, int height,
                         const std::string& options = "-quality 90") {
  std::mt19937 random(static_cast<unsigned>(seed));
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int slope = (seed * 7 + c * 3) % 5 + 1;
        const int base = c == 0 ? x * slope / 4 : c == 1 ? y * slope / 3 : (x + y) * slope / 6;
        ppm += static_cast<char>((base + seed * 40 + static_cast<int>(random() % 60)) % 256);
      }
  const std::string name = "photo" + std::to_string(seed);
  WriteAll(dir / (name + ".ppm"), ppm);
  const std::string command = "cjpeg " + options + " -outfile " + (dir / (name + ".jpg")) + " " +
                              (dir / (name + ".ppm"));
  EXPECT_EQ(RunMaker(dir, command), std::nullopt);
  return ReadAll(dir / (name + ".jpg"));
}

}  // namespace salvorin::testing
