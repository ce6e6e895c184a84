// The rate of a long operation over its last few seconds, and the time left at that rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace salvorin::recovery {

class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateMeter(Clock::duration window = std::chrono::seconds(5)) : window_(window) {}

  // `bytesDone` so far, at `now`.
  void Sample(std::int64_t bytesDone, Clock::time_point now = Clock::now());
  // Bytes a second over the window; nullopt until two samples lie apart.
  std::optional<double> BytesPerSecond() const;
  // The seconds left to reach `total` at that rate; nullopt when there is no rate or no total.
  std::optional<std::int64_t> SecondsLeft(std::int64_t total) const;

 private:
  Clock::duration window_;
  std::deque<std::pair<Clock::time_point, std::int64_t>> samples_;
};

// "12.3 MB/s, 1:02:03 left" (or "2:03 left"); just the rate when the time left is unknown, and
// empty when the rate is.
std::string RateText(const RateMeter& meter, std::int64_t total);

}  // namespace salvorin::recovery
