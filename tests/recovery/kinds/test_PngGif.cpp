/*
 * Checks how the PNG and GIF kinds recognise a file from its first sector and where their end
 * finders stop. The suite's setup gathers sample files and freshly made ones into two shared
 * lists, and the fixture's tests take their bytes from there. A test looks up a kind by name, then
 * hands it a head to identify or feeds a file, whole, cut, padded or altered, to its end finder
 * and compares the verdict and the position. The last test needs no made files and overlays short
 * headers on random bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "KindTesting.h"
#include "TempDir.h"
#include "recovery/kinds/Families.h"

namespace salvorin::recovery::kinds {
namespace {

using namespace kind_tests;

// Throws when the family has no kind of that name, so a renamed kind fails its tests with a
// message.
const Kind& KindNamed(std::string_view name) {
  for (const Kind* kind : PngGifKinds())
    if (kind->Name() == name) return *kind;
  throw std::invalid_argument("no kind " + std::string(name));
}

// SALVORIN_FIXTURES must be set, since the path is built straight from what getenv returns.
Bytes Sample(const std::string& name) {
  return Read(std::filesystem::path(std::getenv("SALVORIN_FIXTURES")) / "samples" / name);
}

// Identify gets the sector as a bare pointer, so a short file is filled up with zeros to 512
// bytes. A file of 300 bytes gives 300 bytes, 212 zeros and nothing following.
std::string_view IdentifyHead(const Kind& kind, const Bytes& bytes) {
  Bytes sector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min<std::size_t>(bytes.size(), 512)));
  sector.resize(512);
  const std::span<const std::uint8_t> following(bytes);
  return kind.Identify(sector.data(), following.subspan(std::min<std::size_t>(bytes.size(), 512)));
}

class PngGifFiles : public MadeFilesTest {
 protected:
  static void SetUpTestSuite() {
    if (!MakersAtHand()) return;
    testing::TempDir dir;
    const std::string convert = "convert -size 64x48";
    const std::string oneFrame = "ffmpeg -nostdin -y -f lavfi -i testsrc=size=64x48 -frames:v 1";
    // The order matters: one test takes the front picture for its chunk offsets and another takes
    // index 2, the noise picture, for its size. The fixed seed asks for the same noise in each
    // run.
    pngs_ = {Sample("PNG.png"), Made(dir, "gradient.png", convert + " gradient:red-blue"),
             Made(dir, "noise.png", convert + " -seed 1 xc: +noise Random"),
             Made(dir, "frame.png", oneFrame)};
    gifs_ = {
        Sample("GIF.gif"),
        Made(dir, "two.gif", convert + " xc:red gradient:green-yellow -loop 0 -delay 10"),
        Made(dir, "noise.gif", convert + " -seed 2 xc: +noise Random"),
        Made(dir, "clip.gif", "ffmpeg -nostdin -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1")};
  }
  static inline std::vector<Bytes> pngs_;
  static inline std::vector<Bytes> gifs_;
};

TEST_F(PngGifFiles, EachKindKnowsItsOwnFilesOnly) {
  const Kind& png = KindNamed("png");
  const Kind& gif = KindNamed("gif");
  for (const Bytes& file : pngs_) {
    EXPECT_EQ(IdentifyHead(png, file), ".png");
    EXPECT_EQ(IdentifyHead(gif, file), "");
  }
  for (const Bytes& file : gifs_) {
    EXPECT_EQ(IdentifyHead(gif, file), ".gif");
    EXPECT_EQ(IdentifyHead(png, file), "");
  }
}

TEST_F(PngGifFiles, EndsRightAfterIendOrTheTrailer) {
  for (const auto* files : {&pngs_, &gifs_}) {
    for (std::size_t i = 0; i < files->size(); ++i) {
      const Bytes& file = (*files)[i];
      const Kind& kind = KindNamed(files == &pngs_ ? "png" : "gif");
      EXPECT_EQ(FeedEveryWay(kind, Padded(file, static_cast<unsigned>(i))),
                (Outcome{Verdict::Ended, file.size()}))
          << kind.Name() << " file " << i;
      // With the room exactly as long as the file, a finder that needed a byte after the end would
      // fail here.
      EXPECT_EQ(FeedInPieces(kind, file, 512, static_cast<std::int64_t>(file.size())).verdict,
                Verdict::Ended);
    }
  }
}

TEST_F(PngGifFiles, APngCutShortOrCorruptedIsBroken) {
  const Kind& png = KindNamed("png");
  for (std::size_t i = 0; i < pngs_.size(); ++i) {
    const Bytes& file = pngs_[i];
    const Bytes cut = Padded(Bytes(file.begin(), file.begin() + 100), 7);
    EXPECT_EQ(FeedEveryWay(png, cut).verdict, Verdict::Broken) << "cut file " << i;

    Bytes corrupted = Padded(file, 8);
    // IEND fills the last 12 bytes and the CRC of the chunk before it the 4 before those, so the
    // byte 20 from the end is that chunk's data and one flipped bit spoils its CRC.
    corrupted[file.size() - 20] ^= 0x01;
    EXPECT_EQ(FeedEveryWay(png, corrupted).verdict, Verdict::Broken) << "corrupted file " << i;

    EXPECT_EQ(FeedInPieces(png, file, 512, static_cast<std::int64_t>(file.size()) - 1).verdict,
              Verdict::Broken)
        << "file " << i << " on a source one byte too short";
  }
}

TEST_F(PngGifFiles, APngWithAnImpossibleChunkIsBroken) {
  const Kind& png = KindNamed("png");
  const Bytes& file = pngs_.front();
  // The signature takes 8 bytes, IHDR's length, type and CRC 12 and its data 13, so the second
  // chunk begins at 33 and its type at 37.
  const std::size_t secondChunk = 8 + 12 + 13;
  struct Case {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
  };
  // 0x7FFFFFFF is the largest length PNG allows, so only the room on the source rules it out.
  // Offset 12 is the first chunk's type, after the signature and a four-byte length.
  const Case cases[] = {
      {"a length past 2^31 - 1", secondChunk, {0x80, 0x00, 0x00, 0x00}},
      {"a length past the source", secondChunk, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"a type that is not letters", secondChunk + 4, {'b', 'K', '1', 'D'}},
      {"no IHDR first", 12, {'I', 'H', 'D', 'X'}},
  };
  for (const Case& c : cases) {
    Bytes changed = Padded(file, 9);
    std::copy(c.bytes.begin(), c.bytes.end(), changed.begin() + static_cast<std::ptrdiff_t>(c.at));
    EXPECT_EQ(FeedInPieces(png, changed, 512, static_cast<std::int64_t>(changed.size())).verdict,
              Verdict::Broken)
        << c.what;
  }
}

TEST_F(PngGifFiles, APngKnowsItsEndInsideAChunk) {
  const Kind& png = KindNamed("png");
  const Bytes& noise = pngs_[2];
  // The picture must be longer than the sector fed below, or the finder could reach the end
  // instead of still going.
  ASSERT_GT(noise.size(), 1024u);
  const auto finder = png.MakeEndFinder(-1);
  const std::span<const std::uint8_t> all(noise);
  ASSERT_EQ(finder->Feed(all.first(512), all.subspan(512)).verdict, Verdict::Going);
  EXPECT_TRUE(finder->KnowsEnd());
}

TEST_F(PngGifFiles, AGifCutShortEndsSanelyOrBreaks) {
  const Kind& gif = KindNamed("gif");
  for (std::size_t i = 0; i < gifs_.size(); ++i) {
    const Bytes& file = gifs_[i];
    const Bytes cut =
        Padded(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2)),
               static_cast<unsigned>(i));
    const Outcome outcome = FeedEveryWay(gif, cut);
    // GIF blocks carry no checksum, so the padding after the cut may read as blocks and a trailer.
    // An end is accepted then, but only past the cut.
    EXPECT_TRUE(outcome.verdict == Verdict::Broken || outcome.at > file.size() / 2) << "file " << i;
  }
}

TEST(PngGifSectors, OtherBytesBeginNoPicture) {
  std::mt19937 random(3);
  Bytes sector(512);
  std::generate(sector.begin(), sector.end(), [&] { return static_cast<std::uint8_t>(random()); });
  struct Case {
    const char* what;
    std::vector<std::uint8_t> head;
  };
  // Each head overwrites the start of the same random sector. After the PNG head the size fields
  // and the CRC are random. Both GIF heads declare no colour table, so the 0x3B trailer comes
  // where the first block should be.
  const Case cases[] = {
      {"random", {}},
      {"a PNG signature with a bad IHDR CRC",
       {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
      {"a GIF screen of no width", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 8, 0, 0, 0, 0, 0x3B}},
      {"a GIF header with no block after it",
       {'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0, 0, 0, 0x3B}},
  };
  for (const Case& c : cases) {
    Bytes changed = sector;
    std::copy(c.head.begin(), c.head.end(), changed.begin());
    for (const Kind* kind : PngGifKinds())
      EXPECT_EQ(kind->Identify(changed.data(), {}), "") << c.what;
  }
}

}  // namespace
}  // namespace salvorin::recovery::kinds
