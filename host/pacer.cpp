#include "host/pacer.hpp"

#include <algorithm>

namespace flyover::host {

namespace {
constexpr int64_t kTicksPerSecond = std::chrono::duration_cast<Pacer::Clock::duration>(std::chrono::seconds(1)).count();
}

Pacer::Pacer(int rate) : rate_(rate > 0 ? rate : 0) {
  if (rate_ > 0) period_ = Clock::duration(kTicksPerSecond / rate_);
}

Pacer::Clock::time_point Pacer::deadline(int64_t n) const {
  return origin_ + Clock::duration(n / rate_ * kTicksPerSecond + n % rate_ * kTicksPerSecond / rate_);
}

Pacer::Clock::time_point Pacer::next(Clock::time_point now) {
  if (rate_ == 0) return now;
  if (!started_ || now > deadline(count_) + period_) {
    // The first presentation, or one that fell more than a period behind
    // (a pause, a dragged window): it goes now and the next one a period later.
    started_ = true;
    origin_ = now;
    count_ = 1;
    return now;
  }
  const Clock::time_point due = deadline(count_);
  ++count_;
  return std::max(due, now);
}

bool PresentsWaitForRefresh(bool vsync, int rate, int refresh_hz) {
  return vsync && rate > 0 && (refresh_hz <= 0 || rate <= refresh_hz);
}

}  // namespace flyover::host
