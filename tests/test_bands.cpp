// The patch projected and painted in one round of the drawing threads,
// against ProjectPatch and PaintCells on the caller alone: the same frame
// over random ground from every kind of view, and the same "Overflow" where a
// drawn vertex leaves 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>

#include "platform/fatal.hpp"
#include "render/render.hpp"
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

  // A frame on the caller alone, or the fatal it ends with; the frame starts
  // as `before`.
  std::optional<platform::FatalKind> Alone(Frame& f, const Frame& before) {
    f = before;
    return testing::FatalOf([&] {
      render::ProjectPatch(pr, map, ripples, view);
      render::PaintCells(f, pr, texture, tables, view.RenderMode);
    });
  }
  std::optional<platform::FatalKind> Banded(Frame& f, const Frame& before) {
    f = before;
    // What the rows took lately decides the cut: uneven, at random.
    for (float& cost : bands->row_cost) cost = Between(0, 9) == 0 ? static_cast<float>(Between(1, 20000)) : 1.0f;
    return testing::FatalOf([&] { render::ProjectAndPaintBanded(f, pr, texture, tables, map, ripples, view, *bands); });
  }

  ::testing::AssertionResult SameFrameOrSameFatal(bool& overflowed) {
    render::ReadViewTrigonometry(pr, tables, view.Pitch, view.Yaw);
    auto before = std::make_unique<Frame>();
    for (uint8_t& v : before->FrameBuffer) v = static_cast<uint8_t>(Between(0, 255));
    auto alone = std::make_unique<Frame>(), banded = std::make_unique<Frame>();
    const auto alone_fatal = Alone(*alone, *before);
    const auto banded_fatal = Banded(*banded, *before);
    overflowed = alone_fatal.has_value();
    if (alone_fatal != banded_fatal) return ::testing::AssertionFailure() << "only one of the two overflows";
    if (!overflowed && banded->FrameBuffer != alone->FrameBuffer)
      return ::testing::AssertionFailure() << "the frames differ";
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
};

// Every mode, every heading, pitches up and down, the eye anywhere from
// below the water to high enough above it that some views overflow.
TEST_P(ProjectedBands, PaintWhatTheCallerAlonePaintsOrOverflowAsItDoes) {
  int overflows = 0, drawn = 0;
  for (int trial = 0; trial < 120; ++trial) {
    RandomGround(trial % 3 == 0);
    view.CellX = static_cast<int16_t>(Between(0, 127));
    view.CellY = static_cast<int16_t>(Between(0, 127));
    view.CamZ = static_cast<int16_t>(trial % 5 == 4 ? Between(1500, 30000) : Between(-100, 900));
    view.Pitch = static_cast<int16_t>(trial % 4 == 0 ? Between(0, 255) : (Between(0, 15) + 248) & 255);
    view.Yaw = static_cast<int16_t>((trial * 37) & 255);
    view.RenderMode = static_cast<int16_t>(trial % 3);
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

INSTANTIATE_TEST_SUITE_P(Threads, ProjectedBands, ::testing::Values(1, 2, 3, 5, 8));

// Which way each of 600 frames in a row of one mode is painted on four
// threads: bands are tried now and then for triangles (at least every 256th
// frame), never for boxes, unless choosing is off.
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
    bands->choose = c.choose;
    int banded = 0;
    for (int frame = 0; frame < 600; ++frame) banded += render::ChooseBanded(*bands, c.mode);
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
    const bool way = render::ChooseBanded(*bands, box ? int16_t{0} : int16_t{1});
    ASSERT_FALSE(box && way) << "frame " << frame;
    banded += way;
  }
  EXPECT_GT(banded, 0);
}

}  // namespace
}  // namespace flyover
