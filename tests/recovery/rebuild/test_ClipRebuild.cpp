// The rebuild of clips in pieces by their own index, on made-up cards: clips made by ffmpeg
// (H.264 and HEVC with AAC, the moov last and first, frames small enough that a sample starts in
// every cluster) laid out in two pieces, out of order, in eight pieces, with the header after the
// media data, two clips written in turns, and a piece overwritten. Clips whose frames span
// clusters need the decoder's word: test_RebuiltClips.cpp.
#include "recovery/rebuild/ClipRebuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rebuild/ClipCards.h"

namespace salvorin::testing {
namespace {

using namespace clip_cards;
using Outcome = RebuiltClip::Outcome;

class ClipRebuildTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { SKIP_WITHOUT_MAKERS(); }
};

TEST_P(ClipRebuildTest, EveryLayoutGivesTheClipBackByteForByte) {
  ExpectEveryLayoutRebuilt(Clip(GetParam()), {});
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipRebuildTest,
                         ::testing::Values("h264-moov-last.mp4", "h264-faststart.mp4", "hevc.mov"),
                         TestNameOfClip);

// A clip and its proxy, as an action camera writes them: four clusters of one, then four of the
// other, the other's clusters taken by neither until it is rebuilt.
TEST(ClipRebuild, TwoClipsWrittenInTurnsAreEachRebuilt) {
  SKIP_WITHOUT_MAKERS();
  const std::string& a = Clip("h264-moov-last.mp4");
  const std::string& b = Clip("hevc.mov");
  const std::int64_t turns = std::max(ClustersOf(a), ClustersOf(b)) / 4 + 1;
  Card card(8 * turns + 20);
  std::vector<Piece> piecesA, piecesB;
  for (std::int64_t turn = 0; turn < turns; ++turn) {
    if (turn * 4 < ClustersOf(a)) piecesA.push_back({turn * 4, 10 + turn * 8});
    if (turn * 4 < ClustersOf(b)) piecesB.push_back({turn * 4, 14 + turn * 8});
  }
  Lay(card, a, piecesA);
  Lay(card, b, piecesB);
  for (const auto& [clip, pieces] : {std::pair(&a, &piecesA), std::pair(&b, &piecesB)}) {
    const RebuiltClip rebuilt = card.Rebuild((*pieces)[0].cluster);
    ASSERT_EQ(rebuilt.outcome, Outcome::Rebuilt) << (clip == &a ? "a" : "b") << " " << ClustersOf(*clip);
    EXPECT_TRUE(card.Assemble(rebuilt.pieces) == *clip);
  }
}

// Clusters that a whole file took are never a clip's; a piece overwritten by other bytes leaves
// the clip not found rather than rebuilt of them; a clip with no index is not rebuilt.
TEST(ClipRebuild, NeverTakesWhatIsNotTheClips) {
  SKIP_WITHOUT_MAKERS();
  const std::string& clip = Clip("h264-moov-last.mp4");
  const std::int64_t n = ClustersOf(clip);
  const std::int64_t half = n / 2;

  Card taken(2 * n + 40);
  Lay(taken, clip, {{0, 10}, {half, 10 + n + 7}});
  // The clusters right after the first piece hold a copy of the second half, taken by a whole
  // file: the rebuild must look past them.
  taken.Put(clip, half, n - half, 10 + half);
  taken.Whole(10 + half, (n - half) * kCluster);
  const RebuiltClip around = taken.Rebuild(10);
  ASSERT_EQ(around.outcome, Outcome::Rebuilt);
  EXPECT_EQ(around.pieces, RunsOf(clip, {{0, 10}, {half, 10 + n + 7}}));

  Card overwritten(2 * n + 40);
  Lay(overwritten, clip, {{0, 10}, {half, 10 + half + 7}});
  overwritten.Put(Noise(static_cast<std::size_t>(4 * kCluster), 9), 0, 4, 10 + half + 7 + 2);
  EXPECT_EQ(overwritten.Rebuild(10).outcome, Outcome::NotFound);

  Card unclosed(n + 20);
  std::string cut = clip.substr(0, clip.size() / 2);
  const std::size_t mdat = cut.find("mdat");
  ASSERT_NE(mdat, std::string::npos);
  cut.replace(mdat - 4, 4, std::string(4, '\0'));
  Lay(unclosed, cut, {{0, 10}});
  EXPECT_EQ(unclosed.Rebuild(10).outcome, Outcome::NoIndex);
}

}  // namespace
}  // namespace salvorin::testing
