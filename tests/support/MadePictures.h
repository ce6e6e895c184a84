// Pictures made by cjpeg and convert for the tests of the photos' ends, checks and rebuild.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "MadeFiles.h"
#include "Noise.h"
#include "TempDir.h"

namespace salvorin::testing {

// Noise coded by cjpeg: the coded data is long and holds many stuffed 0xFF bytes.
inline std::string NoisyJpeg(const TempDir& dir, const std::string& name, int width, int height,
                             unsigned seed, const std::string& options = "") {
  const std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) +
                          "\n255\n" + Noise(static_cast<std::size_t>(width) * height * 3, seed);
  WriteAll(dir / (name + ".ppm"), ppm);
  EXPECT_EQ(RunMaker(dir, "cjpeg " + options + " -outfile " + (dir / (name + ".jpg")) + " " +
                              (dir / (name + ".ppm"))),
            std::nullopt);
  return ReadAll(dir / (name + ".jpg"));
}

// Noise over a gradient that differs from photo to photo, so that the coded data is long and a
// join to the wrong photo shows in the DC values.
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

// A picture that looks like a photograph, smooth with detail at every scale, of `size` ("WxH"),
// coded by `encoder`: a cjpeg command line, or convert's options for the JPEG.
inline std::string PlasmaJpeg(const TempDir& dir, int seed, const std::string& size,
                              const std::string& encoder) {
  const std::string name = dir / ("plasma" + std::to_string(seed));
  const std::string picture = "convert -size " + size + " -seed " + std::to_string(seed) +
                              " plasma:fractal -blur 0x1 ";
  const std::string command = encoder.starts_with("cjpeg")
                                  ? picture + name + ".ppm && " + encoder + " -outfile " + name +
                                        ".jpg " + name + ".ppm"
                                  : picture + encoder + " " + name + ".jpg";
  EXPECT_EQ(RunMaker(dir, command), std::nullopt) << command;
  return ReadAll(name + ".jpg");
}

}  // namespace salvorin::testing
