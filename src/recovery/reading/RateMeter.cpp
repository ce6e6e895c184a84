/*
 * Estimates speed from a sliding window of (time, bytes done) samples. Sample adds to the window
 * and trims it, BytesPerSecond divides the difference between its two ends by the time between
 * them, and SecondsLeft and RateText build on that rate. Samples must come in time order with
 * running totals, not increments.
 */
#include "recovery/reading/RateMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace salvorin::recovery {

void RateMeter::Sample(std::int64_t bytesDone, Clock::time_point now) {
  // Samples closer together than this only update the newest one: a fast scan reports thousands
  // of times a second.
  const Clock::duration spacing = window_ / 50;
  // The test looks at the sample before the newest. Measured against the newest, which moves with
  // each update, a fast caller would never get far enough away to add another. With the default 5
  // s window the spacing is 100 ms.
  if (samples_.size() >= 2 && now - samples_[samples_.size() - 2].first < spacing) {
    samples_.back() = {now, bytesDone};
    return;
  }
  samples_.emplace_back(now, bytesDone);
  // Keep one sample older than the window, so the rate always spans the whole window.
  while (samples_.size() > 2 && now - samples_[1].first >= window_) samples_.pop_front();
}

std::optional<double> RateMeter::BytesPerSecond() const {
  if (samples_.size() < 2) return std::nullopt;
  const double seconds =
      std::chrono::duration<double>(samples_.back().first - samples_.front().first).count();
  // Two samples can carry the same clock reading, which would divide by zero.
  if (seconds <= 0) return std::nullopt;
  return static_cast<double>(samples_.back().second - samples_.front().second) / seconds;
}

std::optional<std::int64_t> RateMeter::SecondsLeft(std::int64_t total) const {
  const std::optional<double> rate = BytesPerSecond();
  if (!rate || *rate <= 0 || total <= 0 || samples_.empty()) return std::nullopt;
  // A source may deliver more than its reported total; the time left then stays at 0. Rounding is
  // upwards, so 10 bytes at 4 bytes a second give 3 seconds.
  const std::int64_t left = std::max<std::int64_t>(0, total - samples_.back().second);
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(left) / *rate));
}

std::string RateText(const RateMeter& meter, std::int64_t total) {
  const std::optional<double> rate = meter.BytesPerSecond();
  if (!rate) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MB/s", *rate / 1e6);
  std::string result = text;
  if (const std::optional<std::int64_t> left = meter.SecondsLeft(total)) {
    // 3723 seconds split into 1 hour, 3723 / 60 % 60 = 2 minutes and 3 seconds.
    const std::int64_t hours = *left / 3600, minutes = *left / 60 % 60, seconds = *left % 60;
    if (hours > 0)
      std::snprintf(text, sizeof text, ", %lld:%02lld:%02lld left", static_cast<long long>(hours),
                    static_cast<long long>(minutes), static_cast<long long>(seconds));
    else
      std::snprintf(text, sizeof text, ", %lld:%02lld left", static_cast<long long>(minutes),
                    static_cast<long long>(seconds));
    result += text;
  }
  return result;
}

}  // namespace salvorin::recovery
