// The patch projection: culling at the near limit, the level view over flat
// ground, water substitution with the ripple field, wrap-around of the height
// map and the layout of the three grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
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

using render::CULLED;
using render::PatchIndex;

class Projection : public ::testing::Test {
 protected:
  Projection() {
    render::BuildTables(tables);
    FlatGround(100);
    camera.CellX = 64;
    camera.CellY = 64;
    camera.CamZ = 100;  // standing on the ground: every vertex lies 8 cells below the eye
    View(0, 0);
  }

  void FlatGround(uint8_t height) {
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) terrain::HeightAt(map, x, y) = height;
  }
  void View(int16_t pitch, int16_t yaw) { render::ReadViewTrigonometry(pr, tables, pitch, yaw); }
  void Project() { render::ProjectPatch(pr, map, ripples, camera); }

  int16_t X(int dr, int dc) const { return pr.ProjX[static_cast<std::size_t>(PatchIndex(dr, dc))]; }
  int16_t Y(int dr, int dc) const { return pr.ProjY[static_cast<std::size_t>(PatchIndex(dr, dc))]; }
  int16_t Water(int dr, int dc) const { return pr.WaterFlag[static_cast<std::size_t>(PatchIndex(dr, dc))]; }
  bool Culled(int dr, int dc) const { return X(dr, dc) == CULLED && Y(dr, dc) == CULLED; }

  // The ripple cell that vertex (dr, dc) samples: row dr + 33, column dc + 33,
  // the column running on into the next row.
  uint8_t& Ripple(int dr, int dc) { return ripples.current()[static_cast<std::size_t>(64 * (dr + 33) + (dc + 33))]; }

  render::Tables tables;
  terrain::Terrain map;
  terrain::RippleField ripples;
  render::View camera;  // the eye: cell and height
  render::Projection pr;
};

TEST_F(Projection, LevelViewOverFlatGroundCullsEveryRowUpToOneAhead) {
  Project();
  for (int dc = -31; dc <= 31; ++dc) {
    for (int dr = -31; dr <= 1; ++dr) EXPECT_TRUE(Culled(dr, dc)) << "dr " << dr << " dc " << dc;
    for (int dr = 2; dr <= 31; ++dr) EXPECT_FALSE(Culled(dr, dc)) << "dr " << dr << " dc " << dc;
  }
}

TEST_F(Projection, LevelViewOverFlatGroundPutsEachRowAtEightCellsBelowTheEye) {
  Project();
  // ProjY = 100 + 100 * 8 / dr, the same across the whole row.
  struct Row {
    int dr;
    int16_t y;
  };
  const Row rows[] = {{2, 500}, {3, 367}, {4, 300}, {8, 200}, {16, 150}, {31, 126}};
  for (const Row& r : rows)
    for (int dc = -31; dc <= 31; ++dc) EXPECT_EQ(Y(r.dr, dc), r.y) << "dr " << r.dr << " dc " << dc;
  // ProjX = 160 + dc * 100 / dr.
  EXPECT_EQ(X(2, -31), -1390);
  EXPECT_EQ(X(2, 0), 160);
  EXPECT_EQ(X(2, 31), 1710);
  EXPECT_EQ(X(31, -31), 60);
  EXPECT_EQ(X(31, 1), 163);
  EXPECT_EQ(X(31, 31), 260);
}

TEST_F(Projection, DepthOfExactlyOneIsCulledAndJustAboveIsProjected) {
  // The view values are set by hand so that the depth D = F CosPitch + E SinPitch
  // of the vertices on row dr lands on or right beside 1 (E is 8 everywhere).
  struct Case {
    float sin_pitch;
    int dr;
    bool culled;
    int16_t x_at_dc1, y;  // when projected
  };
  const Case cases[] = {
      {0.0f, 1, true, 0, 0},                    // D = F = 1
      {0.125f, 0, true, 0, 0},                  // D = 8 * 0.125 = 1
      {-0.0009765625f, 1, true, 0, 0},          // D = 1 - 1/128
      {0.0009765625f, 1, false, 259, 894},      // D = 1 + 1/128, W = 99.22...
      {0.125f + 0x1p-20f, 0, false, 260, 900},  // D = 1 + 2^-17, W = 99.9992...
  };
  for (const Case& c : cases) {
    pr.SinPitch = c.sin_pitch;
    pr.CosPitch = 1.0f;
    pr.SinYaw = 0.0f;
    pr.CosYaw = 1.0f;
    Project();
    SCOPED_TRACE(::testing::Message() << "SinPitch " << c.sin_pitch << " dr " << c.dr);
    if (c.culled) {
      EXPECT_TRUE(Culled(c.dr, 1));
      EXPECT_TRUE(Culled(c.dr, -5));
    } else {
      EXPECT_EQ(X(c.dr, 0), 160);
      EXPECT_EQ(X(c.dr, 1), c.x_at_dc1);
      EXPECT_EQ(Y(c.dr, 1), c.y);
    }
  }
}

TEST_F(Projection, HeightEightyIsLandAndBelowItWaterRaisedByASixthOfTheRipple) {
  // Vertex (dr 10, dc 5) in the level view: ProjY = 100 + 10 E, E = (100 - h) / 6 + 8.
  struct Case {
    uint8_t height, ripple;
    int16_t water, y;
  };
  const Case cases[] = {
      {80, 200, 0, 213},  // land at 80: the ripple is not read
      {79, 0, 1, 213},    // calm water lies at 80
      {0, 5, 1, 213},     // 5 div 6 = 0: still 80
      {79, 6, 1, 212},    // 81
      {79, 200, 1, 158},  // 80 + 33 = 113
      {79, 255, 1, 143},  // the highest ripple: 122
      {113, 0, 0, 158},   // land at 113 stands where the water above does
      {200, 0, 0, 13},
  };
  for (const Case& c : cases) {
    terrain::HeightAt(map, camera.CellX + 5, camera.CellY - 10) = c.height;
    Ripple(10, 5) = c.ripple;
    Project();
    SCOPED_TRACE(::testing::Message() << "height " << int{c.height} << " ripple " << int{c.ripple});
    EXPECT_EQ(Water(10, 5), c.water);
    EXPECT_EQ(Y(10, 5), c.y);
    EXPECT_EQ(X(10, 5), 210);
    EXPECT_EQ(Water(10, 4), 0);
    EXPECT_EQ(Y(10, 4), 180);  // its neighbour on the ground at 100
  }
}

TEST_F(Projection, WaterVertexSamplesTheRippleCellAtItsOwnOffsetFromTheCentre) {
  FlatGround(40);  // all water, calm at 80: E = 20 / 6 + 8 everywhere
  struct Case {
    int dr, dc;
    std::size_t cell;  // ripple cell written
    int16_t y;         // 100 + 800 / dr: the raised vertex stands at CamZ, E = 8
  };
  const Case cases[] = {
      {5, -7, 38 * 64 + 26, 260},
      {20, 12, 53 * 64 + 45, 140},
      {2, 31, 36 * 64 + 0, 500},  // the last column reads column 0 of the next row
  };
  for (const Case& c : cases) {
    ripples = terrain::RippleField{};
    ripples.current()[c.cell] = 120;  // 80 + 20 = 100
    Project();
    SCOPED_TRACE(::testing::Message() << "dr " << c.dr << " dc " << c.dc);
    EXPECT_EQ(Y(c.dr, c.dc), c.y);
    for (int dr = 2; dr <= 30; ++dr) {
      const int16_t calm = Y(dr, 0);  // 100 + 1133.3 / dr
      for (int dc = -31; dc <= 31; ++dc) {
        if (dr != c.dr || dc != c.dc) {
          EXPECT_EQ(Y(dr, dc), calm) << "dr " << dr << " dc " << dc;
        }
      }
    }
  }
}

TEST_F(Projection, PatchWrapsRoundTheHeightMapAtColumnZeroAndRow127) {
  camera.CellX = 0;
  camera.CellY = 127;
  // Water on three map columns and three map rows; the patch reaches them only
  // by wrapping: columns 97 (dc -31), 127 (dc -1) and 31 (dc 31); rows 96
  // (dr 31), 0 (dr -1) and 30 (dr -31).
  for (int i = 0; i < 128; ++i) {
    for (int col : {97, 127, 31}) terrain::HeightAt(map, col, i) = 50;
    for (int row : {96, 0, 30}) terrain::HeightAt(map, i, row) = 50;
  }
  Project();
  for (int dc = -31; dc <= 31; ++dc) {
    for (int dr = -31; dr <= 31; ++dr) {
      const bool water = dc == -31 || dc == -1 || dc == 31 || dr == 31 || dr == -1 || dr == -31;
      EXPECT_EQ(Water(dr, dc), water ? 1 : 0) << "dr " << dr << " dc " << dc;
    }
  }
}

TEST_F(Projection, WaterFlagIsSetOnCulledVerticesToo) {
  terrain::HeightAt(map, camera.CellX + 3, camera.CellY + 5) = 10;  // dr -5: behind the camera
  terrain::HeightAt(map, camera.CellX - 2, camera.CellY - 1) = 79;  // dr 1: on the near limit
  Project();
  EXPECT_TRUE(Culled(-5, 3));
  EXPECT_EQ(Water(-5, 3), 1);
  EXPECT_TRUE(Culled(1, -2));
  EXPECT_EQ(Water(1, -2), 1);
  EXPECT_EQ(Water(-5, 2), 0);
}

TEST_F(Projection, EveryElementIsRewrittenEachFrame) {
  pr.ProjX.fill(1234);
  pr.ProjY.fill(1234);
  pr.WaterFlag.fill(7);
  Project();
  for (int k = 0; k < render::kPatchVertices; ++k) {
    const auto i = static_cast<std::size_t>(k);
    EXPECT_NE(pr.ProjX[i], 1234) << k;
    EXPECT_NE(pr.ProjY[i], 1234) << k;
    EXPECT_EQ(pr.WaterFlag[i], 0) << k;
  }
}

TEST_F(Projection, GridsRunWithTheRowOffsetFastest) {
  terrain::HeightAt(map, camera.CellX - 31, camera.CellY - 5) = 20;  // vertex (dr 5, dc -31) is water
  Project();
  // Element (dr + 31) + 63 (dc + 31), read without the index helper.
  EXPECT_EQ(pr.ProjX[0], CULLED);  // dr -31, dc -31
  EXPECT_EQ(pr.ProjY[33], 500);    // dr 2, dc -31
  EXPECT_EQ(pr.ProjX[33], -1390);
  EXPECT_EQ(pr.WaterFlag[36], 1);       // dr 5, dc -31
  EXPECT_EQ(pr.WaterFlag[63 * 36], 0);  // dr -31, dc 5: not the transposed vertex
  EXPECT_EQ(pr.ProjX[62], 60);          // dr 31, dc -31
  EXPECT_EQ(pr.ProjY[62], 126);
  EXPECT_EQ(pr.ProjX[63 * 62], CULLED);        // dr -31, dc 31
  EXPECT_EQ(pr.ProjX[63 * 62 + 62], 260);      // dr 31, dc 31
  EXPECT_EQ(pr.ProjX[31 + 4 + 63 * 32], 185);  // dr 4, dc 1: 160 + 100 / 4
}

// ---- every path of the projection against the rule (render/reference.hpp) ----

using ProjectFunction = void (*)(render::Projection&, const terrain::Terrain&, const terrain::RippleField&,
                                 const render::View&);
using ProjectRowsFunction = void (*)(render::PatchRows&, const render::Projection&, const terrain::Terrain&,
                                     const terrain::RippleField&, const render::View&, int, int);

// The patch projected a run of rows at a time, as the drawing threads do,
// each run copied into the three grids: runs of one row, of a few, and the
// longest a thread is given, starting anywhere.
void ProjectInRuns(ProjectRowsFunction project_rows, render::Projection& pr, const terrain::Terrain& map,
                   const terrain::RippleField& ripples, const render::View& camera) {
  static constexpr std::array<int, 6> kRuns = {render::kMaxPatchRows, 1, 2, 3, 5, 19};
  auto rows = std::make_unique<render::PatchRows>();
  int first = -render::kPatchHalf;
  for (const int run : kRuns) {
    const int last = first + run - 1;
    project_rows(*rows, pr, map, ripples, camera, first, last);
    for (int dr = first; dr <= last; ++dr) {
      for (int dc = -render::kPatchHalf; dc <= render::kPatchHalf; ++dc) {
        const auto at = static_cast<std::size_t>(PatchIndex(dr, dc));
        pr.ProjX[at] = rows->at(rows->x, dr, dc);
        pr.ProjY[at] = rows->at(rows->y, dr, dc);
        pr.WaterFlag[at] = rows->at(rows->water, dr, dc);
      }
    }
    first = last + 1;
  }
  ASSERT_EQ(first, render::kPatchHalf + 1) << "the runs cover the patch";
}

struct NamedProjection {
  std::string name;
  std::function<std::remove_pointer_t<ProjectFunction>> project;
};

// ProjectPatch and ProjectPatchRows as the program calls them, and each on
// every lane set this machine runs.
std::vector<NamedProjection> Projections() {
  std::vector<NamedProjection> all = {
      {"ProjectPatch", render::ProjectPatch},
      {"ProjectPatchRows", [](auto&... args) { ProjectInRuns(render::ProjectPatchRows, args...); }},
  };
  for (const auto& way : render::ProjectPatchWays())
    all.push_back({std::string("ProjectPatch on ") + way.set, way.run});
  for (const auto& way : render::ProjectPatchRowsWays())
    all.push_back({std::string("ProjectPatchRows on ") + way.set,
                   [run = way.run](auto&... args) { ProjectInRuns(run, args...); }});
  return all;
}

// One projection of a scene against the rule as written: the same "Overflow"
// (overflowed is then true), or the same three grids.
::testing::AssertionResult AgreesWithTheRule(const NamedProjection& under_test, render::Projection& pr,
                                             const terrain::Terrain& map, const terrain::RippleField& ripples,
                                             const render::View& camera, bool& overflowed) {
  render::Projection plain = pr;
  pr.ProjX.fill(1);
  plain.ProjX.fill(2);
  const auto fast_fatal = testing::FatalOf([&] { under_test.project(pr, map, ripples, camera); });
  const auto plain_fatal = testing::FatalOf([&] { render::reference::ProjectPatch(plain, map, ripples, camera); });
  overflowed = plain_fatal.has_value();
  if (fast_fatal != plain_fatal) return ::testing::AssertionFailure() << "only one of the two overflows";
  if (overflowed) return ::testing::AssertionSuccess();
  if (pr.ProjX != plain.ProjX) return ::testing::AssertionFailure() << "ProjX differs";
  if (pr.ProjY != plain.ProjY) return ::testing::AssertionFailure() << "ProjY differs";
  if (pr.WaterFlag != plain.WaterFlag) return ::testing::AssertionFailure() << "WaterFlag differs";
  return ::testing::AssertionSuccess();
}

// Random ground and water, every heading, pitches up and down, the camera
// anywhere on the map from below the water to far above it, where some or
// all views overflow: the same three grids, or the same "Overflow".
TEST_F(Projection, AgreesWithTheRuleOnRandomGroundAndViews) {
  for (const NamedProjection& under_test : Projections()) {
    SCOPED_TRACE(under_test.name);
    std::mt19937 random(4300);
    std::uniform_int_distribution<int> byte(0, 255), cell(0, 127), angle(0, 255);
    std::uniform_int_distribution<int> height(-100, 900), high(1500, 30000);
    int overflows = 0, drawn_high = 0;
    for (int trial = 0; trial < 600; ++trial) {
      const int low = trial % 3 == 0 ? 60 : 0;  // some maps mostly water
      std::uniform_int_distribution<int> ground(0, trial % 3 == 0 ? 100 : 255);
      for (uint8_t& v : map.HeightMap) v = static_cast<uint8_t>(std::max(low, ground(random)) - low);
      for (uint8_t& v : ripples.RippleA) v = static_cast<uint8_t>(byte(random));
      for (uint8_t& v : ripples.RippleB) v = static_cast<uint8_t>(byte(random));
      ripples.current_is_a = trial % 2 == 0;
      camera.CellX = static_cast<int16_t>(cell(random));
      camera.CellY = static_cast<int16_t>(cell(random));
      const bool far_above = trial >= 560;
      camera.CamZ = static_cast<int16_t>(far_above ? high(random) : height(random));
      // Yaw every step in turn; pitch mostly the small values the mouse gives.
      const int pitch = trial % 4 == 0 ? angle(random) : (angle(random) % 16 + 248) & 255;
      View(static_cast<int16_t>(pitch), static_cast<int16_t>(trial & 255));
      bool overflowed = false;
      ASSERT_TRUE(AgreesWithTheRule(under_test, pr, map, ripples, camera, overflowed)) << "trial " << trial;
      overflows += overflowed;
      drawn_high += far_above && !overflowed;
    }
    EXPECT_GT(overflows, 0) << "the overflow was never reached";
    EXPECT_GT(drawn_high, 0) << "every view from high above overflowed";
  }
}

// Over flat ground in a level view, from high enough the nearest drawn row
// One vertex rounds to exactly 32,768, one past what 16 bits hold, the rest
// fitting: looking almost straight down (pitch 126) from 2,362 units below
// flat ground at 100. The vector paths once let it through as 32,767.
TEST_F(Projection, OverflowsWhenOneVertexRoundsToOnePastSixteenBits) {
  FlatGround(100);
  View(126, 0);
  camera.CamZ = -2362;
  for (const NamedProjection& under_test : Projections()) {
    SCOPED_TRACE(under_test.name);
    bool overflowed = false;
    ASSERT_TRUE(AgreesWithTheRule(under_test, pr, map, ripples, camera, overflowed));
    EXPECT_TRUE(overflowed);
  }
}

// (dr 2) alone leaves 16 bits: ProjY = 100 + 50 E passes 32,767 once the eye
// is some 3,900 units up, while the rows behind it still fit.
TEST_F(Projection, OverflowsWhenTheNearestDrawnRowAloneLeavesSixteenBits) {
  for (const NamedProjection& under_test : Projections()) {
    SCOPED_TRACE(under_test.name);
    int overflows = 0, fits = 0;
    for (int z = 3600; z <= 5000; z += 50) {
      camera.CamZ = static_cast<int16_t>(z);
      bool overflowed = false;
      ASSERT_TRUE(AgreesWithTheRule(under_test, pr, map, ripples, camera, overflowed)) << "CamZ " << z;
      overflows += overflowed;
      fits += !overflowed;
    }
    EXPECT_GT(overflows, 0);
    EXPECT_GT(fits, 0);
  }
}

}  // namespace
}  // namespace flyover
