// The JPEG kind's end finder: a photo ends at its EOI, or after the images and the clip that its
// MP index and its XMP list after the primary image. The pictures are cjpeg's, the clip ffmpeg's,
// put together by tests/fixtures/multi_image_jpeg.py.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KindTesting.h"
#include "MadePictures.h"
#include "TempDir.h"
#include "recovery/kinds/Families.h"

namespace salvorin::testing {
namespace {

using recovery::kinds::kind_tests::Bytes;
using recovery::kinds::kind_tests::MadeFilesTest;
using recovery::kinds::kind_tests::Outcome;
using recovery::kinds::kind_tests::Verdict;
namespace kind_tests = recovery::kinds::kind_tests;

std::string Fixtures() { return std::getenv("SALVORIN_FIXTURES"); }

const recovery::Kind& Jpeg() { return *recovery::kinds::JpegKinds().front(); }

Bytes AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

// Where the finder ends `bytes`, the same however they are split and however few bytes are at
// hand after a piece, and in sectors with nothing at hand after them.
Outcome EndInEverySplit(const std::string& bytes, std::int64_t roomOnSource) {
  const Outcome whole = kind_tests::FeedEveryWay(Jpeg(), AsBytes(bytes), roomOnSource);
  for (const std::size_t piece : {512, 1, 7, 1000})
    EXPECT_EQ(kind_tests::FeedInPieces(Jpeg(), AsBytes(bytes), piece, roomOnSource, false), whole)
        << "pieces of " << piece << " with nothing at hand after them";
  return whole;
}

// Whether the finder, fed `bytes` in sectors, knows the file goes on once `past` bytes are fed.
bool KnowsEndPast(const std::string& bytes, std::size_t past) {
  const auto finder = Jpeg().MakeEndFinder(-1);
  const Bytes fed = AsBytes(bytes.substr(0, past));
  for (std::size_t at = 0; at < fed.size(); at += 512)
    finder->Feed(std::span(fed).subspan(at, std::min<std::size_t>(512, fed.size() - at)), {});
  return finder->KnowsEnd();
}

class JpegEnd : public MadeFilesTest {
 protected:
  static void SetUpTestSuite() {
    if (!MakersAtHand()) return;
    dir_ = std::make_unique<TempDir>();
    primary_ = NoisyJpeg(*dir_, "primary", 96, 64, 96);
    second_ = NoisyJpeg(*dir_, "second", 48, 32, 48);
    RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=48x32:rate=10:duration=0.5"
               " -c:v mpeg4 -bitexact -fflags +bitexact " + Path("clip.mp4"));
    clip_ = ReadAll(Path("clip.mp4"));
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::string Path(const std::string& name) { return (*dir_) / name; }
  static void RunCommand(const std::string& command) {
    ASSERT_EQ(RunMaker(*dir_, command), std::nullopt);
  }

  // The generator's `form` with `options`, made of the primary and the second picture (mpf) or
  // the clip (motion, micro-video).
  static std::string Made(const std::string& form, const std::string& options = "") {
    const std::string what = form == "mpf" ? Path("second.jpg") : Path("clip.mp4");
    RunCommand(Fixtures() + "/multi_image_jpeg.py " + form + " " + Path("primary.jpg") + " " +
               what + " " + Path("made.jpg") + " " + options);
    return ReadAll(Path("made.jpg"));
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::string primary_, second_, clip_;
};

TEST_F(JpegEnd, PlainPhotoEndsAtItsEoi) {
  const std::string bytes = primary_ + std::string("\xFF\xD8\xFF\xE0", 4) + Noise(3000, 1);

  EXPECT_EQ(EndInEverySplit(bytes, -1), (Outcome{Verdict::Ended, primary_.size()}));
  EXPECT_FALSE(KnowsEndPast(bytes, primary_.size() - 1));
}

TEST_F(JpegEnd, PhotoWithPartsAfterItsPrimaryEndsAfterTheLast) {
  const struct {
    const char* name;
    std::string file;
    std::size_t parts;  // the bytes after the primary image
  } cases[] = {
      {"MP index, big-endian", Made("mpf"), second_.size()},
      {"MP index, little-endian", Made("mpf", "--byte-order II"), second_.size()},
      {"motion photo", Made("motion"), clip_.size()},
      {"motion photo with a gain map and padding",
       Made("motion", "--gain-map " + Path("second.jpg") + " --padding 3"),
       3 + second_.size() + clip_.size()},
      {"micro video", Made("micro-video"), clip_.size()},
      {"micro video after a gain map", Made("micro-video", "--gain-map " + Path("second.jpg")),
       second_.size() + clip_.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.file + Noise(5000, 2);
    const auto fileSize = static_cast<std::int64_t>(c.file.size());

    EXPECT_EQ(EndInEverySplit(bytes, -1), (Outcome{Verdict::Ended, c.file.size()}));
    EXPECT_EQ(EndInEverySplit(c.file, fileSize), (Outcome{Verdict::Ended, c.file.size()}));
    EXPECT_TRUE(KnowsEndPast(bytes, c.file.size() - c.parts + 1));
  }
}

// Nothing after the primary can be had: it ends at its EOI, as a photo without parts does.
TEST_F(JpegEnd, ListingThatCannotBeRightEndsAtThePrimaryEoi) {
  const struct {
    const char* name;
    std::string file;
    std::size_t parts;
  } cases[] = {
      {"image past the source", Made("mpf", "--offset 4000000000"), second_.size()},
      {"image inside the primary", Made("mpf", "--offset 16"), second_.size()},
      {"image size overflowing", Made("mpf", "--size 4294967295"), second_.size()},
      {"image size 0", Made("mpf", "--size 0"), second_.size()},
      {"60000 images", Made("mpf", "--images 60000"), second_.size()},
      {"60000 IFD fields", Made("mpf", "--fields 60000"), second_.size()},
      {"clip length with letters", Made("motion", "--length 19x9"), clip_.size()},
      {"negative clip length", Made("motion", "--length -" + std::to_string(clip_.size())),
       clip_.size()},
      {"empty clip length", Made("motion", "--length ''"), clip_.size()},
      {"clip length with a blank", Made("motion", "--length ' 9'"), clip_.size()},
      {"clip length over 64 bits", Made("motion", "--length 18446744073709551616"),
       clip_.size()},
      {"clip past the largest file", Made("motion", "--length 18446744073709551615"),
       clip_.size()},
      {"clip past the source", Made("motion", "--length 1000000000000"), clip_.size()},
      {"micro video offset not a number", Made("micro-video", "--offset 0x10"), clip_.size()},
      {"micro video past the source", Made("micro-video", "--offset 99999999"), clip_.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.file + Noise(5000, 3);
    const std::size_t primaryEnd = c.file.size() - c.parts;

    EXPECT_EQ(EndInEverySplit(bytes, static_cast<std::int64_t>(bytes.size())),
              (Outcome{Verdict::Ended, primaryEnd}));
  }
}

// Metadata kept by an editor that dropped the parts: a part that does not begin as it should
// ends the file after the parts before it.
TEST_F(JpegEnd, PartThatIsNotThereEndsTheFileBeforeIt) {
  const std::string mpf = Made("mpf");
  const std::string motion = Made("motion");
  const std::string both = Made("motion", "--gain-map " + Path("second.jpg"));
  const struct {
    const char* name;
    std::string kept;  // the bytes up to the missing part
    std::size_t end;
  } cases[] = {
      {"image", mpf.substr(0, mpf.size() - second_.size()), mpf.size() - second_.size()},
      {"clip", motion.substr(0, motion.size() - clip_.size()), motion.size() - clip_.size()},
      {"clip after a gain map", both.substr(0, both.size() - clip_.size()),
       both.size() - clip_.size()},
      {"gain map before a clip",
       both.substr(0, both.size() - clip_.size() - second_.size()) +
           std::string(second_.size(), 'g') + clip_,
       both.size() - clip_.size() - second_.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EndInEverySplit(c.kept + std::string(20000, 'x'), -1),
              (Outcome{Verdict::Ended, c.end}));
  }
}

// Any byte of the MP index spoiled: the photo still ends, at its EOI or after a part.
TEST_F(JpegEnd, SpoiledIndexStillEndsThePhoto) {
  const std::string file = Made("mpf");
  const std::size_t index = file.find(std::string("MPF\0", 4));
  ASSERT_NE(index, std::string::npos);
  const std::size_t segmentEnd =
      index - 2 + (static_cast<std::uint8_t>(file[index - 2]) << 8) +
      static_cast<std::uint8_t>(file[index - 1]);
  const std::size_t primaryEnd = file.size() - second_.size();
  for (std::size_t at = index; at < segmentEnd; ++at)
    for (char spoiled : {'\x00', '\x01', '\xFF'}) {
      std::string bytes = file + Noise(5000, 4);
      bytes[at] = spoiled;
      const Outcome outcome = kind_tests::FeedInPieces(
          Jpeg(), AsBytes(bytes), 512, static_cast<std::int64_t>(bytes.size()), false);
      EXPECT_EQ(outcome.verdict, Verdict::Ended) << at;
      EXPECT_GE(outcome.at, primaryEnd) << at;
    }
}

}  // namespace
}  // namespace salvorin::testing
