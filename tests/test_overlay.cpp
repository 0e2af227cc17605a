// The map overlay: which height-map cell each of its 128x128 pixels shows at
// a few headings, the truncating division left of cell 0, the blend with the
// picture underneath and the camera's marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/program.hpp"
#include "render/reference.hpp"
#include "render/stages.hpp"
#include "render/tables.hpp"
#include "support/test_host.hpp"
#include "terrain/terrain.hpp"

namespace flyover {
namespace {

using render::Frame;

constexpr int kW = 320, kH = 200;
constexpr int32_t kNoonAndAHalf = ((12 * 60 + 0) * 60 + 0) * 100 + 50;

int Blend(int m, int h) { return (m & 128) + (m & 127) / 4 + h / 4; }

class Overlay : public ::testing::Test {
 protected:
  Overlay() { render::BuildTables(tables); }

  void RandomMap(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) terrain::HeightAt(map, x, y) = static_cast<uint8_t>(rng() & 255);
  }
  void RandomFrame(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < kW * kH; ++i) frame->pixels()[i] = static_cast<uint8_t>(rng() & 255);
  }
  void Draw(int16_t yaw, int16_t cell_x, int16_t cell_y) {
    render::ReadViewTrigonometry(pr, tables, 0, yaw);
    render::DrawMapOverlay(*frame, pr, map, cell_x, cell_y);
  }
  int H(int x, int y) const { return terrain::HeightAt(map, x, y); }
  uint8_t Pixel(int x, int y) const { return frame->pixels()[y * kW + x]; }

  // Every pixel of the overlay against the cell `shown` names for it, and
  // every pixel outside it unchanged.
  void ExpectOverlay(const Frame& before, const std::function<std::pair<int, int>(int j, int i)>& shown) {
    for (int i = 0; i < kH; ++i) {
      for (int j = 0; j < kW; ++j) {
        const uint8_t m = before.pixels()[i * kW + j];
        int expected = m;
        if (j == 64 && i == 64) {
          expected = 255;
        } else if (j < 128 && i < 128) {
          const auto [x, y] = shown(j, i);
          expected = Blend(m, H(x & 127, y & 127));
        }
        ASSERT_EQ(Pixel(j, i), expected) << "pixel (" << j << ", " << i << ")";
      }
    }
  }

  render::Tables tables;
  render::Projection pr;
  terrain::Terrain map;
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
};

TEST_F(Overlay, AtYawZeroEachPixelShowsTheCellItsOffsetFromTheCentreNames) {
  RandomMap(1);
  const std::pair<int, int> cells[] = {{80, 50}, {0, 0}, {127, 127}, {10, 120}};
  for (const auto& cell : cells) {
    const int cx = cell.first, cy = cell.second;
    RandomFrame(static_cast<uint32_t>(cx * 128 + cy));
    const Frame before = *frame;
    Draw(0, static_cast<int16_t>(cx), static_cast<int16_t>(cy));
    SCOPED_TRACE(::testing::Message() << "camera cell " << cx << ", " << cy);
    ExpectOverlay(before, [&](int j, int i) { return std::pair{cx + j - 64, cy + i - 64}; });
  }
}

TEST_F(Overlay, AtAQuarterTurnRightwardWalksDownTheRowsAndDownwardAlongTheColumns) {
  RandomMap(2);
  const std::pair<int, int> cells[] = {{80, 50}, {3, 125}};
  for (const auto& cell : cells) {
    const int cx = cell.first, cy = cell.second;
    RandomFrame(7);
    const Frame before = *frame;
    Draw(64, static_cast<int16_t>(cx), static_cast<int16_t>(cy));
    SCOPED_TRACE(::testing::Message() << "camera cell " << cx << ", " << cy);
    ExpectOverlay(before, [&](int j, int i) { return std::pair{cx + (i - 64), cy - (j - 64)}; });
  }
}

TEST_F(Overlay, LeftOfCellZeroTheColumnIsTruncatedTowardZero) {
  // Yaw 32: both steps are 91, U = 91 (j - 65) on row 63 with the camera in
  // column 0. Heights 4 (x AND 63) show the column on an empty frame.
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) terrain::HeightAt(map, x, y) = static_cast<uint8_t>(4 * (x & 63));
  Draw(32, 0, 64);
  // U = -455 -364 -273 -182 -91 0 91 182 273 364 455: column 0 shows three
  // pixels wide, and the columns left of it are one above the floored ones.
  const int columns[] = {125, 126, 126, 127, 0, 0, 0, 1, 2, 2, 3};
  for (int j = 60; j <= 70; ++j) EXPECT_EQ(Pixel(j, 63), columns[j - 60] & 63) << "column " << j;
}

TEST_F(Overlay, AtYawThirtyTwoEveryPixelShowsTheTruncatedMapCoordinates) {
  RandomMap(3);
  for (const int cx : {0, 30, 90, 100}) {
    const int cy = 20;
    RandomFrame(11);
    const Frame before = *frame;
    Draw(32, static_cast<int16_t>(cx), static_cast<int16_t>(cy));
    SCOPED_TRACE(::testing::Message() << "camera cell " << cx << ", " << cy);
    int truncated = 0;
    ExpectOverlay(before, [&](int j, int i) {
      const int u = 128 * cx + 91 * (j - 64) + 91 * (i - 64);
      const int v = 128 * cy - 91 * (j - 64) + 91 * (i - 64);
      if (u < 0 && u % 128 != 0) ++truncated;
      return std::pair{u / 128, v / 128};  // C++ division truncates toward zero too
    });
    EXPECT_EQ(truncated > 0, cx < 91) << "pixels left of cell 0";
  }
}

TEST_F(Overlay, BlendKeepsBitSevenAndAddsAQuarterOfTheHeight) {
  struct Case {
    uint8_t m, h, out;
  };
  const Case cases[] = {
      {0, 0, 0},     {0, 255, 63},    {0, 3, 0},     {127, 255, 94}, {255, 255, 222},
      {128, 3, 128}, {200, 100, 171}, {131, 0, 128}, {129, 7, 129},  {64, 64, 32},
  };
  for (const Case& c : cases) {
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) terrain::HeightAt(map, x, y) = c.h;
    std::fill(frame->pixels(), frame->pixels() + kW * kH, c.m);
    Draw(0, 80, 50);
    EXPECT_EQ(Pixel(0, 0), c.out) << "frame " << int{c.m} << ", height " << int{c.h};
    EXPECT_EQ(Pixel(127, 127), c.out) << "frame " << int{c.m} << ", height " << int{c.h};
    EXPECT_EQ(Pixel(64, 64), 255) << "the camera's marker";
    EXPECT_EQ(Pixel(128, 0), c.m);
    EXPECT_EQ(Pixel(0, 128), c.m);
  }
}

TEST(OverlayInAFrame, OverAFullyCulledViewTheMapShowsTheBareHeights) {
  // Looking straight up nothing lies in front of the camera, so the frame is
  // empty when the overlay is drawn and the presented screen shows h div 4.
  testing::TestHost host(kNoonAndAHalf);
  auto p = std::make_unique<control::Program>(host, "");
  control::StartUp(*p);
  p->MapVisible = 1;
  p->camera.Pitch = 192;
  control::RenderFrame(*p);
  const auto& screen = p->machine.Screen.pixels;
  const int cx = p->camera.CellX, cy = p->camera.CellY;
  for (int i = 0; i < kH; ++i) {
    for (int j = 0; j < kW; ++j) {
      int expected = 0;
      if (j == 64 && i == 64) {
        expected = 255;
      } else if (j < 128 && i < 128) {
        expected = terrain::HeightAt(p->terrain, cx + j - 64, cy + i - 64) / 4;
      }
      ASSERT_EQ(screen[static_cast<std::size_t>(i * kW + j)], expected) << "pixel (" << j << ", " << i << ")";
    }
  }
  // Presented and cleared: the next frame starts empty again.
  EXPECT_EQ(std::count(p->renderer.frame.pixels(), p->renderer.frame.pixels() + kW * kH, 0), kW * kH);
}

// ---- both paths of the overlay against the rule (render/reference.hpp) ----

// Every heading, the camera anywhere on the map (the coordinates wrap in 16
// bits far from the origin), random pictures underneath.
TEST_F(Overlay, EveryPathAgreesWithTheRuleAtEveryHeadingAndPlace) {
  std::vector<std::pair<std::string, render::DrawMapOverlayRun*>> paths = {{"DrawMapOverlay", render::DrawMapOverlay}};
  for (const auto& way : render::DrawMapOverlayWays())
    paths.emplace_back(std::string("DrawMapOverlay on ") + way.set, way.run);
  std::mt19937 random(128);
  std::uniform_int_distribution<int> cell(-300, 300);
  auto plain = std::make_unique<Frame>();
  for (const auto& [name, draw] : paths) {
    SCOPED_TRACE(name);
    for (int yaw = 0; yaw < 256; ++yaw) {
      RandomMap(static_cast<uint32_t>(yaw));
      RandomFrame(static_cast<uint32_t>(yaw + 1000));
      *plain = *frame;
      const auto x = static_cast<int16_t>(cell(random)), y = static_cast<int16_t>(cell(random));
      render::ReadViewTrigonometry(pr, tables, 0, static_cast<int16_t>(yaw));
      draw(*frame, pr, map, x, y);
      render::reference::DrawMapOverlay(*plain, pr, map, x, y);
      ASSERT_TRUE(frame->FrameBuffer == plain->FrameBuffer) << "yaw " << yaw << ", cell (" << x << ", " << y << ")";
    }
  }
}

}  // namespace
}  // namespace flyover
