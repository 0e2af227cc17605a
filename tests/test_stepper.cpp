// The interpolating stepper takes its unit steps by division, and skips the
// rows above the frame and the pixels left of it in one go. Both must leave
// it exactly where the rule as it reads, one unit step at a time, would. The
// tame edges in lanes, quotients and remainders, must stand where six
// Steppers stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>

#include "render/tame_edges.hpp"
#include "render/triangles.hpp"

namespace flyover::render {
namespace {

// One advance as the rasteriser was first described: add the distance, then
// subtract the denominator one unit step at a time, everything wrapping.
void AdvanceAsTheRuleReads(Stepper& s) {
  s.error = platform::Wrap16(s.error + s.distance);
  while (s.error > s.denominator) {
    s.value = platform::Wrap16(s.value + s.direction);
    s.error = platform::Wrap16(s.error - s.denominator);
  }
}

bool Same(const Stepper& a, const Stepper& b) {
  return a.value == b.value && a.error == b.error && a.direction == b.direction && a.distance == b.distance &&
         a.denominator == b.denominator;
}

int16_t Draw(std::mt19937& rng, int lo, int hi) {
  return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
}

TEST(Stepper, OneAdvanceLandsWhereTheUnitStepsWould) {
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 20000; ++trial) {
    // Mostly the ranges the rasteriser sees, now and then the extremes.
    const bool wide = trial % 10 == 0;
    const int16_t a = wide ? Draw(rng, -32768, 32767) : Draw(rng, -2000, 2000);
    const int16_t b = wide ? Draw(rng, -32768, 32767) : Draw(rng, -2000, 2000);
    const int16_t denom = wide ? Draw(rng, 1, 32767) : Draw(rng, 1, 400);
    Stepper fast(a, b, denom), by_rule(a, b, denom);
    for (int k = 0; k < 40; ++k) {
      fast.advance();
      AdvanceAsTheRuleReads(by_rule);
      ASSERT_TRUE(Same(fast, by_rule)) << a << " -> " << b << " over " << denom << ", advance " << k;
    }
  }
}

TEST(Stepper, SkippingAheadEqualsAdvancingOneByOne) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 5000; ++trial) {
    const bool wide = trial % 8 == 0;
    const int16_t a = wide ? Draw(rng, -32768, 32767) : Draw(rng, -3000, 3000);
    const int16_t b = wide ? Draw(rng, -32768, 32767) : Draw(rng, -3000, 3000);
    const int16_t denom = wide ? Draw(rng, 1, 32767) : Draw(rng, 1, 20000);
    const int before = Draw(rng, 0, 5);
    const int skip = Draw(rng, 0, 3000);
    Stepper fast(a, b, denom), by_rule(a, b, denom);
    for (int k = 0; k < before; ++k) {
      fast.advance();
      AdvanceAsTheRuleReads(by_rule);
    }
    fast.advance_by(skip);
    for (int k = 0; k < skip; ++k) AdvanceAsTheRuleReads(by_rule);
    ASSERT_TRUE(Same(fast, by_rule)) << a << " -> " << b << " over " << denom << ", skip " << skip;
  }
}

TEST(Stepper, TheDescribedSequencesComeOut) {
  struct Case {
    int16_t a, b, denom;
    std::vector<int16_t> values;  // at the start and after each advance
  };
  const Case cases[] = {
      {0, 10, 10, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {0, 10, 5, {0, 1, 3, 5, 7, 9}},
      {5, 5, 3, {5, 5, 5, 5}},
      {10, 0, 5, {10, 9, 7, 5, 3, 1}},
  };
  for (const Case& c : cases) {
    Stepper s(c.a, c.b, c.denom);
    std::vector<int16_t> seen{s.value};
    for (std::size_t k = 1; k < c.values.size(); ++k) {
      s.advance();
      seen.push_back(s.value);
    }
    EXPECT_EQ(seen, c.values) << c.a << " -> " << c.b << " over " << c.denom;
  }
}

// Six Steppers, the long edge's x, u, v and the short edge's, as the plain
// walk holds them.
struct SixSteppers {
  std::array<Stepper, 3> long_edge, short_edge;
  static std::array<Stepper, 3> Edge(const TriangleVertex& from, const TriangleVertex& to) {
    const auto rise = static_cast<int16_t>(to.y - from.y);
    return {Stepper(from.x, to.x, rise), Stepper(from.u, to.u, rise), Stepper(from.v, to.v, rise)};
  }
  void advance_by(int k) {
    for (auto* edge : {&long_edge, &short_edge})
      for (Stepper& s : *edge) s.advance_by(k);
  }
  void advance() { advance_by(1); }
};

// On every lane set this build has, the portable arrays too.
template <class List>
struct SetTypes;
template <class... L>
struct SetTypes<lanes::SetList<L...>> {
  using type = testing::Types<L...>;
};
template <class L>
class TameEdgePairOn : public testing::Test {};
struct SetName {
  template <class L>
  static std::string GetName(int) {
    return L::kName;
  }
};
TYPED_TEST_SUITE(TameEdgePairOn, SetTypes<lanes::IntegerSets>::type, SetName);

TYPED_TEST(TameEdgePairOn, StandsWhereSixSteppersStandRowByRowAndAfterASkip) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 3000; ++trial) {
    // Tame: every coordinate within 4096 of 0; now and then the extremes.
    const int reach = trial % 5 == 0 ? kTame : 300;
    const auto vertex = [&](int16_t y) {
      return TriangleVertex{Draw(rng, -reach, reach), y, Draw(rng, -reach, reach), Draw(rng, -reach, reach)};
    };
    const int16_t top_y = Draw(rng, -reach, reach - 2);
    const int16_t middle_y = Draw(rng, top_y + 1, std::min(reach - 1, top_y + 400));
    const int16_t bottom_y = Draw(rng, middle_y + 1, std::min(reach, middle_y + 400));
    const TriangleVertex top = vertex(top_y), middle = vertex(middle_y), bottom = vertex(bottom_y);
    TameEdgePair<typename TypeParam::I16> lanes(top, bottom);
    SixSteppers steppers{SixSteppers::Edge(top, bottom), SixSteppers::Edge(top, middle)};
    int row = 0;
    const auto compare_rows = [&](int count) {
      for (int k = 0; k < count; ++k, ++row) {
        lanes.walk(row, row, [&](int, SpanEnd l, SpanEnd s) {
          const auto& [lx, lu, lv] = steppers.long_edge;
          const auto& [sx, su, sv] = steppers.short_edge;
          ASSERT_EQ(l.x, lx.value) << "trial " << trial << ", row " << row;
          ASSERT_EQ(l.u, lu.value) << "trial " << trial << ", row " << row;
          ASSERT_EQ(l.v, lv.value) << "trial " << trial << ", row " << row;
          ASSERT_EQ(s.x, sx.value) << "trial " << trial << ", row " << row;
          ASSERT_EQ(s.u, su.value) << "trial " << trial << ", row " << row;
          ASSERT_EQ(s.v, sv.value) << "trial " << trial << ", row " << row;
        });
        steppers.advance();
      }
    };
    for (const auto& [from, to] : {std::pair{top, middle}, std::pair{middle, bottom}}) {
      lanes.set_short(from, to);
      steppers.short_edge = SixSteppers::Edge(from, to);
      const int rise = to.y - from.y;
      if (trial % 2 == 0) {
        // A window's rows above skipped at once, then the rest row by row.
        const int skip = Draw(rng, 1, rise + 1);
        lanes.advance_by(skip);
        steppers.advance_by(skip);
        compare_rows(std::min(rise + 1 - skip, 40));
      } else {
        compare_rows(std::min(rise + 1, 40));
      }
      if (this->HasFatalFailure()) return;
    }
  }
}

TYPED_TEST(TameEdgePairOn, ItsQuotientsAreTheIntegerOnesRightBelowAndAtEachMultiple) {
  // The edges' set-up divides in single precision below 2^24, the skip in
  // double precision anywhere in 32 bits: either must truncate as integer
  // division does, also where the quotient is an integer or just under one.
  using I32 = typename TypeParam::I32;
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20000; ++trial) {
    const int32_t d = trial % 3 == 0 ? Draw(rng, 1, 40) : Draw(rng, 1, 32767);
    const int32_t q = std::uniform_int_distribution<int32_t>(0, (1 << 24) / d - 1)(rng);
    const std::array<int32_t, 4> n = {q * d, q * d - 1 < 0 ? 0 : q * d - 1, q * d + d - 1,
                                      std::uniform_int_distribution<int32_t>(0, (1 << 24) - 1)(rng)};
    std::array<int32_t, 4> small{}, wide{}, wide_far{};
    Store(QuotientBelow2To24(I32::Load(n.data()), I32::Splat(d)), small.data());
    Store(Quotient(I32::Load(n.data()), I32::Splat(d)), wide.data());
    const std::array<int32_t, 4> far = {n[0] * 64, -n[1] * 64, INT32_MAX - n[2], -1};
    Store(Quotient(I32::Load(far.data()), I32::Splat(d)), wide_far.data());
    for (std::size_t k = 0; k < 4; ++k) {
      ASSERT_EQ(small[k], n[k] / d) << n[k] << " / " << d;
      ASSERT_EQ(wide[k], n[k] / d) << n[k] << " / " << d;
      ASSERT_EQ(wide_far[k], far[k] / d) << far[k] << " / " << d;
    }
  }
}

}  // namespace
}  // namespace flyover::render
