// The steppers of the two rasterisers, open to tests: the edge stepper of
// the flat fill, the interpolating stepper of the textured fill, and the
// textured fill's 16-bit shade arithmetic.
#pragma once

#include <array>
#include <cstdint>

#include "platform/numbers.hpp"
#include "render/triangle_setup.hpp"

namespace flyover::render {

// The flat fill's edge: doubled run and one error term, at most one pixel of
// movement per row. An edge wider than it is tall falls behind its course and
// stops short of its lower end; that is how the triangles look.
struct EdgeStepper {
  int16_t x, direction, run, rise, error;

  EdgeStepper(int16_t x_upper, int16_t y_upper, int16_t x_lower, int16_t y_lower)
      : x(x_upper),
        direction(Sign16(platform::Wrap16(x_lower - x_upper))),
        run(Abs16(platform::Wrap16(2 * int32_t{platform::Wrap16(x_lower - x_upper)}))),
        rise(platform::Wrap16(y_lower - y_upper)),
        error(platform::Wrap16(run - rise)) {}

  void advance() {
    // A branch, not a mask: along one edge the moves come in a pattern the
    // processor learns, and the error's chain from row to row stays short.
    // Two subtractions of the rise wrap as one of twice the rise.
    error = platform::Wrap16(error + run);
    if (error > 0) {
      error = platform::Wrap16(error - 2 * int32_t{rise});
      x = platform::Wrap16(x + direction);
    }
  }
};

// The textured fill's interpolator: moves a value from a towards b in unit
// steps spread over `denominator` advances, several steps in one advance when
// the distance is larger. It trails the straight course by up to one unit and
// ends one short of b. This is the rule every textured path follows; the
// tables below are made from it, and the lanes and closed forms of the
// textured paths are tested against it.
struct Stepper {
  int16_t value, direction, distance, denominator, error;

  constexpr Stepper(int16_t a, int16_t b, int16_t denom)
      : value(a),
        direction(Sign16(platform::Wrap16(b - a))),
        distance(Abs16(platform::Wrap16(b - a))),
        denominator(denom),
        error(0) {}

  // Add the distance to the error, then take a unit step for each
  // denominator the error exceeds, everything wrapping in 16 bits.
  constexpr void advance() {
    error = platform::Wrap16(error + distance);
    if (error <= denominator) return;
    if (denominator < 1) {
      // Never built so; kept as the rule reads, wrap and all.
      while (error > denominator) {
        value = platform::Wrap16(value + direction);
        error = platform::Wrap16(error - denominator);
      }
      return;
    }
    take_steps(error);
  }

  // k advances at once, for the rows above the frame and the pixels left of
  // it. While no sum can leave 16 bits, k advances add k distances to the
  // error and take the unit steps of the sum at once; otherwise they are
  // taken one by one, wrapping as they go.
  constexpr void advance_by(int32_t k) {
    if (k <= 0) return;
    if (error >= 0 && distance >= 0 && denominator >= 1 && int32_t{denominator} + distance <= INT16_MAX) {
      take_steps(int64_t{error} + int64_t{k} * distance);
      return;
    }
    while (k-- > 0) advance();
  }

 private:
  // With a positive denominator, subtracting it while the error `sum`
  // exceeds it takes (sum - 1) / denominator steps and leaves the error
  // positive: one division for the whole loop.
  constexpr void take_steps(int64_t sum) {
    const int64_t steps = sum > denominator ? (sum - 1) / denominator : 0;
    value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value + direction * steps)));
    error = static_cast<int16_t>(sum - steps * denominator);
  }
};

// A textured edge where it meets a row: its x, u and v.
struct SpanEnd {
  int16_t x, u, v;
};

// The unit steps a Stepper from 0 towards d over w advances has taken after
// k advances, for w in 1..kSize - 1 and d in 0..kSize - 1: at [w][d][kBefore
// + k], k = 0..kAfter - 1, and 0 for the kBefore places before k = 0. Made
// from the Stepper itself, so that short spans read their coordinates
// instead of stepping them.
template <int kSize, int kBefore, int kAfter>
struct StepTable {
  std::array<std::array<std::array<uint8_t, kBefore + kAfter>, kSize>, kSize> steps{};
  constexpr StepTable() {
    for (int w = 1; w < kSize; ++w) {
      for (int d = 0; d < kSize; ++d) {
        Stepper s(0, static_cast<int16_t>(d), static_cast<int16_t>(w));
        for (int k = 0; k < kAfter; ++k, s.advance())
          steps[static_cast<std::size_t>(w)][static_cast<std::size_t>(d)][static_cast<std::size_t>(kBefore + k)] =
              static_cast<uint8_t>(s.value);
      }
    }
  }
};

// While no sum leaves 16 bits, a Stepper from an error of 0 has taken
// max(0, ceil(k d / den) - 1) = floor((k d - 1) / den) unit steps (at least
// 0) after k advances, d its distance: the closed form that the tame edges'
// quotients and the border texture's runs are worked from.
constexpr int64_t StepsAfter(int64_t k, int64_t distance, int64_t denominator) {
  return k * distance > denominator ? (k * distance - 1) / denominator : 0;
}
// The closed form checked against the Stepper at compile time, over edges
// and spans of up to 40 rows or columns.
inline constexpr bool kStepsAfterIsTheStepper = [] {
  for (int den = 1; den <= 40; ++den) {
    for (int d = 0; d <= 40; ++d) {
      Stepper s(0, static_cast<int16_t>(d), static_cast<int16_t>(den));
      for (int k = 0; k <= 2 * den; ++k, s.advance())
        if (s.value != StepsAfter(k, d, den)) return false;
    }
  }
  return true;
}();
static_assert(kStepsAfterIsTheStepper);

// Texel times shade in 16-bit signed arithmetic: the product's low 16 bits
// read as a signed number, divided by 256 towards zero, low 8 bits kept.
constexpr uint8_t ShadeTexel(uint8_t texel, int16_t shade) {
  const int16_t product = platform::Wrap16(int32_t{texel} * shade);
  return static_cast<uint8_t>((product / 256) & 0xFF);
}

// w / d for 0 <= w < 65536 and d in 1..15 as a multiply and a shift (a
// rounded-up 2^32 / d is exact for so small a w and d), w itself for d = 0,
// and 0 for d = 16: a textured span's coordinate that is not at 0 on its
// left end, which starts no run (it counts as a step of 16).
inline constexpr std::array<uint64_t, 17> kSmallReciprocals = [] {
  std::array<uint64_t, 17> r{};
  r[0] = uint64_t{1} << 32;
  for (std::size_t d = 1; d < 16; ++d) r[d] = ((uint64_t{1} << 32) + d - 1) / d;
  return r;
}();
constexpr int SmallQuotient(int w, int d) {
  return static_cast<int>((static_cast<uint64_t>(w) * kSmallReciprocals[static_cast<std::size_t>(d)]) >> 32);
}

}  // namespace flyover::render
