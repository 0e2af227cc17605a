// The patch projected and painted in one round of the drawing threads, and
// ProjectPatch and PaintCells on the caller alone, against the rule: the
// same frame over random ground from every kind of view, and the same
// "Overflow" where a drawn vertex leaves 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/fatal.hpp"
#include "render/reference.hpp"
#include "render/stages.hpp"
#include "render/tables.hpp"
#include "support/fatal.hpp"
#include "terrain/ripples.hpp"
#include "terrain/terrain.hpp"

namespace flyover {
namespace {

using render::Frame;

class ProjectedBands : public ::testing::TestWithParam<int> {
 protected:
  ProjectedBands() {
    render::BuildTables(tables);
    render::StartBands(*bands, GetParam());
    for (auto& texel : texture.Texture) texel = static_cast<uint8_t>(Between(0, 255));
  }

  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

  // Hills, or mostly water, with rippling water.
  void RandomGround(bool mostly_water) {
    const int low = mostly_water ? 60 : 0;
    for (uint8_t& v : map.HeightMap)
      v = static_cast<uint8_t>(std::max(low, Between(0, mostly_water ? 100 : 255)) - low);
    for (uint8_t& v : ripples.RippleA) v = static_cast<uint8_t>(Between(0, 255));
    for (uint8_t& v : ripples.RippleB) v = static_cast<uint8_t>(Between(0, 255));
    ripples.current_is_a = Between(0, 1) == 1;
  }

  // Every mode, every heading, pitches up and down, the eye anywhere from
  // below the water to high enough above it that some views overflow.
  void RandomView(int trial) {
    view.CellX = static_cast<int16_t>(Between(0, 127));
    view.CellY = static_cast<int16_t>(Between(0, 127));
    view.CamZ = static_cast<int16_t>(trial % 5 == 4 ? Between(1500, 30000) : Between(-100, 900));
    view.Pitch = static_cast<int16_t>(trial % 4 == 0 ? Between(0, 255) : (Between(0, 15) + 248) & 255);
    view.Yaw = static_cast<int16_t>((trial * 37) & 255);
    view.RenderMode = static_cast<int16_t>(trial % 3);
  }

  // A frame on the caller alone, or the fatal it ends with; the frame starts
  // as `before`.
  std::optional<platform::FatalKind> Alone(Frame& f, const Frame& before) {
    f = before;
    return testing::FatalOf([&] {
      render::ProjectPatch(pr, map, ripples, view);
      render::PaintCells(f, pr, texture, tables, render::GroundOf(view.RenderMode), *boxes);
    });
  }
  std::optional<platform::FatalKind> Ruled(Frame& f, const Frame& before) {
    f = before;
    render::Projection ruled = pr;
    return testing::FatalOf([&] {
      render::reference::ProjectPatch(ruled, map, ripples, view);
      render::reference::PaintCells(f, ruled, texture, tables, view.RenderMode);
    });
  }
  std::optional<platform::FatalKind> Banded(Frame& f, const Frame& before, platform::Surface* screen = nullptr) {
    f = before;
    // What the rows took lately decides the cut: uneven, at random.
    for (float& cost : bands->cut.row_cost) cost = Between(0, 9) == 0 ? static_cast<float>(Between(1, 20000)) : 1.0f;
    return testing::FatalOf(
        [&] { render::ProjectAndPaintBanded(f, pr, texture, tables, map, ripples, view, *bands, screen); });
  }

  ::testing::AssertionResult SameFrameOrSameFatal(bool& overflowed) {
    render::ReadViewTrigonometry(pr, tables, view.Pitch, view.Yaw);
    auto before = std::make_unique<Frame>();
    for (uint8_t& v : before->FrameBuffer) v = static_cast<uint8_t>(Between(0, 255));
    auto ruled = std::make_unique<Frame>(), alone = std::make_unique<Frame>(), banded = std::make_unique<Frame>();
    const auto ruled_fatal = Ruled(*ruled, *before);
    const auto alone_fatal = Alone(*alone, *before);
    const auto banded_fatal = Banded(*banded, *before);
    overflowed = ruled_fatal.has_value();
    if (alone_fatal != ruled_fatal) return ::testing::AssertionFailure() << "the caller alone overflows otherwise";
    if (banded_fatal != ruled_fatal) return ::testing::AssertionFailure() << "the bands overflow otherwise";
    if (overflowed) return ::testing::AssertionSuccess();
    if (alone->FrameBuffer != ruled->FrameBuffer) return ::testing::AssertionFailure() << "the caller alone differs";
    if (banded->FrameBuffer != ruled->FrameBuffer) return ::testing::AssertionFailure() << "the bands differ";
    return ::testing::AssertionSuccess();
  }

  std::mt19937 random{static_cast<uint32_t>(700 + GetParam())};
  render::Tables tables;
  terrain::Terrain map;
  terrain::RippleField ripples;
  render::TextureBlock texture;
  render::Projection pr;
  render::View view;
  std::unique_ptr<render::Bands> bands = std::make_unique<render::Bands>();
  std::unique_ptr<render::CellBoxes> boxes = std::make_unique<render::CellBoxes>();
};

TEST_P(ProjectedBands, PaintWhatTheRulePaintsOrOverflowAsItDoes) {
  int overflows = 0, drawn = 0;
  for (int trial = 0; trial < 120; ++trial) {
    RandomGround(trial % 3 == 0);
    RandomView(trial);
    bool overflowed = false;
    ASSERT_TRUE(SameFrameOrSameFatal(overflowed)) << "trial " << trial;
    overflows += overflowed;
    drawn += !overflowed;
  }
  EXPECT_GT(overflows, 0) << "the overflow was never reached";
  EXPECT_GT(drawn, 80);
}

// Over flat ground in a level view the nearest drawn row (dr 2) alone leaves
// 16 bits once the eye is some 3,900 units up: a row one thread projects,
// the rest of the patch fitting.
TEST_P(ProjectedBands, OverflowWhenTheNearestDrawnRowAloneLeavesSixteenBits) {
  std::fill(map.HeightMap.begin(), map.HeightMap.end(), uint8_t{100});
  view.CellX = 64;
  view.CellY = 64;
  int overflows = 0, fits = 0;
  for (int z = 3600; z <= 5000; z += 50) {
    view.CamZ = static_cast<int16_t>(z);
    view.RenderMode = static_cast<int16_t>(z / 50 % 3);
    bool overflowed = false;
    ASSERT_TRUE(SameFrameOrSameFatal(overflowed)) << "CamZ " << z;
    overflows += overflowed;
    fits += !overflowed;
  }
  EXPECT_GT(overflows, 0);
  EXPECT_GT(fits, 0);
}

// With a screen to hand the frame to, each band puts its rows there once
// drawn and clears them in the frame: the screen then shows what the caller
// alone paints, the frame is cleared but for its header, and the frame is
// marked as handed over. A frame that overflows leaves the screen as it was.
TEST_P(ProjectedBands, HandTheirRowsToTheScreenAndClearThemOrLeaveTheScreenOnOverflow) {
  auto screen = std::make_unique<platform::Surface>(), shown = std::make_unique<platform::Surface>();
  // Random views, then one that overflows for sure: flat ground, the eye high
  // enough that the nearest drawn row leaves 16 bits.
  constexpr int kTrials = 60;
  int handed = 0;
  for (int trial = 0; trial <= kTrials; ++trial) {
    if (trial < kTrials) {
      RandomGround(trial % 3 == 0);
      RandomView(trial);
    } else {
      std::fill(map.HeightMap.begin(), map.HeightMap.end(), uint8_t{100});
      view = render::View{64, 64, 5000, 0, 0, 2, false};
    }
    render::ReadViewTrigonometry(pr, tables, view.Pitch, view.Yaw);
    auto before = std::make_unique<Frame>(), alone = std::make_unique<Frame>(), banded = std::make_unique<Frame>();
    for (uint8_t& v : before->FrameBuffer) v = static_cast<uint8_t>(Between(0, 255));
    for (uint8_t& v : shown->pixels) v = static_cast<uint8_t>(Between(0, 255));
    *screen = *shown;
    const auto alone_fatal = Alone(*alone, *before);
    const auto banded_fatal = Banded(*banded, *before, screen.get());
    ASSERT_EQ(alone_fatal, banded_fatal) << "trial " << trial;
    if (trial == kTrials) {
      ASSERT_TRUE(banded_fatal.has_value()) << "the last view does not overflow";
    }
    if (banded_fatal) {
      EXPECT_FALSE(bands->presented) << "trial " << trial;
      EXPECT_TRUE(screen->pixels == shown->pixels) << "trial " << trial << ": an overflowing frame reached the screen";
      continue;
    }
    ++handed;
    ASSERT_TRUE(bands->presented) << "trial " << trial;
    ASSERT_TRUE(std::equal(screen->pixels.begin(), screen->pixels.end(), alone->pixels())) << "trial " << trial;
    ASSERT_TRUE(std::equal(banded->FrameBuffer.begin(), banded->FrameBuffer.begin() + 4, before->FrameBuffer.begin()))
        << "the frame's header changed, trial " << trial;
    ASSERT_TRUE(
        std::all_of(banded->pixels(), banded->pixels() + platform::kScreenPixels, [](uint8_t v) { return v == 0; }))
        << "the frame is not cleared, trial " << trial;
  }
  EXPECT_GT(handed, kTrials / 2);
}

INSTANTIATE_TEST_SUITE_P(Threads, ProjectedBands, ::testing::Values(1, 2, 3, 5, 8));

// The choice between the caller alone and bands, on a build with drawing
// threads (without them every frame is the caller's, below).
#ifndef FLYOVER_NO_THREADS

// Which way each of 600 frames in a row of one mode is painted on four
// threads: bands are tried now and then for triangles (at least every
// 1,024th frame), never for boxes, unless choosing is off.
TEST(ChooseBanded, BoxesOnTheCallerAloneTrianglesTriedOnBands) {
  struct Case {
    int16_t mode;
    bool choose;
    bool some_banded, some_alone;
  };
  const Case cases[] = {
      {0, true, false, true}, {3, true, false, true},  {1, true, true, true},
      {2, true, true, true},  {0, false, true, false}, {1, false, true, false},
  };
  for (const Case& c : cases) {
    auto bands = std::make_unique<render::Bands>();
    render::StartBands(*bands, 4);
    bands->choice.choose = c.choose;
    int banded = 0;
    for (int frame = 0; frame < 600; ++frame) banded += render::ChooseBanded(*bands, render::GroundOf(c.mode));
    EXPECT_EQ(banded > 0, c.some_banded) << "mode " << c.mode << " choose " << c.choose;
    EXPECT_EQ(banded < 600, c.some_alone) << "mode " << c.mode << " choose " << c.choose;
  }
}

// Box frames between triangle frames leave the triangles' choice working:
// bands are still tried for them.
TEST(ChooseBanded, BoxFramesBetweenTriangleFramesKeepTheTrials) {
  auto bands = std::make_unique<render::Bands>();
  render::StartBands(*bands, 4);
  int banded = 0;
  for (int frame = 0; frame < 1200; ++frame) {
    const bool box = frame % 2 == 0;
    const bool way = render::ChooseBanded(*bands, box ? render::Ground::Boxes : render::Ground::Flat);
    ASSERT_FALSE(box && way) << "frame " << frame;
    banded += way;
  }
  EXPECT_GT(banded, 0);
}

#endif  // FLYOVER_NO_THREADS

// The policy on made-up frame times: frame n lasts cost(n, banded), and the
// way each frame was painted is kept.
template <class Cost>
std::vector<bool> Paint(render::Bands& bands, int frames, Cost cost) {
  using namespace std::chrono;
  std::vector<bool> ways;
  auto now = steady_clock::time_point{} + hours(1);
  for (int frame = 0; frame < frames; ++frame) {
    const bool banded = render::ChooseBanded(bands, render::Ground::Flat, now);
    now += nanoseconds(cost(frame, banded));
    ways.push_back(banded);
  }
  return ways;
}

int Count(const std::vector<bool>& ways, int first, int last, bool banded) {
  return static_cast<int>(std::count(ways.begin() + first, ways.begin() + last, banded));
}

#ifndef FLYOVER_NO_THREADS

// The faster way paints nearly every frame; the slower one is tried every
// 16th frame while the two are close, 16 × (slower / faster)⁶ frames apart
// beyond, and at least every 1,024th frame: one frame of the caller alone,
// or two of bands (the first only warms them up).
TEST(ChooseBanded, TheFasterWayMostFramesTheSlowerTriedAsOftenAsItIsClose) {
  struct Case {
    int64_t alone_ns, banded_ns;
    int gap;
  };
  const Case cases[] = {
      {2'000'000, 1'000'000, 1024},  {1'000'000, 2'000'000, 1024}, {2'500'000, 2'000'000, 61},
      {3'000'000, 2'000'000, 182},   {1'000'000, 1'000'000, 16},   {10'000'000, 1'000'000, 1024},
      {1'000'000, 30'000'000, 1024},
  };
  for (const Case& c : cases) {
    auto bands = std::make_unique<render::Bands>();
    render::StartBands(*bands, 4);
    const auto ways = Paint(*bands, 3100, [&](int, bool banded) { return banded ? c.banded_ns : c.alone_ns; });
    const std::string what = "alone " + std::to_string(c.alone_ns) + " ns, banded " + std::to_string(c.banded_ns);
    // Equal times: the way timed first stays, and the other is the one tried.
    const bool slower = c.alone_ns == c.banded_ns ? !ways[100] : c.banded_ns > c.alone_ns;
    std::vector<int> gaps, lengths;
    for (int frame = 100, last = -1; frame < 3100; ++frame) {
      if (ways[frame] != slower) continue;
      if (ways[frame - 1] == slower) {
        ++lengths.back();
        continue;
      }
      if (last >= 0) gaps.push_back(frame - last);
      last = frame;
      lengths.push_back(1);
    }
    ASSERT_FALSE(gaps.empty()) << what;
    const int length = slower ? 2 : 1;
    EXPECT_EQ(*std::min_element(lengths.begin(), lengths.end()), length) << what;
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), length) << what;
    EXPECT_EQ(*std::min_element(gaps.begin(), gaps.end()), c.gap) << what;
    EXPECT_EQ(*std::max_element(gaps.begin(), gaps.end()), c.gap) << what;
  }
}

// Bands fast at first, then slow for a while (the other cores got busy), then
// fast again, against the caller alone at a steady 2 ms. Bands, being painted,
// are timed every frame and dropped within a few; the caller alone is then
// painted, and bands are only timed when tried, so taking them back can take
// a few tries, each closer to the last: within 100 frames.
TEST(ChooseBanded, FollowsAChangeOfWhichWayIsFaster) {
  auto bands = std::make_unique<render::Bands>();
  render::StartBands(*bands, 4);
  const auto ways = Paint(*bands, 3000, [](int frame, bool banded) -> int64_t {
    if (!banded) return 2'000'000;
    return frame >= 1000 && frame < 2000 ? 3'000'000 : 1'000'000;
  });
  // Apart 2: one frame in 256 the other way. Slow bands are tried one frame
  // in 81 once their figure has risen to 3 ms, and more often (one in 18)
  // while it is still near 2 ms.
  EXPECT_GE(Count(ways, 500, 1000, true), 500 - 500 / 64 - 1);
  EXPECT_GE(Count(ways, 1010, 2000, false), 990 - 990 / 18 - 1);
  EXPECT_GE(Count(ways, 2100, 3000, true), 900 - 900 / 64 - 1);
}

// Bands at 1 ms against the caller alone at 2 ms, with now and then one
// banded frame stalled for 30 ms (the machine busy for a moment): bands go
// on painting nearly every frame.
TEST(ChooseBanded, AStalledFrameDoesNotKeepItsWayOut) {
  auto bands = std::make_unique<render::Bands>();
  render::StartBands(*bands, 4);
  int stalls = 0;
  const auto ways = Paint(*bands, 3000, [&](int frame, bool banded) -> int64_t {
    if (!banded) return 2'000'000;
    if (frame >= 500 && frame % 300 == 0) return ++stalls, 30'000'000;
    return 1'000'000;
  });
  ASSERT_GE(stalls, 8);
  EXPECT_GE(Count(ways, 500, 3000, true), 2500 - 2500 / 64 - 2 * stalls);
}

// The workers are woken a frame ahead of a round that follows a frame on the
// caller alone, and at no other choice: with bands the slower way, at the
// start of the frame before each try of them; with bands the faster way, at
// the start of each try of the caller alone. (No round runs here: only the
// choices are made.)
TEST(ChooseBanded, WakesTheWorkersAFrameAheadOfARound) {
  using namespace std::chrono;
  for (const bool bands_faster : {false, true}) {
    auto bands = std::make_unique<render::Bands>();
    render::StartBands(*bands, 4);
    auto now = steady_clock::time_point{} + hours(1);
    std::vector<bool> ways, woken;
    for (int frame = 0; frame < 3000; ++frame) {
      const uint32_t before = bands->workers.wakings();
      const bool banded = render::ChooseBanded(*bands, render::Ground::Flat, now);
      woken.push_back(bands->workers.wakings() != before);
      ways.push_back(banded);
      now += nanoseconds(banded == bands_faster ? 1'000'000 : 1'200'000);
    }
    int wakes = 0;
    for (std::size_t frame = 100; frame + 1 < ways.size(); ++frame) {
      const bool ahead_of_a_round = !ways[frame] && ways[frame + 1];
      EXPECT_EQ(woken[frame], ahead_of_a_round) << "bands faster " << bands_faster << ", frame " << frame;
      wakes += woken[frame];
    }
    EXPECT_GT(wakes, 5) << "bands faster " << bands_faster;
  }
}

#endif  // FLYOVER_NO_THREADS

// With one thread there is nothing to choose: never banded. A build without
// drawing threads has that one whatever it is asked for.
TEST(ChooseBanded, OneThreadIsNeverBanded) {
#ifdef FLYOVER_NO_THREADS
  const int asked = 4;
#else
  const int asked = 1;
#endif
  auto bands = std::make_unique<render::Bands>();
  render::StartBands(*bands, asked);
  EXPECT_EQ(bands->workers.threads(), 1);
  const auto ways = Paint(*bands, 600, [](int, bool banded) -> int64_t { return banded ? 1 : 1'000'000; });
  EXPECT_EQ(Count(ways, 0, 600, true), 0);
}

}  // namespace
}  // namespace flyover
