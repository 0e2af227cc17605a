// The drawing threads: every task of a round runs exactly once, whatever the
// number of threads and tasks (homed or not), and what the tasks wrote is
// seen by the caller when the round returns; idle workers fall asleep, and
// the next round or a rousing wakes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

#include "render/workers.hpp"

namespace flyover {
namespace {

struct Tally {
  std::array<int32_t, 64> runs{};  // per band, written only by the thread that took the band
};

struct Round {
  Tally& tally;
  int32_t round;
};

void CountBand(const Round& r, int band) { r.tally.runs[static_cast<std::size_t>(band)] += r.round; }

// Waits, without a time limit of its own (the test's is the suite's), until
// the count of sleeping workers is `count`.
void AwaitSleeping(const render::Workers& workers, int count) {
  while (workers.sleeping() != count) std::this_thread::yield();
}

class WorkersOnThreads : public ::testing::TestWithParam<int> {};

TEST_P(WorkersOnThreads, EveryBandOfEveryRoundRunsOnce) {
  render::Workers workers;
  workers.Start(GetParam());
  EXPECT_EQ(workers.threads(), GetParam());
  Tally tally;
  std::array<int64_t, 64> expected{};
  for (int round = 1; round <= 400; ++round) {
    const int bands = 1 + (round * 7) % 40;
    // Some rounds with homed bands: as many as there are threads, fewer or more.
    const int homed = round % 4 == 0 ? 0 : std::min(bands, (round * 5) % 17);
    workers.Run<Round, CountBand>(Round{tally, round}, bands, homed);
    for (int b = 0; b < bands; ++b) expected[static_cast<std::size_t>(b)] += round;
    if (round % 3 == 0) std::this_thread::yield();  // now and then the workers find nothing to do
  }
  for (std::size_t b = 0; b < expected.size(); ++b) ASSERT_EQ(tally.runs[b], expected[b]) << "band " << b;
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkersOnThreads, ::testing::Values(1, 2, 3, 5, 8));

// Told to look for no time at all, every idle worker blocks: after start-up,
// after a round, after a rousing; a round then still runs every task.
TEST(Workers, IdleWorkersSleepAndARoundOrARousingWakesThem) {
  render::Workers workers;
  workers.LookFor(std::chrono::nanoseconds(0));
  workers.Start(4);
  AwaitSleeping(workers, 3);
  Tally tally;
  for (int32_t round = 1; round <= 3; ++round) {
    workers.Run<Round, CountBand>(Round{tally, round}, 12, 4);
    AwaitSleeping(workers, 3);
    workers.Rouse();
    AwaitSleeping(workers, 3);
  }
  for (std::size_t b = 0; b < 12; ++b) EXPECT_EQ(tally.runs[b], 1 + 2 + 3) << "band " << b;
}

// A rousing wakes every sleeping worker, and they sleep again.
TEST(Workers, ARousingWakesTheSleepingWorkers) {
  render::Workers workers;
  workers.LookFor(std::chrono::nanoseconds(0));
  workers.Start(3);
  for (int rousing = 1; rousing <= 3; ++rousing) {
    AwaitSleeping(workers, 2);
    const uint32_t woken = workers.woken();
    workers.Rouse();
    while (workers.woken() < woken + 2) std::this_thread::yield();
  }
  AwaitSleeping(workers, 2);
}

TEST(Workers, AskedForMoreThreadsThanTheyHoldTheyMakeTheMostTheyCan) {
  render::Workers many, none;
  many.Start(1000);
  none.Start(0);
  EXPECT_EQ(many.threads(), render::kMaxThreads);
  EXPECT_EQ(none.threads(), 1);
}

}  // namespace
}  // namespace flyover
