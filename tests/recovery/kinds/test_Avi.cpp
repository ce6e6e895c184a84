// AVI clips: the sector test, and the end after the RIFF chunk and the AVIX chunks that carry a
// clip past 1 GiB. The clip is ffmpeg's; its AVIX chunks are made up, as only clips past 1 GiB
// have them.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "KindTesting.h"
#include "TempDir.h"
#include "recovery/kinds/Families.h"

namespace salvorin::recovery::kinds {
namespace {

using namespace kind_tests;

const Kind& Avi() { return *AviKinds().front(); }

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A RIFF chunk of form `form` with `payload` bytes after the form, padded to an even length.
Bytes Riff(const char (&form)[5], std::size_t payload) {
  const auto size = static_cast<std::uint32_t>(4 + payload);
  Bytes chunk = {'R', 'I', 'F', 'F'};
  for (int shift = 0; shift < 32; shift += 8)
    chunk.push_back(static_cast<std::uint8_t>(size >> shift));
  chunk.insert(chunk.end(), form, form + 4);
  chunk.resize(chunk.size() + payload + (size & 1), 'v');
  return chunk;
}

class AviClip : public MadeFilesTest {
 protected:
  static void SetUpTestSuite() {
    if (!MakersAtHand()) return;
    const testing::TempDir dir;
    clip_ = Made(dir, "clip.avi",
                 "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 "
                 "-f lavfi -i sine=duration=1:sample_rate=8000 -c:v mpeg4 -c:a pcm_s16le "
                 "-shortest");
  }
  static inline Bytes clip_;
};

TEST_F(AviClip, BeginsAnAviAndAWavDoesNot) {
  EXPECT_EQ(IdentifyAsTheScanShows(Avi(), clip_), ".avi");
  EXPECT_EQ(IdentifyAsTheScanShows(Avi(), Riff("WAVE", 1000)), "");
}

TEST_F(AviClip, EndsAfterItsRiffAndTheAvixChunksThatFollow) {
  const Bytes withAvix = Joined({clip_, Riff("AVIX", 1500), Riff("AVIX", 701)});
  const struct {
    const char* what;
    Bytes file;
    Bytes after;
  } cases[] = {
      {"alone, before noise", clip_, Padded({}, 1)},
      {"alone, before zeros", clip_, Bytes(2000, 0)},
      {"with AVIX chunks, one of an odd size", withAvix, Padded({}, 2)},
      {"before the next clip", clip_, clip_},
      {"before a WAV", clip_, Riff("WAVE", 3000)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FeedEveryWay(Avi(), Joined({c.file, c.after})),
              (Outcome{Verdict::Ended, c.file.size()}))
        << c.what;
}

TEST_F(AviClip, AChunkPastTheSourceIsNotTheClips) {
  EXPECT_EQ(FeedEveryWay(Avi(), clip_, static_cast<std::int64_t>(clip_.size()) - 1).verdict,
            Verdict::Broken);
  Bytes cutAvix = Joined({clip_, Riff("AVIX", 5000)});
  cutAvix.resize(clip_.size() + 3000);
  EXPECT_EQ(FeedEveryWay(Avi(), cutAvix, static_cast<std::int64_t>(cutAvix.size())),
            (Outcome{Verdict::Ended, clip_.size()}));
}

}  // namespace
}  // namespace salvorin::recovery::kinds
