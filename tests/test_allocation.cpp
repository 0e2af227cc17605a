// Nothing is allocated once the program has started: whole flights in every
// mode (walking, turning, the map, a jump, a fire sequence, the water) and the
// shutdown make no heap allocation, drawn by the fast painters or by the rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "control/program.hpp"
#include "input/script.hpp"
#include "support/allocations.hpp"
#include "support/data.hpp"
#include "support/test_host.hpp"

namespace flyover {
namespace {

class Allocation : public ::testing::TestWithParam<std::tuple<int, int, render::RendererKind>> {};

TEST_P(Allocation, AFlightAfterStartUpAllocatesNothingOnOneThreadOrSeveral) {
  const auto [mode, threads, kind] = GetParam();
  testing::TestHost host(testing::kNoonAndAHalf, 3);
  host.esc_at = 110;
  host.events = testing::TourEvents();  // look, turn, walk to the water, jump, map, fire, walk
  ASSERT_FALSE(host.events.empty());
  auto p = std::make_unique<control::Program>(host, std::to_string(mode));
  render::StartBands(p->renderer.bands, threads);  // the drawing threads are made here, before the count
  p->renderer.bands.choice.choose = false;
  p->renderer.kind = kind;
  control::StartUp(*p);

  const testing::AllocationCount count;
  control::FrameLoop(*p);
  control::ShutDown(*p);
  EXPECT_EQ(count.allocations(), 0);
  EXPECT_GT(host.presentations, 300);  // the fire sequence ran
}

TEST(Allocation, TheCountSeesAnAllocation) {
  const testing::AllocationCount count;
  auto held = std::make_unique<int>(7);
  // The pointer escapes, so that no compiler may leave the allocation out.
  int* volatile seen = held.get();
  (void)seen;
  EXPECT_EQ(count.allocations(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, Allocation,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(1, 4),
                                            ::testing::Values(render::RendererKind::kFast)));
INSTANTIATE_TEST_SUITE_P(EveryModeByTheRule, Allocation,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(1),
                                            ::testing::Values(render::RendererKind::kReference)));

}  // namespace
}  // namespace flyover
