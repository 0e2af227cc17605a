// The cell painter: culling of whole cells, the clipped bounding box, the
// colour from the first corner's water flag, back-to-front order, the shade
// rings, and the texture painted at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string_view>

#include "control/program.hpp"
#include "render/cell_order.hpp"
#include "render/painters.hpp"
#include "render/reference.hpp"
#include "render/stages.hpp"
#include "render/tables.hpp"
#include "support/test_host.hpp"

namespace flyover {
namespace {

using render::CULLED;
using render::Frame;
using render::PatchIndex;

constexpr int kW = 320, kH = 200;
constexpr int32_t kNoonAndAHalf = ((12 * 60 + 0) * 60 + 0) * 100 + 50;

uint8_t Pixel(const Frame& f, int x, int y) { return f.pixels()[y * kW + x]; }

int CountPixels(const Frame& f, uint8_t colour) {
  return static_cast<int>(std::count(f.pixels(), f.pixels() + kW * kH, colour));
}

struct Point {
  int16_t x, y;
};

// A patch where every vertex is culled until a test places some on the screen.
class Cells : public ::testing::Test {
 protected:
  Cells() {
    render::BuildTables(tables);
    pr.ProjX.fill(CULLED);
    pr.ProjY.fill(CULLED);
    for (int v = 0; v < 16; ++v)
      for (int u = 0; u < 16; ++u)
        texture.Texture[4 + static_cast<std::size_t>(v * 16 + u)] = (u == 0 || v == 0) ? 0 : 255;
  }

  void Place(int dr, int dc, Point p) {
    const auto i = static_cast<std::size_t>(PatchIndex(dr, dc));
    pr.ProjX[i] = p.x;
    pr.ProjY[i] = p.y;
  }
  void Water(int dr, int dc, int16_t flag) { pr.WaterFlag[static_cast<std::size_t>(PatchIndex(dr, dc))] = flag; }

  // Corners V0 (dr, dc), V1 (dr, dc + 1), V2 (dr - 1, dc), V3 (dr - 1, dc + 1).
  void PlaceCell(int dc, int dr, Point v0, Point v1, Point v2, Point v3) {
    Place(dr, dc, v0);
    Place(dr, dc + 1, v1);
    Place(dr - 1, dc, v2);
    Place(dr - 1, dc + 1, v3);
  }
  // An upright square of side `side` with its top-left corner at (x, y).
  void PlaceSquare(int dc, int dr, int16_t x, int16_t y, int16_t side) {
    const auto r = static_cast<int16_t>(x + side), b = static_cast<int16_t>(y + side);
    PlaceCell(dc, dr, {x, y}, {r, y}, {x, b}, {r, b});
  }

  void Draw(int mode, int dc, int dr, int16_t shade) {
    render::DrawCell(*frame, pr, texture, render::GroundOf(static_cast<int16_t>(mode)), static_cast<int16_t>(dc),
                     static_cast<int16_t>(dr), shade);
  }
  void Paint(int mode) {
    render::PaintCells(*frame, pr, texture, tables, render::GroundOf(static_cast<int16_t>(mode)), *cell_boxes);
  }
  int16_t Shade(int a, int b) const { return tables.Shade(a, b); }

  render::Tables tables;
  render::Projection pr;
  render::TextureBlock texture;
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::unique_ptr<render::CellBoxes> cell_boxes = std::make_unique<render::CellBoxes>();
};

TEST_F(Cells, CellWithACulledCornerDrawsNothingInAnyMode) {
  for (int mode : {0, 1, 2}) {
    for (int culled = -1; culled < 4; ++culled) {
      for (int16_t mark : {CULLED, int16_t{-32768}}) {
        pr.ProjX.fill(CULLED);
        pr.ProjY.fill(CULLED);
        PlaceSquare(3, 4, 100, 100, 16);
        const int dr[] = {4, 4, 3, 3}, dc[] = {3, 4, 3, 4};
        // Only ProjX marks a culled vertex; its ProjY stays on the screen.
        if (culled >= 0) pr.ProjX[static_cast<std::size_t>(PatchIndex(dr[culled], dc[culled]))] = mark;
        frame = std::make_unique<Frame>();
        Draw(mode, 3, 4, 60);
        const int drawn = kW * kH - CountPixels(*frame, 0);
        if (culled < 0) {
          EXPECT_GT(drawn, 100) << "mode " << mode;
        } else {
          EXPECT_EQ(drawn, 0) << "mode " << mode << ", corner V" << culled << " at " << mark;
        }
      }
    }
  }
}

// The outermost column of vertices (dc 31) and every ProjY on the screen,
// everything else culled, and a shade table lit to its edge: a cell reaching
// past the patch would find its missing corners beyond the grids' ends.
// Cells stop at offset 30, so none has all four corners and nothing is drawn.
TEST_F(Cells, NoCellReachesPastThePatchWhateverTheShadeTableHolds) {
  tables.ShadeTable.fill(50);
  pr.ProjY.fill(100);
  for (int dr = -31; dr <= 31; ++dr) Place(dr, 31, {160, 100});
  for (int mode : {0, 1, 2}) {
    Paint(mode);
    EXPECT_EQ(CountPixels(*frame, 0), kW * kH) << "mode " << mode;
  }
}

TEST_F(Cells, BoxCoversTheCornersBoundingRectangleClippedToTheFrame) {
  struct Case {
    const char* what;
    Point v0, v1, v2, v3;
    int left, top, right, bottom;  // right < left: nothing
  };
  const Case cases[] = {
      {"a diamond fills its whole bounding box", {50, 40}, {60, 50}, {40, 50}, {50, 60}, 40, 40, 60, 60},
      {"partly above and left", {-10, -5}, {5, -5}, {-10, 8}, {5, 8}, 0, 0, 5, 8},
      {"partly below and right", {310, 190}, {330, 190}, {310, 210}, {330, 210}, 310, 190, 319, 199},
      {"wholly left", {-20, 50}, {-1, 50}, {-20, 60}, {-1, 60}, 1, 0, 0, 0},
      {"wholly right", {320, 50}, {340, 50}, {320, 60}, {340, 60}, 1, 0, 0, 0},
      {"wholly above", {50, -30}, {60, -30}, {50, -1}, {60, -1}, 1, 0, 0, 0},
      {"wholly below", {50, 200}, {60, 200}, {50, 230}, {60, 230}, 1, 0, 0, 0},
      {"four corners on one pixel", {7, 9}, {7, 9}, {7, 9}, {7, 9}, 7, 9, 7, 9},
      {"one column", {5, 5}, {5, 5}, {5, 20}, {5, 20}, 5, 5, 5, 20},
      {"just on the frame's edges", {0, 0}, {319, 0}, {0, 199}, {319, 199}, 0, 0, 319, 199},
      {"far beyond every edge", {-9000, -9000}, {9000, -9000}, {-9000, 9000}, {9000, 9000}, 0, 0, 319, 199},
      {"corners in any order", {30, 80}, {10, 95}, {25, 70}, {12, 71}, 10, 70, 30, 95},
  };
  for (const Case& c : cases) {
    PlaceCell(0, 10, c.v0, c.v1, c.v2, c.v3);
    frame = std::make_unique<Frame>();
    Draw(0, 0, 10, 50);
    auto expected = std::make_unique<Frame>();
    for (int y = c.top; y <= c.bottom && c.left <= c.right; ++y)
      std::fill(expected->pixels() + y * kW + c.left, expected->pixels() + y * kW + c.right + 1, uint8_t{50});
    EXPECT_TRUE(frame->FrameBuffer == expected->FrameBuffer) << c.what;
  }
}

TEST_F(Cells, OnlyTheFirstCornersWaterFlagDecidesTheColour) {
  struct Case {
    int16_t v0, v1, v2, v3;
    uint8_t colour;
  };
  const Case cases[] = {{1, 0, 0, 0, 178}, {0, 1, 1, 1, 50}, {1, 1, 1, 1, 178}, {0, 0, 0, 0, 50}, {0, 1, 0, 0, 50}};
  for (int mode : {0, 1}) {
    for (const Case& c : cases) {
      PlaceSquare(-5, 7, 60, 60, 20);
      Water(7, -5, c.v0);
      Water(7, -4, c.v1);
      Water(6, -5, c.v2);
      Water(6, -4, c.v3);
      frame = std::make_unique<Frame>();
      Draw(mode, -5, 7, 50);
      EXPECT_EQ(Pixel(*frame, 65, 65), c.colour) << "mode " << mode << ", flags " << c.v0 << c.v1 << c.v2 << c.v3;
      EXPECT_EQ(CountPixels(*frame, 50) + CountPixels(*frame, 178) + CountPixels(*frame, 0), kW * kH);
    }
  }
}

TEST_F(Cells, ModesOtherThanOneAndTwoDrawBoxes) {
  // A real view of the start-up terrain, looking a little down.
  testing::TestHost host(kNoonAndAHalf);
  auto p = std::make_unique<control::Program>(host, "");
  control::StartUp(*p);
  p->camera.Pitch = 8;
  render::ReadViewTrigonometry(pr, p->tables, p->camera.Pitch, p->camera.Yaw);
  render::ProjectPatch(pr, p->terrain, p->ripples, control::ViewOf(*p));
  auto boxes = std::make_unique<Frame>();
  render::PaintCells(*boxes, pr, texture, tables, render::Ground::Boxes, *cell_boxes);
  for (int mode : {3, -1, 7, 32767, -32768}) {
    frame = std::make_unique<Frame>();
    Paint(mode);
    EXPECT_TRUE(frame->FrameBuffer == boxes->FrameBuffer) << "mode " << mode;
  }
  frame = std::make_unique<Frame>();
  Paint(1);
  EXPECT_FALSE(frame->FrameBuffer == boxes->FrameBuffer) << "triangles look different from boxes";
  EXPECT_GT(kW * kH - CountPixels(*boxes, 0), kW * kH / 4);
}

// Each ground's row of the painters' table: its projection gives the patch
// by the rule, and its painter on the caller alone paints what its cells
// drawn one by one in painter's order paint, over a real view of the
// start-up terrain.
TEST_F(Cells, EachGroundsPaintersProjectAndPaintAsItsCellsDrawOneByOne) {
  testing::TestHost host(kNoonAndAHalf);
  auto p = std::make_unique<control::Program>(host, "");
  control::StartUp(*p);
  p->camera.Pitch = 8;
  const render::View view = control::ViewOf(*p);
  for (const render::Ground ground : {render::Ground::Boxes, render::Ground::Flat, render::Ground::Textured}) {
    const render::Painter& painter = render::PainterFor(ground);
    const auto shown = ::testing::PrintToString(static_cast<int>(ground));
    render::Projection by_vertex;
    render::ReadViewTrigonometry(pr, p->tables, view.Pitch, view.Yaw);
    by_vertex = pr;
    painter.project(pr, p->terrain, p->ripples, view);
    render::reference::ProjectPatch(by_vertex, p->terrain, p->ripples, view);
    EXPECT_TRUE(pr.ProjX == by_vertex.ProjX && pr.ProjY == by_vertex.ProjY && pr.WaterFlag == by_vertex.WaterFlag)
        << "ground " << shown;
    frame = std::make_unique<Frame>();
    painter.alone(*frame, pr, p->renderer.texture, p->tables, *cell_boxes);
    auto one_by_one = std::make_unique<Frame>();
    render::VisitCells(p->tables, [&](int16_t dc, int16_t dr, int16_t shade) {
      render::DrawCell(*one_by_one, pr, p->renderer.texture, ground, dc, dr, shade);
    });
    EXPECT_TRUE(frame->FrameBuffer == one_by_one->FrameBuffer) << "ground " << shown;
    EXPECT_GT(kW * kH - CountPixels(*frame, 0), kW * kH / 4) << "ground " << shown;
  }
}

TEST_F(Cells, NearerCellsArePaintedOverFartherOnes) {
  // Two cells of the disc on overlapping strips of one row: the first covers
  // columns 100..110, the second 105..115. Where they overlap, the cell drawn
  // later shows. Every other cell is culled.
  struct Cell {
    int dc, dr;
    int16_t water;  // tells apart two cells of the same shade ring
  };
  struct Case {
    const char* what;
    Cell earlier, later;
  };
  const Case cases[] = {
      {"farther row first", {0, 20, 0}, {0, 5, 0}},
      {"the rows behind advance with the rows ahead", {0, -20, 0}, {0, 5, 0}},
      {"within a row, outer cells first", {10, 5, 0}, {-3, 5, 0}},
      {"a larger row offset first, whatever the column", {3, -10, 0}, {-20, 9, 0}},
      {"same ring: ahead-right before left-behind", {7, 5, 1}, {-7, -5, 0}},
      {"same ring: behind-right before ahead-left", {7, -5, 1}, {-7, 5, 0}},
      {"same ring: ahead-right before behind-right", {7, 5, 1}, {7, -5, 0}},
  };
  for (const Case& c : cases) {
    for (const bool earlier_on_the_left : {true, false}) {
      pr.ProjX.fill(CULLED);
      pr.ProjY.fill(CULLED);
      pr.WaterFlag.fill(0);
      const Cell& left = earlier_on_the_left ? c.earlier : c.later;
      const Cell& right = earlier_on_the_left ? c.later : c.earlier;
      PlaceCell(left.dc, left.dr, {100, 100}, {110, 100}, {100, 100}, {110, 100});
      PlaceCell(right.dc, right.dr, {105, 100}, {115, 100}, {105, 100}, {115, 100});
      Water(c.earlier.dr, c.earlier.dc, c.earlier.water);
      Water(c.later.dr, c.later.dc, c.later.water);
      const auto colour = [&](const Cell& cell) {
        return static_cast<uint8_t>(cell.water * 128 + Shade(std::abs(cell.dr), std::abs(cell.dc)));
      };
      frame = std::make_unique<Frame>();
      Paint(0);
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Pixel(*frame, 102, 100), colour(left));
      EXPECT_EQ(Pixel(*frame, 113, 100), colour(right));
      for (int x = 105; x <= 110; ++x) EXPECT_EQ(Pixel(*frame, x, 100), colour(c.later)) << x;
      ASSERT_NE(colour(c.earlier), colour(c.later));
    }
  }
}

// The banded painter and the caller alone against the rule's painter: the
// cell list built in pieces on the threads, each band drawing what every
// piece binned for it, must write the very same frame, whatever the cut of
// the bands. Patches are
// jittered grids over and around the frame, with culled corners, water and
// a few corners flung far off it, in every mode.
class BandedCells : public Cells, public ::testing::WithParamInterface<int> {
 protected:
  int16_t Between(int lo, int hi) { return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(random)); }

  void RandomPatch() {
    const int scale = Between(3, 24), left = Between(-400, 300), top = Between(-300, 250);
    for (int dc = -render::kPatchHalf; dc <= render::kPatchHalf; ++dc) {
      for (int dr = -render::kPatchHalf; dr <= render::kPatchHalf; ++dr) {
        const auto i = static_cast<std::size_t>(PatchIndex(dr, dc));
        pr.ProjX[i] = static_cast<int16_t>(left + (dc + 31) * scale + Between(-scale, scale));
        pr.ProjY[i] = static_cast<int16_t>(top + (31 - dr) * scale / 2 + Between(-scale, scale));
        pr.WaterFlag[i] = static_cast<int16_t>(Between(0, 7) == 0);
        const int roll = Between(0, 999);
        if (roll < 30) pr.ProjX[i] = CULLED;
        if (roll >= 30 && roll < 32) pr.ProjX[i] = Between(-32000, 32767);  // far off either side
        if (roll >= 32 && roll < 34) pr.ProjY[i] = Between(-32000, 32767);
      }
    }
  }

  std::mt19937 random{static_cast<uint32_t>(GetParam())};
};

TEST_P(BandedCells, BandByBandAndOnTheCallerAloneWriteWhatTheRulePaints) {
  const int threads = GetParam();
  auto bands = std::make_unique<render::Bands>();
  render::StartBands(*bands, threads);
  for (int k = 0; k < 36; ++k) {
    const auto mode = static_cast<int16_t>(k % 3);
    // Every other textured patch with the texture of start-up, drawn as runs.
    for (auto& texel : texture.Texture) texel = static_cast<uint8_t>(Between(0, 255));
    if (k % 6 == 2) {
      for (std::size_t i = 0; i < 256; ++i) texture.Texture[4 + i] = (i < 16 || i % 16 == 0) ? 0 : 255;
    }
    RandomPatch();
    // What the rows took lately decides the cut: uneven, at random.
    for (float& cost : bands->cut.row_cost) cost = Between(0, 9) == 0 ? static_cast<float>(Between(1, 20000)) : 1.0f;
    auto ruled = std::make_unique<Frame>(), alone = std::make_unique<Frame>(), banded = std::make_unique<Frame>();
    render::reference::PaintCells(*ruled, pr, texture, tables, mode);
    render::PaintCells(*alone, pr, texture, tables, render::GroundOf(mode), *cell_boxes);
    render::PaintBanded(*banded, pr, texture, tables, render::GroundOf(mode), *bands);
    ASSERT_EQ(alone->FrameBuffer, ruled->FrameBuffer) << "the caller alone, mode " << mode << ", patch " << k;
    ASSERT_EQ(banded->FrameBuffer, ruled->FrameBuffer) << threads << " threads, mode " << mode << ", patch " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, BandedCells, ::testing::Values(1, 2, 3, 5, 8));

TEST_F(Cells, EachCellTakesTheShadeOfItsRing) {
  struct Case {
    int dc, dr;
    int16_t water;
    int colour;  // -1: not drawn
  };
  const Case cases[] = {
      {0, 0, 0, 111},    {0, 0, 1, 239},   {-1, 0, 0, 107}, {0, -1, 1, 235}, {30, 0, 0, 4},
      {-30, 0, 0, 4},    {0, 30, 1, 132},  {0, -30, 0, 4},  {21, 21, 0, 5},  {22, 22, 0, -1},
      {-22, -22, 0, -1}, {22, -22, 1, -1}, {0, 31, 0, -1},  // the row offset 31 is outside the disc
  };
  for (const Case& c : cases) {
    pr.ProjX.fill(CULLED);
    pr.ProjY.fill(CULLED);
    pr.WaterFlag.fill(0);
    PlaceSquare(c.dc, c.dr, 150, 90, 6);
    Water(c.dr, c.dc, c.water);
    frame = std::make_unique<Frame>();
    Paint(0);
    if (c.colour < 0) {
      EXPECT_EQ(CountPixels(*frame, 0), kW * kH) << "cell " << c.dc << ", " << c.dr;
    } else {
      EXPECT_EQ(Pixel(*frame, 153, 93), c.colour) << "cell " << c.dc << ", " << c.dr;
      EXPECT_EQ(CountPixels(*frame, static_cast<uint8_t>(c.colour)), 49) << "cell " << c.dc << ", " << c.dr;
    }
  }
}

// ---- the texture painted at start-up ----

class StartUpTexture : public ::testing::Test {
 protected:
  void Start(std::string_view tail) {
    program = std::make_unique<control::Program>(host, tail);
    control::StartUp(*program);
  }
  // Every vertex of the map at one height, the camera standing on it and
  // looking down enough to see the near cells.
  void FlatMap(uint8_t height, int16_t camera_height) {
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) terrain::HeightAt(program->terrain, x, y) = height;
    program->camera.CamZ = camera_height;
    program->camera.Pitch = 12;
  }
  const uint8_t* Screen() const { return program->machine.Screen.pixels.data(); }

  testing::TestHost host{kNoonAndAHalf};
  std::unique_ptr<control::Program> program;
};

TEST_F(StartUpTexture, TexelRowZeroAndColumnZeroAreZeroAndTheRestFull) {
  Start("2");
  const auto& tex = program->renderer.texture;
  EXPECT_EQ(tex.Texture[0] | tex.Texture[1] << 8, 128);  // 16 pixels * 8
  EXPECT_EQ(tex.Texture[2] | tex.Texture[3] << 8, 16);
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) EXPECT_EQ(tex.texel(u, v), (u == 0 || v == 0) ? 0 : 255) << "texel " << u << ", " << v;
}

TEST_F(StartUpTexture, TexturedFrameOfTheStartUpTerrainIsNotBlack) {
  Start("2");
  control::RenderFrame(*program);
  // The level view shows ground below the horizon only, and the texel lines
  // of every cell stay dark: still a good eighth of the screen is lit.
  const auto lit = std::count_if(Screen(), Screen() + kW * kH, [](uint8_t c) { return c != 0; });
  EXPECT_GT(lit, kW * kH / 8);
}

TEST_F(StartUpTexture, WaterStaysWaterAndLandStaysLandUnderTheShade) {
  struct Case {
    uint8_t height;
    int16_t camera_height;
    int lowest, highest;  // of the lit pixels
  };
  // A full texel keeps water colours 129..239 as they are and turns land
  // colours 1..111 into 0..110.
  const Case cases[] = {{50, 80, 129, 239}, {100, 100, 1, 110}};
  for (const Case& c : cases) {
    Start("2");
    FlatMap(c.height, c.camera_height);
    control::RenderFrame(*program);
    int lit = 0;
    for (int i = 0; i < kW * kH; ++i) {
      const int colour = Screen()[i];
      if (colour == 0) continue;
      ++lit;
      ASSERT_GE(colour, c.lowest) << "height " << int{c.height} << ", pixel " << i % kW << ", " << i / kW;
      ASSERT_LE(colour, c.highest) << "height " << int{c.height} << ", pixel " << i % kW << ", " << i / kW;
    }
    EXPECT_GT(lit, kW * kH / 4) << "height " << int{c.height};
  }
}

}  // namespace
}  // namespace flyover
