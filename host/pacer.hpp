// A steady rate of presentations. The program moves the camera by a fixed
// step every frame, so an unpaced loop would fly as fast as the machine
// draws; a deadline that advances by one period per presentation gives the
// same speed on any machine.
#pragma once

#include <chrono>
#include <cstdint>

namespace flyover::host {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  // Presentations per second; 0 runs unpaced.
  explicit Pacer(int rate);

  // The moment the presentation due at `now` should wait for (`now` itself
  // when it is on time or late). A presentation more than a period behind
  // starts the deadline afresh instead of hurrying to catch up.
  Clock::time_point next(Clock::time_point now);

 private:
  // The n-th deadline after the origin, exact: n periods of 1/rate s add up
  // without rounding drift.
  Clock::time_point deadline(int64_t n) const;

  int64_t rate_ = 0;
  Clock::duration period_{};
  Clock::time_point origin_{};
  int64_t count_ = 0;
  bool started_ = false;
};

// Whether presentations wait for the display's refresh: when asked (vsync)
// and only where that cannot slow the pace, a paced rate no faster than the
// display refreshes (`refresh_hz`, 0 when the display does not say).
bool PresentsWaitForRefresh(bool vsync, int rate, int refresh_hz);

}  // namespace flyover::host
