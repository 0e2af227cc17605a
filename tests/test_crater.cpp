// The crater the fire sequence blows into the height map.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "terrain/terrain.hpp"

namespace flyover::terrain {
namespace {

std::unique_ptr<Terrain> FlatMap(uint8_t height) {
  auto t = std::make_unique<Terrain>();
  for (int y = 0; y < kMapSize; ++y)
    for (int x = 0; x < kMapSize; ++x) HeightAt(*t, x, y) = height;
  return t;
}

// Every cell different, so a cell written by mistake shows.
std::unique_ptr<Terrain> PatternedMap() {
  // Heights run from 50 to 249, which fits a byte. A radius-16 crater cuts 48 at most, so even the
  // lowest cell keeps 2 and none is clamped at zero.
  auto t = std::make_unique<Terrain>();
  for (int y = 0; y < kMapSize; ++y)
    for (int x = 0; x < kMapSize; ++x) HeightAt(*t, x, y) = static_cast<uint8_t>((x * 7 + y * 13) % 200 + 50);
  return t;
}

// Compares through HeightAt, so header bytes don't count, and neither does a cell that was visited
// but lowered by 0.
int CountChanged(const Terrain& before, const Terrain& after) {
  int changed = 0;
  for (int y = 0; y < kMapSize; ++y)
    for (int x = 0; x < kMapSize; ++x) changed += HeightAt(before, x, y) != HeightAt(after, x, y);
  return changed;
}

// dx and dy are distances from the centre without a sign; the test mirrors each case into the four
// quadrants.
struct Offset {
  int dx, dy;
  int height;  // after a radius-16 crater on a flat map of 100
};

TEST(CarveCrater, LowersAFlatMapByThreeTimesTheDepthOfASphere) {
  // 100 - round(3 sqrt(256 - dx^2 - dy^2)), or 100 where that root is imaginary.
  constexpr std::array<Offset, 11> kCases = {{
      {0, 0, 52},   // 48 at the centre
      {15, 0, 83},  // 3 sqrt 31 = 16.70
      {0, 15, 83},
      {16, 0, 100},  // on the rim: lowered by 0
      {0, 16, 100},
      {17, 0, 100},   // outside the visited square
      {12, 12, 100},  // q = -32: outside the circle
      {10, 0, 63},    // 3 sqrt 156 = 37.47
      {8, 8, 66},     // 3 sqrt 128 = 33.94
      {11, 11, 89},   // 3 sqrt 14 = 11.22
      {15, 5, 93},    // 3 sqrt 6 = 7.35
  }};
  auto t = FlatMap(100);
  // Columns and rows 48 to 80 are visited, well inside the map, so wrapping plays no part here.
  CarveCrater(*t, 64, 64, 16);
  for (const Offset& o : kCases) {
    for (const int sx : {-1, 1}) {
      for (const int sy : {-1, 1}) {
        const int x = 64 + sx * o.dx, y = 64 + sy * o.dy;
        EXPECT_EQ(HeightAt(*t, x, y), o.height) << "(" << x << ", " << y << ")";
      }
    }
  }
}

TEST(CarveCrater, LowersEveryCellOfTheDiscButTheFourRimCells) {
  // 797 cells of the 33x33 square lie in the circle; the 4 on the rim keep
  // their height, and the map is high enough for no cell to bottom out.
  const auto before = FlatMap(100);
  auto t = FlatMap(100);
  CarveCrater(*t, 64, 64, 16);
  EXPECT_EQ(CountChanged(*before, *t), 797 - 4);
  for (int y = 0; y < kMapSize; ++y) {
    for (int x = 0; x < kMapSize; ++x) {
      const int d2 = (x - 64) * (x - 64) + (y - 64) * (y - 64);
      if (d2 < 256) {
        // Inside the circle the root is at least 1, so a cell drops by at least 3, to 97 or less.
        // The shallowest cut that occurs is at offsets like (15, 5), where 256 - 250 = 6 gives 7.
        EXPECT_LE(HeightAt(*t, x, y), 97) << "(" << x << ", " << y << ")";
      } else {
        EXPECT_EQ(HeightAt(*t, x, y), 100) << "(" << x << ", " << y << ")";
      }
    }
  }
}

TEST(CarveCrater, TakesTheCentreAsColumnThenRow) {
  auto t = FlatMap(100);
  // The two coordinates differ by 50, more than the radius, so the swapped cell (90, 40) lies
  // outside the crater and stays at 100 unless column and row are mixed up.
  CarveCrater(*t, 40, 90, 16);
  EXPECT_EQ(HeightAt(*t, 40, 90), 52);
  EXPECT_EQ(HeightAt(*t, 90, 40), 100);
}

TEST(CarveCrater, BottomsOutAtZero) {
  auto t = FlatMap(30);
  CarveCrater(*t, 64, 64, 16);
  EXPECT_EQ(HeightAt(*t, 64, 64), 0);   // 30 - 48 would be -18
  EXPECT_EQ(HeightAt(*t, 74, 64), 0);   // 30 - 37.47
  EXPECT_EQ(HeightAt(*t, 79, 64), 13);  // 30 - 16.70
  // Heights are unsigned bytes: without the clamp, -18 would be stored as 238. Any such wrapped
  // cell shows up as higher than the 30 it started from.
  for (int y = 0; y < kMapSize; ++y)
    for (int x = 0; x < kMapSize; ++x) EXPECT_LE(HeightAt(*t, x, y), 30) << "(" << x << ", " << y << ")";
}

TEST(CarveCrater, ACraterAtTheCornerContinuesAtTheOppositeEdges) {
  const auto before = FlatMap(100);
  auto t = FlatMap(100);
  CarveCrater(*t, 0, 0, 16);
  for (int y = 0; y < kMapSize; ++y) {
    for (int x = 0; x < kMapSize; ++x) {
      // Offsets of -15 to 15 from column 0 land on 0 to 15 and, wrapped at 128, on 113 to 127.
      // Offsets of 16 are cut by 0, so columns 16 and 112 count as outside.
      const bool near_column = x <= 15 || x >= 113;
      const bool near_row = y <= 15 || y >= 113;
      if (!near_column || !near_row) {
        EXPECT_EQ(HeightAt(*t, x, y), 100) << "(" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(HeightAt(*t, 0, 0), 52);
  using Cell = std::pair<int, int>;
  for (const auto& [x, y] : std::array<Cell, 4>{{{113, 0}, {15, 0}, {0, 113}, {0, 15}}})
    EXPECT_EQ(HeightAt(*t, x, y), 83) << "(" << x << ", " << y << ") 15 cells out";
  for (const auto& [x, y] : std::array<Cell, 4>{{{112, 0}, {16, 0}, {0, 112}, {0, 16}}})
    EXPECT_EQ(HeightAt(*t, x, y), 100) << "(" << x << ", " << y << ") on the rim";
  // Cell (127, 127) is offset (-1, -1) after wrapping, as far from the centre as (1, 1), so both
  // are cut equally.
  EXPECT_EQ(HeightAt(*t, 127, 127), HeightAt(*t, 1, 1));
  EXPECT_EQ(CountChanged(*before, *t), 797 - 4);  // no cell carved twice
}

TEST(CarveCrater, AWrappedCentreCarvesTheSameCrater) {
  auto at_corner = PatternedMap();
  auto wrapped = PatternedMap();
  CarveCrater(*at_corner, 0, 127, 16);
  // Modulo 128, column 128 is 0 and row -1 is 127, the centre used for the other map. The
  // comparison below takes in the whole array, header included.
  CarveCrater(*wrapped, 128, -1, 16);
  EXPECT_TRUE(at_corner->HeightMap == wrapped->HeightMap);
}

TEST(CarveCrater, RadiusZeroChangesNothing) {
  const auto before = PatternedMap();
  auto t = PatternedMap();
  // The depth formula gives 3 sqrt 0 = 0 at the centre, and no other cell is within reach.
  CarveCrater(*t, 20, 30, 0);
  EXPECT_EQ(CountChanged(*before, *t), 0);
}

TEST(CarveCrater, NeverRaisesACellOrTouchesTheHeader) {
  const auto before = PatternedMap();
  auto t = PatternedMap();
  // This crater crosses two edges: columns 104 to 136 run on into 0 to 8, and rows -13 to 19 start
  // at 115. A wrong wrap could reach the header, so its bytes are compared by raw index below.
  CarveCrater(*t, 120, 3, 16);
  for (int y = 0; y < kMapSize; ++y)
    for (int x = 0; x < kMapSize; ++x)
      EXPECT_LE(HeightAt(*t, x, y), HeightAt(*before, x, y)) << "(" << x << ", " << y << ")";
  for (std::size_t i = 0; i < platform::kBlockHeaderBytes; ++i) EXPECT_EQ(t->HeightMap[i], before->HeightMap[i]);
}

TEST(CarveCrater, CarvingAgainDeepensTheCentreByFortyEightUntilZero) {
  auto t = FlatMap(150);
  // The cut doesn't depend on the height already there: 150, 102, 54, 6, then 6 - 48 stops at 0
  // and stays there.
  for (const int expected : {102, 54, 6, 0, 0}) {
    CarveCrater(*t, 64, 64, 16);
    EXPECT_EQ(HeightAt(*t, 64, 64), expected);
  }
}

}  // namespace
}  // namespace flyover::terrain
