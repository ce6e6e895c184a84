// The strict walk of a photo's coded data: it follows cjpeg's photos to their EOI in any pieces
// the bytes come, and stops within a few KB where the data goes wrong.
#include "recovery/rebuild/JpegWalk.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "MadePictures.h"

namespace salvorin::testing {
namespace {

using recovery::rebuild::JpegWalk;
using Verdict = JpegWalk::Verdict;
using Fault = JpegWalk::Fault;

JpegWalk Walk(const std::string& bytes, std::size_t step) {
  JpegWalk walk;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size() && walk.State() == Verdict::Going; at += step)
    walk.Feed({data + at, std::min(step, bytes.size() - at)});
  return walk;
}

TEST(JpegWalk, FollowsEveryCameraCodingToTheEoiWhateverThePieces) {
  SKIP_WITHOUT_MAKERS();
  TempDir dir;
  for (const std::string options : {"-quality 90", "-sample 1x1", "-restart 1", "-restart 3B",
                                    "-grayscale", "-optimize", "-sample 2x2,1x1,1x1 -restart 2"}) {
    const std::string photo = Photo(dir, 3, 200, 136, options) + "trailing bytes";
    for (const std::size_t step : {photo.size(), std::size_t{512}, std::size_t{7}, std::size_t{1}}) {
      const JpegWalk walk = Walk(photo, step);
      ASSERT_EQ(walk.State(), Verdict::Ended) << options << " step " << step;
      EXPECT_EQ(walk.StoppedAt(), static_cast<std::int64_t>(photo.size() - 14)) << options;
      EXPECT_EQ(walk.McusDone(), walk.McuCount());
    }
  }
}

TEST(JpegWalk, ProgressivePhotosAreLeftToOthers) {
  SKIP_WITHOUT_MAKERS();
  TempDir dir;
  EXPECT_EQ(Walk(Photo(dir, 3, 64, 48, "-progressive"), 512).State(), Verdict::Unsupported);
}

TEST(JpegWalk, StopsSoonAfterThePhotosOwnDataEnds) {
  SKIP_WITHOUT_MAKERS();
  TempDir dir;
  const std::string photo = Photo(dir, 1, 400, 300);
  const std::string other = Photo(dir, 2, 400, 300);
  std::mt19937 random(5);
  std::string noise(60000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string text;
  while (text.size() < 60000) text += "The minutes of the meeting, as agreed by all present. ";
  const std::size_t cut = 20000;
  const struct {
    const char* gap;
    std::string bytes;
    std::size_t within;
  } cases[] = {
      {"text", text, 4096},
      {"random data", noise, 4096},
      {"another photo's data", other.substr(30000), other.size()},  // caught at its EOI at worst
      {"a restart marker out of turn", std::string("\xFF\xD3", 2) + noise, 16},
  };
  for (const auto& c : cases) {
    const JpegWalk walk = Walk(photo.substr(0, cut) + c.bytes, 512);
    ASSERT_EQ(walk.State(), Verdict::Broken) << c.gap;
    EXPECT_GE(walk.StoppedAt(), static_cast<std::int64_t>(cut) - 1024) << c.gap;
    EXPECT_LE(walk.StoppedAt(), static_cast<std::int64_t>(cut + c.within)) << c.gap;
  }
}

// A sector of text, or of zeros (an erased card's) where the picture is not flat, is never a
// photo's coded data: the walk stops within it, however far a decoder would go through it.
TEST(JpegWalk, StopsAtASectorOfTextOrZeros) {
  SKIP_WITHOUT_MAKERS();
  TempDir dir;
  const std::string photo = Photo(dir, 1, 400, 300);
  std::string text;
  while (text.size() < 1024) text += "Dear all, the figures for the quarter are attached. ";
  const std::size_t cut = 20480;
  for (const std::string& gap : {text.substr(0, 1024), std::string(13312, '\0')}) {
    for (const std::size_t step : {std::size_t{512}, std::size_t{4096}, std::size_t{333}}) {
      const JpegWalk walk = Walk(photo.substr(0, cut) + gap + photo.substr(cut), step);
      ASSERT_EQ(walk.State(), Verdict::Broken) << gap.size() << " step " << step;
      EXPECT_GE(walk.StoppedAt(), static_cast<std::int64_t>(cut));
      EXPECT_LT(walk.StoppedAt(), static_cast<std::int64_t>(cut + 512));
    }
  }
}

// A black frame coded with tables made for it is zero bits from end to end: its own.
TEST(JpegWalk, ZerosOfAFlatPictureAreItsOwn) {
  SKIP_WITHOUT_MAKERS();
  TempDir dir;
  WriteAll(dir / "black.pgm", "P5\n640 480\n255\n" + std::string(640 * 480, '\0'));
  ASSERT_EQ(RunMaker(dir, "cjpeg -optimize -outfile " + (dir / "black.jpg") + " " +
                              (dir / "black.pgm")),
            std::nullopt);
  const std::string photo = ReadAll(dir / "black.jpg");
  ASSERT_NE(photo.find(std::string(1024, '\0')), std::string::npos) << "not zero bits";
  EXPECT_EQ(Walk(photo, 512).State(), Verdict::Ended);
}

TEST(JpegWalk, CopyGoesOnFromWhereItWasTaken) {
  SKIP_WITHOUT_MAKERS();
  TempDir dir;
  const std::string photo = Photo(dir, 4, 160, 120);
  const auto* data = reinterpret_cast<const std::uint8_t*>(photo.data());
  JpegWalk walk;
  walk.Feed({data, 4096});
  JpegWalk copy = walk;
  walk.Feed({data + 4096, 100});  // the original goes astray
  copy.Feed({data + 4096, photo.size() - 4096});
  EXPECT_EQ(copy.State(), Verdict::Ended);
  EXPECT_EQ(walk.State(), Verdict::Going);
}

TEST(JpegWalk, HeadersThatCannotBeRightBreakTheWalk) {
  for (const std::string& bytes : {std::string("\xFF\xD9", 2), std::string("\xFF\xD8\xFF\xDA\x00\x02", 6),
                                  std::string("\xFF\xD8\xFF\xC4\x00\x13\x00\xFF\xFF", 9)}) {
    const JpegWalk walk = Walk(bytes + std::string(64, '\0'), 512);
    EXPECT_EQ(walk.State(), Verdict::Broken);
    EXPECT_EQ(walk.Why(), Fault::Header);
  }
}

}  // namespace
}  // namespace salvorin::testing
