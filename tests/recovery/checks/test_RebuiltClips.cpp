// Clips whose frames span several clusters, in pieces on made-up cards, rebuilt with the
// decoder's word as the command line and the window give it: where no frame starts in the
// clusters around a break, the frame across them decodes only from the right ones.
#include <gtest/gtest.h>

#include <string>

#include "rebuild/ClipCards.h"
#include "recovery/checks/KindChecks.h"

namespace salvorin::testing {
namespace {

using namespace clip_cards;

class RebuiltClips : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { SKIP_WITHOUT_MAKERS(); }
};

TEST_P(RebuiltClips, EveryLayoutGivesTheClipBackByteForByte) {
  const DecodesSample decodes = recovery::SampleJudgeOfClips();
  if (!decodes) GTEST_SKIP() << "this build has no FFmpeg";
  ExpectEveryLayoutRebuilt(Clip(GetParam()), decodes);
}

INSTANTIATE_TEST_SUITE_P(Clips, RebuiltClips,
                         ::testing::Values("h264-large-frames.mp4", "camera"), TestNameOfClip);

}  // namespace
}  // namespace salvorin::testing
