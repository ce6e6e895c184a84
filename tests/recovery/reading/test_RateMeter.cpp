/*
 * Checks the rate of a read, the time left and the text made of both, on made-up time points
 * rather than a running clock. Samples of the bytes done so far go in with rising times, and the
 * answers depend on which of them the window still holds.
 */
#include <gtest/gtest.h>

#include "recovery/reading/RateMeter.h"

namespace salvorin::testing {
namespace {

using namespace std::chrono_literals;
using recovery::RateMeter;

TEST(RateMeter, RateOverTheLastSecondsAndTheTimeLeftAtIt) {
  RateMeter meter(5s);
  const RateMeter::Clock::time_point start{};
  EXPECT_EQ(recovery::RateText(meter, 1000), "");
  meter.Sample(0, start);
  EXPECT_EQ(meter.BytesPerSecond(), std::nullopt);

  // 10 MB/s for 10 s, then 2 MB/s: after 5 s more the window holds only the slow part.
  for (int s = 1; s <= 10; ++s) meter.Sample(s * 10'000'000, start + s * 1s);
  EXPECT_DOUBLE_EQ(*meter.BytesPerSecond(), 10e6);
  for (int s = 1; s <= 5; ++s) meter.Sample(100'000'000 + s * 2'000'000, start + 10s + s * 1s);
  EXPECT_DOUBLE_EQ(*meter.BytesPerSecond(), 2e6);
  // 250 MB left at 2 MB/s is 125 seconds, shown below as 2:05; a negative total leaves the time
  // out.
  EXPECT_EQ(meter.SecondsLeft(110'000'000 + 250'000'000), 125);

  EXPECT_EQ(recovery::RateText(meter, 110'000'000 + 250'000'000), "2.0 MB/s, 2:05 left");
  EXPECT_EQ(recovery::RateText(meter, 110'000'000 + std::int64_t{2'000'000} * 3725), "2.0 MB/s, 1:02:05 left");
  EXPECT_EQ(recovery::RateText(meter, -1), "2.0 MB/s");
}

TEST(RateMeter, SamplesCloseTogetherOnlyUpdateTheNewest) {
  RateMeter meter(5s);
  const RateMeter::Clock::time_point start{};
  meter.Sample(0, start);
  // The rate comes out right only if the first sample keeps its time while the newest moves on.
  for (int ms = 1; ms <= 1000; ++ms) meter.Sample(ms * 1000, start + ms * 1ms);
  EXPECT_DOUBLE_EQ(*meter.BytesPerSecond(), 1e6);
}

}  // namespace
}  // namespace salvorin::testing
