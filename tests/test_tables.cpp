// The lookup tables built at start-up: sine and cosine of every angle step,
// the pitch of every mouse row and the distance shade of a quadrant.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/tables.hpp"

namespace flyover::render {
namespace {

// A consumer may read cosine a as sine a + 256.
static_assert(offsetof(Tables, CosTable) == offsetof(Tables, SinTable) + 256 * sizeof(float));

// The tables are built once, on the first call, and every test shares them. The reference is
// const, so no test can alter what another one reads.
const Tables& Built() {
  static const Tables tables = [] {
    Tables t;
    BuildTables(t);
    return t;
  }();
  return tables;
}

// A full turn is 256 steps, so 64 and 192 are a quarter and three quarters. Exact equality holds
// although the angles are slightly off, because near a peak an error of 1e-7 shifts the sine by
// only about 1e-14.
TEST(SinAndCosTables, QuarterTurnsAreExactlyOneAndMinusOne) {
  const Tables& t = Built();
  EXPECT_EQ(t.SinTable[64], 1.0f);
  EXPECT_EQ(t.SinTable[192], -1.0f);
  EXPECT_EQ(t.CosTable[0], 1.0f);
  EXPECT_EQ(t.SinTable[0], 0.0f);
}

TEST(SinAndCosTables, TheHalfTurnLeavesATinySineBecauseTheCircleConstantIsSingle) {
  // 3.141593 in single precision lies a little above pi.
  const float half = Built().SinTable[128];
  // The single nearest to 3.141593 exceeds pi by about 3.3e-7, so the sine just past the half turn
  // is about -3.3e-7: not zero, negative and below the bound.
  EXPECT_NE(half, 0.0f);
  EXPECT_LT(std::fabs(half), 1e-6f);
  EXPECT_LT(half, 0.0f);
}

TEST(SinAndCosTables, CosineRunsAQuarterTurnAheadOfSine) {
  const Tables& t = Built();
  for (int a = 0; a < 256; ++a) {
    // The mask wraps the index past the full turn: cosine 200 is compared with sine 8. The wrapped
    // angles differ by slightly more than a true circle, hence the tolerance.
    const float sine = t.SinTable[static_cast<std::size_t>((a + 64) & 255)];
    EXPECT_NEAR(t.CosTable[static_cast<std::size_t>(a)], sine, 2e-6f) << "angle " << a;
  }
  EXPECT_GT(t.SinTable[32], 0.7f);  // an eighth of a turn: positive, about 0.707
  EXPECT_LT(t.SinTable[160], -0.7f);
}

TEST(PitchTable, TheMiddleRowIsLevelAndTheEndsReachAboutFortySixSteps) {
  const Tables& t = Built();
  EXPECT_EQ(t.PitchTable[0], 210);  // -46: the top row looks up
  EXPECT_EQ(t.PitchTable[99], 0);
  EXPECT_EQ(t.PitchTable[199], 46);  // the bottom row looks down
}

TEST(PitchTable, RowsAroundTheMiddleWrapNegativeAnglesToNearTwoHundredFiftySix) {
  // Row 99, the fifth entry, is level. 253 stands for -3, and the repeated 253 and 3 show that one
  // row is worth less than one angle step.
  constexpr std::array<int16_t, 10> kRows95To104 = {253, 253, 254, 255, 0, 1, 2, 3, 3, 4};
  const Tables& t = Built();
  for (std::size_t i = 0; i < kRows95To104.size(); ++i)
    EXPECT_EQ(t.PitchTable[95 + i], kRows95To104[i]) << "row " << 95 + i;
}

TEST(PitchTable, EveryEntryIsAnAngleWithinTheFortySixStepRange) {
  const Tables& t = Built();
  for (int k = 0; k < 200; ++k) {
    const int16_t angle = t.PitchTable[static_cast<std::size_t>(k)];
    ASSERT_GE(angle, 0);
    ASSERT_LE(angle, 255);
    // Angles from 128 up count as negative, so 210 becomes -46. Without this the step from row 98
    // to row 99, 255 to 0, would look like a fall in the order check below.
    const int signed_angle = angle >= 128 ? angle - 256 : angle;
    EXPECT_LE(std::abs(signed_angle), 46) << "row " << k;
    if (k > 0) {
      const int16_t above = t.PitchTable[static_cast<std::size_t>(k - 1)];
      const int signed_above = above >= 128 ? above - 256 : above;
      EXPECT_GE(signed_angle, signed_above) << "row " << k << ": lower rows never look further up";
    }
  }
}

TEST(ShadeTable, BrightnessFallsFromTheCentreToZeroAtThirtyOneCells) {
  // The values match 111 x (31 - d) / 31 rounded to nearest: d = 10 gives 75.19, stored as 75, and
  // d = 30 gives 3.58, stored as 4.
  constexpr std::array<int16_t, 32> kAxis = {111, 107, 104, 100, 97, 93, 90, 86, 82, 79, 75, 72, 68, 64, 61, 57,
                                             54,  50,  47,  43,  39, 36, 32, 29, 25, 21, 18, 14, 11, 7,  4,  0};
  const Tables& t = Built();
  for (int d = 0; d < 32; ++d) {
    EXPECT_EQ(t.Shade(d, 0), kAxis[static_cast<std::size_t>(d)]) << "(" << d << ", 0)";
    EXPECT_EQ(t.Shade(0, d), kAxis[static_cast<std::size_t>(d)]) << "(0, " << d << ")";
  }
}

TEST(ShadeTable, TheDrawnRegionIsADiscOfRadiusJustUnderThirtyOne) {
  const Tables& t = Built();
  EXPECT_EQ(t.Shade(31, 0), 0);
  // (22, 22) lies 31.11 cells from the centre, just outside, while (22, 21) lies 30.41 away and is
  // still drawn.
  EXPECT_EQ(t.Shade(22, 22), 0);
  EXPECT_GT(t.Shade(21, 21), 0);
  EXPECT_GT(t.Shade(22, 21), 0);
  EXPECT_EQ(t.Shade(31, 31), 0);
  // The painter stops short of the ring at 31, which draws nothing anyway.
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(t.Shade(31, k), 0) << "(31, " << k << ")";
    EXPECT_EQ(t.Shade(k, 31), 0) << "(" << k << ", 31)";
  }
}

TEST(ShadeTable, IsSymmetricNeverNegativeAndHasExactly776DrawnCells) {
  const Tables& t = Built();
  int positive = 0;
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      EXPECT_EQ(t.Shade(i, j), t.Shade(j, i)) << "(" << i << ", " << j << ")";
      // Carried on past the radius, the linear fall would reach about -46 at (31, 31), so the
      // corner must be held at zero.
      EXPECT_GE(t.Shade(i, j), 0) << "(" << i << ", " << j << ")";
      if (t.Shade(i, j) > 0) ++positive;
    }
  }
  // The count depends on rounding as well as on the radius: (28, 13) is 30.87 cells out, its shade
  // of 0.46 rounds to 0, and it is not counted.
  EXPECT_EQ(positive, 776);
}

}  // namespace
}  // namespace flyover::render
