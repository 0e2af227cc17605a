// The drawing threads: every band of a round runs exactly once, whatever the
// number of threads and bands (homed or not), and what the bands wrote is
// seen by the caller when the round returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>

#include "render/workers.hpp"

namespace flyover {
namespace {

struct Tally {
  std::array<int32_t, 64> runs{};  // per band, written only by the thread that took the band
  int32_t round = 0;
};

void CountBand(void* context, int band) {
  auto& tally = *static_cast<Tally*>(context);
  tally.runs[static_cast<std::size_t>(band)] += tally.round;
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
    tally.round = round;
    workers.Run(CountBand, &tally, bands, homed);
    for (int b = 0; b < bands; ++b) expected[static_cast<std::size_t>(b)] += round;
    if (round % 3 == 0) std::this_thread::yield();  // now and then the workers find nothing to do
  }
  for (std::size_t b = 0; b < expected.size(); ++b) ASSERT_EQ(tally.runs[b], expected[b]) << "band " << b;
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkersOnThreads, ::testing::Values(1, 2, 3, 5, 8));

TEST(Workers, AskedForMoreThreadsThanTheyHoldTheyMakeTheMostTheyCan) {
  render::Workers many, none;
  many.Start(1000);
  none.Start(0);
  EXPECT_EQ(many.threads(), render::kMaxThreads);
  EXPECT_EQ(none.threads(), 1);
}

}  // namespace
}  // namespace flyover
