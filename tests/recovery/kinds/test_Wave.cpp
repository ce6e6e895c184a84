/*
 * Checks how WAV files are recognised by their first bytes and where their end is found, for plain
 * RIFF and for RF64 with its 64-bit size. The fixture loads a sample and two generated tones into
 * memory once, and the tests on it compare each verdict with the end noted beside the bytes. A
 * last test needs no generated files: it lays hand-written headers over a zeroed buffer. Both
 * routes ask `Identify` for the extension and feed the bytes to an end finder for the outcome.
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
#include "MadeFiles.h"
#include "TempDir.h"
#include "recovery/kinds/Families.h"

namespace salvorin::recovery::kinds {
namespace {

using namespace kind_tests;

// The tests rely on the family's first kind being the one that answers ".wav".
const Kind& Wav() { return *WaveKinds().front(); }

// One second of a tone, written by ffmpeg with `options`.
Bytes Tone(const testing::TempDir& dir, const std::string& name, const std::string& options) {
  const std::string file = dir / name;
  // The options go before the output name because ffmpeg applies them to the file that follows.
  // One second of mono at 8000 Hz keeps the clip small.
  const std::string line =
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440 -t 1 -ac 1 "
      "-ar 8000 -f wav " +
      options + " " + file;
  // Throws because gtest's fatal assertions work only in functions that return void.
  if (const auto failure = testing::RunMaker(dir, line)) throw std::runtime_error(*failure);
  return Read(file);
}

class WaveFiles : public MadeFilesTest {
 protected:
  static void SetUpTestSuite() {
    if (!MakersAtHand()) return;
    testing::TempDir dir;
    const auto samples = std::filesystem::path(std::getenv("SALVORIN_FIXTURES")) / "samples";
    // An end of 0 means the whole file and is filled in below. The sample's is given as 208, so
    // that bytes after its RIFF structure don't count.
    files_ = {{"sample", Read(samples / "RIFF.wav"), 208},
              {"riff", Tone(dir, "riff.wav", ""), 0},
              {"rf64", Tone(dir, "rf64.wav", "-rf64 always"), 0}};
    for (File& file : files_)
      if (file.end == 0) file.end = file.bytes.size();
  }
  struct File {
    const char* name;
    Bytes bytes;
    std::size_t end;  // where its RIFF structure ends
  };
  static inline std::vector<File> files_;
};

TEST_F(WaveFiles, BeginsAWav) {
  for (const File& file : files_)
    EXPECT_EQ(Wav().Identify(file.bytes.data(), std::span(file.bytes).subspan(512)), ".wav")
        << file.name;
}

TEST_F(WaveFiles, EndsAtItsRiffSize) {
  for (unsigned i = 0; i < files_.size(); ++i) {
    const File& file = files_[i];
    const Bytes padded = Padded(file.bytes, i);
    EXPECT_EQ(FeedEveryWay(Wav(), padded), (Outcome{Verdict::Ended, file.end})) << file.name;
    // The source size equals the end exactly, the largest file that still fits.
    EXPECT_EQ(FeedEveryWay(Wav(), padded, static_cast<std::int64_t>(file.end)),
              (Outcome{Verdict::Ended, file.end}))
        << file.name << " filling the source";
  }
}

TEST_F(WaveFiles, KnowsItsEndUntilItIsFed) {
  for (const File& file : files_) {
    const auto finder = Wav().MakeEndFinder(-1);
    const std::span<const std::uint8_t> all(file.bytes);
    // At least one byte of the structure stays unfed, so the verdict must still be Going: with an
    // end of 208, 100 bytes are fed and 108 remain.
    const std::size_t head = std::min<std::size_t>(100, file.end - 1);
    ASSERT_EQ(finder->Feed(all.first(head), all.subspan(head)).verdict, Verdict::Going);
    EXPECT_TRUE(finder->KnowsEnd()) << file.name;
  }
}

TEST_F(WaveFiles, ASizePastTheSourceIsBroken) {
  for (const File& file : files_) {
    const Bytes padded = Padded(file.bytes, 5);
    // One byte less than the file needs is enough to make it Broken.
    EXPECT_EQ(FeedEveryWay(Wav(), padded, static_cast<std::int64_t>(file.end) - 1).verdict,
              Verdict::Broken)
        << file.name;
  }
}

TEST(WaveHeaders, OnlyASaneHeaderBeginsAWav) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> head;
    std::string_view extension;
    Outcome outcome;  // fed whole with 64 KiB after it
  };
  // Compared in full, so a broken header must also report position 0.
  const Outcome broken{Verdict::Broken, 0};
  const Case cases[] = {
      {"a RIFF WAVE",
       {'R', 'I', 'F', 'F', 4, 1, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '},
       ".wav",
       {Verdict::Ended, 8 + 260}},
      {"a RIFF WAVE of an odd size, padded",
       {'R', 'I', 'F', 'F', 5, 1, 0, 0, 'W', 'A', 'V', 'E', 'J', 'U', 'N', 'K'},
       ".wav",
       {Verdict::Ended, 8 + 261 + 1}},
      {"a RIFF AVI",
       {'R', 'I', 'F', 'F', 4, 1, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'},
       "",
       broken},
      {"a RIFF size below its form",
       {'R', 'I', 'F', 'F', 2, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0},
       "",
       broken},
      {"an RF64 without ds64",
       {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '},
       "",
       broken},
      {"an RF64 size that overflows",
       {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W',  'A',  'V',  'E',  'd',  's',
        '6', '4', 28,  0,   0,    0,    0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       ".wav",
       broken},
      // Its ds64 must hold the data size after the RIFF size, as the check of a WAV reads it.
      {"an RF64 whose ds64 is too small for its sizes",
       {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'd', 's',
        '6', '4', 8,   0,   0,    0,    0x00, 0x02, 0,   0,   0,   0,   0,   0},
       "",
       broken},
      {"an RF64 of a sane size",
       {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'd', 's',
        '6', '4', 28,  0,   0,    0,    0x00, 0x02, 0,   0,   0,   0,   0,   0},
       ".wav",
       {Verdict::Ended, 8 + 512}},
  };
  for (const Case& c : cases) {
    // The zeros after the header must reach past the furthest end expected, 8 + 512 = 520.
    Bytes bytes(64 * 1024);
    std::copy(c.head.begin(), c.head.end(), bytes.begin());
    EXPECT_EQ(Wav().Identify(bytes.data(), std::span(bytes).subspan(512)), c.extension) << c.what;
    EXPECT_EQ(FeedEveryWay(Wav(), bytes), c.outcome) << c.what;
  }
}

}  // namespace
}  // namespace salvorin::recovery::kinds
