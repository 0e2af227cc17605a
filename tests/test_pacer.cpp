#include "host/pacer.hpp"

#include <gtest/gtest.h>

namespace flyover::host {
namespace {

using Clock = Pacer::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

TEST(Pacer, PresentationsFollowASteadyDeadline) {
  Pacer pacer(50);                        // 20 ms apart
  EXPECT_EQ(pacer.next(kStart), kStart);  // the first one goes at once
  // Drawing takes 5 ms: each waits for its turn on the 20 ms grid.
  EXPECT_EQ(pacer.next(kStart + milliseconds(5)), kStart + milliseconds(20));
  EXPECT_EQ(pacer.next(kStart + milliseconds(25)), kStart + milliseconds(40));
  EXPECT_EQ(pacer.next(kStart + milliseconds(41)), kStart + milliseconds(60));
}

TEST(Pacer, ALittleLatenessIsMadeUpOnTheSameGrid) {
  Pacer pacer(50);
  pacer.next(kStart);
  // 10 ms late: goes at once, and the next deadline is still on the grid.
  EXPECT_EQ(pacer.next(kStart + milliseconds(30)), kStart + milliseconds(30));
  EXPECT_EQ(pacer.next(kStart + milliseconds(31)), kStart + milliseconds(40));
}

TEST(Pacer, FallingMoreThanAFrameBehindStartsAfresh) {
  Pacer pacer(50);
  pacer.next(kStart);
  // A stall of half a second: no burst of hurried frames afterwards.
  const Clock::time_point late = kStart + milliseconds(500);
  EXPECT_EQ(pacer.next(late), late);
  EXPECT_EQ(pacer.next(late + milliseconds(1)), late + milliseconds(20));
  EXPECT_EQ(pacer.next(late + milliseconds(21)), late + milliseconds(40));
}

TEST(Pacer, ThirtyFivePerSecondKeepsItsRateOverManyFrames) {
  Pacer pacer(35);
  Clock::time_point t = kStart;
  for (int i = 0; i < 35 * 60; ++i) t = pacer.next(t);  // a minute of instant frames
  const auto elapsed = t - kStart;
  // 2,099 periods of 1/35 s: a minute less one period, to within a microsecond.
  const auto expected = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(60)) * 2099 / 2100;
  EXPECT_LT(std::chrono::abs(elapsed - expected), std::chrono::microseconds(1));
}

TEST(Pacer, RateZeroNeverWaits) {
  Pacer pacer(0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pacer.next(kStart + milliseconds(i)), kStart + milliseconds(i));
}

// Vsync only where it cannot slow the pace: 35 a second waits on a 60 Hz
// display, 100 a second does not, nor an unpaced run.
TEST(PresentsWaitForRefresh, OnlyWhenAskedAndThePaceIsNoFasterThanTheDisplay) {
  const struct {
    bool vsync;
    int rate, refresh_hz;
    bool waits;
  } cases[] = {
      {true, 35, 60, true}, {true, 60, 60, true},   {true, 100, 60, false}, {true, 0, 60, false},
      {true, 35, 0, true},  {false, 35, 60, false}, {true, 35, 30, false},  {true, 144, 144, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PresentsWaitForRefresh(c.vsync, c.rate, c.refresh_hz), c.waits)
        << c.vsync << " " << c.rate << " at " << c.refresh_hz << " Hz";
}

}  // namespace
}  // namespace flyover::host
