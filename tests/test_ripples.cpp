// The ripple field: two grids used in turn by the damped wave step, the
// splash, and the samples the projection reads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/program.hpp"
#include "support/test_host.hpp"
#include "terrain/ripples.hpp"
#include "terrain/ripples_reference.hpp"

namespace flyover::terrain {
namespace {

using Grid = std::array<uint8_t, kRippleCells>;

uint8_t& Cell(Grid& g, int row, int col) { return g[static_cast<std::size_t>(row * kRippleSize + col)]; }
uint8_t Cell(const Grid& g, int row, int col) { return g[static_cast<std::size_t>(row * kRippleSize + col)]; }

// On the heap, so that a read past the end of the field is caught.
std::unique_ptr<RippleField> FreshField() {
  auto f = std::make_unique<RippleField>();
  SetRippleRoles(*f);
  return f;
}

bool AllZero(const Grid& g) {
  for (uint8_t v : g)
    if (v != 0) return false;
  return true;
}

TEST(RippleField, StartsWithTheSourceAtRippleAAndTheCurrentAtRippleB) {
  auto f = std::make_unique<RippleField>();
  f->current_is_a = true;
  SetRippleRoles(*f);
  EXPECT_EQ(&f->current(), &f->RippleB);
  EXPECT_EQ(&f->source(), &f->RippleA);

  testing::TestHost host;
  auto p = std::make_unique<control::Program>(host, "");
  control::StartUp(*p);
  EXPECT_EQ(&p->ripples.current(), &p->ripples.RippleB);
  EXPECT_TRUE(AllZero(p->ripples.RippleA));
  EXPECT_TRUE(AllZero(p->ripples.RippleB));
}

TEST(StepRipples, ExchangesTheRolesEveryStep) {
  auto f = FreshField();
  for (int steps = 1; steps <= 9; ++steps) {
    StepRipples(*f);
    const bool even = steps % 2 == 0;
    EXPECT_EQ(&f->current(), even ? &f->RippleB : &f->RippleA) << steps << " steps";
    EXPECT_EQ(&f->source(), even ? &f->RippleA : &f->RippleB) << steps << " steps";
  }
}

TEST(StepRipples, ACalmFieldStaysCalm) {
  auto f = FreshField();
  for (int i = 0; i < 25; ++i) StepRipples(*f);
  EXPECT_TRUE(AllZero(f->RippleA));
  EXPECT_TRUE(AllZero(f->RippleB));
}

TEST(RippleSplash, SetsTheCentreOfTheCurrentGridOnly) {
  auto f = FreshField();
  RippleSplash(*f);
  EXPECT_EQ(Cell(f->RippleB, 33, 33), 255);
  EXPECT_EQ(f->RippleB[2145], 255);
  Cell(f->RippleB, 33, 33) = 0;
  EXPECT_TRUE(AllZero(f->RippleB));
  EXPECT_TRUE(AllZero(f->RippleA));

  StepRipples(*f);  // RippleA is current now
  RippleSplash(*f);
  EXPECT_EQ(Cell(f->RippleA, 33, 33), 255);
}

TEST(StepRipples, OneSplashSpreadsToTheFourNeighboursAndThenOneRingFurther) {
  auto f = FreshField();
  RippleSplash(*f);
  StepRipples(*f);
  // 255 / 2.5 x 0.98 = 99.96 at the centre and its four neighbours.
  const Grid& first = f->current();
  for (int row = 0; row < kRippleSize; ++row) {
    for (int col = 0; col < kRippleSize; ++col) {
      const int distance = std::abs(row - 33) + std::abs(col - 33);
      EXPECT_EQ(Cell(first, row, col), distance <= 1 ? 100 : 0) << "(" << row << ", " << col << ") after one step";
    }
  }

  StepRipples(*f);
  const Grid& second = f->current();
  EXPECT_EQ(&second, &f->RippleB);
  EXPECT_EQ(Cell(second, 33, 33), 54);  // |500 / 2.5 - 255| x 0.98 = 53.9
  EXPECT_EQ(Cell(second, 33, 34), 78);  // |200 / 2.5 - 0| x 0.98 = 78.4
  EXPECT_EQ(Cell(second, 33, 32), 78);
  EXPECT_EQ(Cell(second, 32, 33), 78);
  EXPECT_EQ(Cell(second, 34, 33), 78);
  EXPECT_EQ(Cell(second, 32, 32), 78);  // a diagonal cell has two neighbours at 100
  EXPECT_EQ(Cell(second, 34, 34), 78);
  EXPECT_EQ(Cell(second, 31, 33), 39);  // one neighbour at 100: 39.2
  EXPECT_EQ(Cell(second, 33, 35), 39);
  for (int row = 0; row < kRippleSize; ++row) {
    for (int col = 0; col < kRippleSize; ++col) {
      const int distance = std::abs(row - 33) + std::abs(col - 33);
      if (distance > 2) {
        EXPECT_EQ(Cell(second, row, col), 0) << "(" << row << ", " << col << ") after two steps";
      }
    }
  }
}

// One interior cell: its value in the state before the latest (old), and its
// own and its four neighbours' values in the latest state.
struct StepCase {
  uint8_t self, left, right, up, down;
  uint8_t old;
  uint8_t stepped;
};

TEST(StepRipples, GivesTheDampedMagnitudeOfTwiceTheMeanLessTheOldValue) {
  constexpr std::array<StepCase, 11> kCases = {{
      {0, 0, 0, 0, 0, 25, 25},            // 24.5000005 rounds up, not to the even 24
      {0, 0, 0, 0, 0, 125, 123},          // 122.5000024 rounds up
      {0, 0, 0, 0, 0, 255, 250},          // 249.9
      {255, 255, 255, 255, 255, 0, 244},  // 499.8 -> 500, low byte 244
      {255, 255, 143, 0, 0, 0, 0},        // 261.2 x 0.98 = 255.98 -> 256, low byte 0
      {255, 255, 255, 255, 255, 255, 250},
      {255, 0, 0, 0, 0, 0, 100},
      {0, 0, 200, 0, 0, 0, 78},  // a neighbour alone
      {0, 0, 0, 0, 200, 0, 78},
      {50, 50, 50, 50, 50, 100, 0},    // the mean doubled equals the old value
      {10, 20, 30, 40, 50, 200, 137},  // |60 - 200| x 0.98 = 137.2
  }};
  constexpr int kRow = 10, kCol = 20;
  for (const StepCase& c : kCases) {
    auto f = FreshField();
    // The step makes RippleB the source and RippleA the current grid.
    Cell(f->RippleB, kRow, kCol) = c.self;
    Cell(f->RippleB, kRow, kCol - 1) = c.left;
    Cell(f->RippleB, kRow, kCol + 1) = c.right;
    Cell(f->RippleB, kRow - 1, kCol) = c.up;
    Cell(f->RippleB, kRow + 1, kCol) = c.down;
    Cell(f->RippleA, kRow, kCol) = c.old;
    StepRipples(*f);
    const int sum = c.self + c.left + c.right + c.up + c.down;
    EXPECT_EQ(Cell(f->RippleA, kRow, kCol), c.stepped) << "sum " << sum << ", old " << static_cast<int>(c.old);
  }
}

TEST(StepRipples, OnlyTheFourSideNeighboursCount) {
  auto f = FreshField();
  for (const auto& [dr, dc] :
       std::array<std::pair<int, int>, 8>{{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {0, 2}, {0, -2}, {2, 0}, {-2, 0}}})
    Cell(f->RippleB, 20 + dr, 20 + dc) = 255;
  StepRipples(*f);
  EXPECT_EQ(Cell(f->RippleA, 20, 20), 0);
}

TEST(StepRipples, ReadsTheBorderAsCalmAndNeverWritesIt) {
  // Both grids full of 255: a step that wrote the border would leave marks
  // there; and the interior corner cell sees only three neighbours of 255.
  auto f = FreshField();
  f->RippleA.fill(0);
  f->RippleB.fill(0);
  for (int row = 1; row <= 62; ++row) {
    for (int col = 1; col <= 62; ++col) {
      Cell(f->RippleA, row, col) = 255;
      Cell(f->RippleB, row, col) = 255;
    }
  }
  StepRipples(*f);
  EXPECT_EQ(Cell(f->RippleA, 1, 1), 50);     // |765 / 2.5 - 255| x 0.98 = 49.98
  EXPECT_EQ(Cell(f->RippleA, 1, 30), 150);   // |1020 / 2.5 - 255| x 0.98 = 149.94
  EXPECT_EQ(Cell(f->RippleA, 30, 30), 250);  // |1275 / 2.5 - 255| x 0.98 = 249.9

  int border_marks = 0;
  bool edge_reached = false;
  for (int i = 0; i < 300; ++i) {
    StepRipples(*f);
    RippleSplash(*f);
    for (const Grid* g : {&f->RippleA, &f->RippleB}) {
      for (int k = 0; k < kRippleSize; ++k) {
        border_marks += Cell(*g, 0, k) + Cell(*g, 63, k) + Cell(*g, k, 0) + Cell(*g, k, 63);
        edge_reached = edge_reached || Cell(*g, 1, k) != 0 || Cell(*g, k, 62) != 0;
      }
    }
  }
  EXPECT_EQ(border_marks, 0);
  EXPECT_TRUE(edge_reached);
}

TEST(StepRipples, ASplashOnACalmFieldStaysClearOfTheBorder) {
  auto f = FreshField();
  for (int i = 0; i < 400; ++i) {
    RippleSplash(*f);
    StepRipples(*f);
  }
  int border_marks = 0;
  int interior_edge = 0;
  for (const Grid* g : {&f->RippleA, &f->RippleB}) {
    for (int k = 0; k < kRippleSize; ++k) {
      border_marks += Cell(*g, 0, k) + Cell(*g, 63, k) + Cell(*g, k, 0) + Cell(*g, k, 63);
      if (k >= 1 && k <= 62) interior_edge += Cell(*g, 1, k) + Cell(*g, 62, k) + Cell(*g, k, 1) + Cell(*g, k, 62);
    }
  }
  EXPECT_EQ(border_marks, 0);
  EXPECT_GT(interior_edge, 0) << "the rings never reached the edge, so the border was not put to the test";
}

struct SampleCase {
  int dr, dc;
  int row, col;  // the cell of the current grid the sample reads
};

TEST(RippleSample, ReadsTheCurrentGridAroundTheCentre) {
  constexpr std::array<SampleCase, 6> kCases = {{
      {0, 0, 33, 33},
      {2, 5, 35, 38},  // dr is the row, dc the column
      {-31, -31, 2, 2},
      {0, 31, 34, 0},  // past the last column: column 0 of the next row
      {-5, 31, 29, 0},
      {30, 30, 63, 63},  // the grid's last cell
  }};
  auto f = FreshField();
  for (const SampleCase& c : kCases) {
    f->RippleA.fill(0);
    f->RippleB.fill(0);
    Cell(f->RippleB, c.row, c.col) = 77;  // current
    Cell(f->RippleA, 33, 33) = 9;         // source: never sampled
    EXPECT_EQ(RippleSample(*f, c.dr, c.dc), 77) << "dr " << c.dr << ", dc " << c.dc;
  }
}

TEST(RippleSample, AnswersCalmWaterPastTheEndOfTheGridWithoutReadingThere) {
  auto f = FreshField();
  StepRipples(*f);  // RippleA current: RippleB lies right behind it
  f->RippleA.fill(100);
  f->RippleB.fill(200);
  for (int dc = -31; dc <= 31; ++dc) EXPECT_EQ(RippleSample(*f, 31, dc), 0) << "dr 31, dc " << dc;
  EXPECT_EQ(RippleSample(*f, 30, 31), 0);
  EXPECT_EQ(RippleSample(*f, 30, 30), 100);

  StepRipples(*f);  // RippleB current: the end of the field lies behind it
  f->RippleA.fill(200);
  f->RippleB.fill(100);
  for (int dc = -31; dc <= 31; ++dc) EXPECT_EQ(RippleSample(*f, 31, dc), 0) << "dr 31, dc " << dc;
  EXPECT_EQ(RippleSample(*f, 30, 31), 0);
  EXPECT_EQ(RippleSample(*f, -31, -31), 100);
}

// ---- the fast steps against the rule (terrain/ripples_reference.hpp) ----

// One cell of the step as its rule reads.
uint8_t PlainRule(int sum, int old) {
  return static_cast<uint8_t>(
      static_cast<int>(std::nearbyint(std::fabs(sum / 2.5 - old) * static_cast<double>(0.98f))) & 255);
}

TEST(RippleRule, IsTheRoundedDampedMagnitudeForEverySumAndOldValue) {
  for (int sum = 0; sum <= 1275; ++sum)
    for (int old = 0; old <= 255; ++old) ASSERT_EQ(RippleRule(sum, old), PlainRule(sum, old)) << sum << ", " << old;
}

struct NamedStep {
  std::string name;
  StepRipplesRun* step;
};
// StepRipples, and the step on every lane set this machine runs.
std::vector<NamedStep> Steps() {
  std::vector<NamedStep> all = {{"StepRipples", StepRipples}};
  for (const auto& way : StepRipplesWays()) all.push_back({std::string("StepRipples on ") + way.set, way.run});
  return all;
}

// Every (sum, old) pair, whole grids at once: cells on a lattice of pitch 3
// have neighbours no other lattice cell shares, so each one's five source
// cells and old value can be set freely. Every other cell holds noise.
TEST(StepRipples, AgreesWithTheRuleOnEverySumAndOldValueInEveryLane) {
  std::mt19937 random(12);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const NamedStep& under_test : Steps()) {
    SCOPED_TRACE(under_test.name);
    int sum = 0, old = 0;
    int grids = 0;
    while (sum <= 1275) {
      auto fast = FreshField();
      for (uint8_t& v : fast->RippleA) v = static_cast<uint8_t>(byte(random));
      for (uint8_t& v : fast->RippleB) v = static_cast<uint8_t>(byte(random));
      // The step makes RippleB the source and RippleA the current grid; the
      // lattice starts on another column in every grid, so that each pair
      // lands in a different lane.
      const int shift = grids % 3;
      for (int row = 1; row <= 61 && sum <= 1275; row += 3)
        for (int col = 1 + shift; col <= 62 && sum <= 1275; col += 3) {
          const int neighbours[5] = {sum / 5 + (sum % 5 > 0), sum / 5 + (sum % 5 > 1), sum / 5 + (sum % 5 > 2),
                                     sum / 5 + (sum % 5 > 3), sum / 5};
          Cell(fast->RippleB, row, col) = static_cast<uint8_t>(neighbours[0]);
          Cell(fast->RippleB, row, col - 1) = static_cast<uint8_t>(neighbours[1]);
          Cell(fast->RippleB, row, col + 1) = static_cast<uint8_t>(neighbours[2]);
          Cell(fast->RippleB, row - 1, col) = static_cast<uint8_t>(neighbours[3]);
          Cell(fast->RippleB, row + 1, col) = static_cast<uint8_t>(neighbours[4]);
          Cell(fast->RippleA, row, col) = static_cast<uint8_t>(old);
          if (++old > 255) {
            old = 0;
            ++sum;
          }
        }
      auto plain = std::make_unique<RippleField>(*fast);
      under_test.step(*fast);
      reference::StepRipples(*plain);
      ASSERT_TRUE(fast->RippleA == plain->RippleA) << "grid " << grids;
      ASSERT_TRUE(fast->RippleB == plain->RippleB) << "grid " << grids;
      ++grids;
    }
  }
}

// Runs of steps and splashes from random fields, borders included: the fast
// steps follow the rule for as long as the water moves.
TEST(StepRipples, FollowsTheRuleThroughRunsOfStepsFromRandomFields) {
  std::mt19937 random(2145);
  for (const NamedStep& under_test : Steps()) {
    SCOPED_TRACE(under_test.name);
    for (int trial = 0; trial < 20; ++trial) {
      auto fast = FreshField();
      const int top = trial % 2 == 0 ? 255 : 40;  // loud and quiet water
      std::uniform_int_distribution<int> value(0, top);
      for (uint8_t& v : fast->RippleA) v = static_cast<uint8_t>(value(random));
      for (uint8_t& v : fast->RippleB) v = static_cast<uint8_t>(value(random));
      auto plain = std::make_unique<RippleField>(*fast);
      for (int step = 0; step < 30; ++step) {
        under_test.step(*fast);
        reference::StepRipples(*plain);
        if (step % 4 == 0) {
          RippleSplash(*fast);
          RippleSplash(*plain);
        }
        ASSERT_TRUE(fast->RippleA == plain->RippleA && fast->RippleB == plain->RippleB)
            << "trial " << trial << ", step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace flyover::terrain
