// The rippling water: two byte grids used in turn by a damped wave rule.
#pragma once

#include <array>
#include <cstdint>

#include "platform/lane_ways.hpp"

namespace flyover::terrain {

inline constexpr int kRippleSize = 64;
inline constexpr int kRippleCells = kRippleSize * kRippleSize;
inline constexpr int kRippleCentre = 33 * kRippleSize + 33;  // 2145: the splash cell

using RippleGrid = std::array<uint8_t, kRippleCells>;

struct RippleField {
  alignas(16) RippleGrid RippleA{};
  alignas(16) RippleGrid RippleB{};
  bool current_is_a = false;  // start-up: source RippleA, current RippleB

  RippleGrid& current() { return current_is_a ? RippleA : RippleB; }
  const RippleGrid& current() const { return current_is_a ? RippleA : RippleB; }
  RippleGrid& source() { return current_is_a ? RippleB : RippleA; }
};

// One cell of the wave step: |sum / 2.5 - old| x 0.98 (the single-precision
// factor) rounded to the nearest integer, low 8 bits kept. sum is the five
// source cells, 0..1275; old the cell's value in the state before, 0..255.
// The product is 0.196 N, N = |2 sum - 5 old|, and the factor's excess over
// 0.98 only lifts the exact halves (N an odd multiple of 25) above the half,
// so the rounding is (49 N + 125) / 250 in integers.
constexpr uint8_t RippleRule(int sum, int old) {
  const int d = 2 * sum - 5 * old;
  const int n = d < 0 ? -d : d;
  return static_cast<uint8_t>(((49 * n + 125) / 250) & 0xFF);
}

// Start-up: source at RippleA, current at RippleB.
void SetRippleRoles(RippleField& f);
void StepRipples(RippleField& f);
// For the tests: the step on every lane set this machine runs.
using StepRipplesRun = void(RippleField&);
const lanes::Ways<StepRipplesRun>& StepRipplesWays();
void RippleSplash(RippleField& f);

// The current grid at 2145 + 64 dr + dc for a patch vertex (dr, dc), each
// -31..31. Offsets past the grid's end answer calm water, 0.
uint8_t RippleSample(const RippleField& f, int dr, int dc);

}  // namespace flyover::terrain
