// The rippling water: two byte grids used in turn by a damped wave rule.
#pragma once

#include <array>
#include <cstdint>

namespace flyover::terrain {

inline constexpr int kRippleSize = 64;
inline constexpr int kRippleCells = kRippleSize * kRippleSize;
inline constexpr int kRippleCentre = 33 * kRippleSize + 33;  // 2145: the splash cell

struct RippleField {
  std::array<uint8_t, kRippleCells> RippleA{};
  std::array<uint8_t, kRippleCells> RippleB{};
  bool current_is_a = false;  // start-up: source RippleA, current RippleB

  std::array<uint8_t, kRippleCells>& current() { return current_is_a ? RippleA : RippleB; }
  const std::array<uint8_t, kRippleCells>& current() const { return current_is_a ? RippleA : RippleB; }
  std::array<uint8_t, kRippleCells>& source() { return current_is_a ? RippleB : RippleA; }
};

// Start-up: source at RippleA, current at RippleB.
void SetRippleRoles(RippleField& f);
void StepRipples(RippleField& f);
void RippleSplash(RippleField& f);

// The current grid at 2145 + 64 dr + dc for a patch vertex (dr, dc), each
// -31..31. Offsets past the grid's end answer calm water, 0.
uint8_t RippleSample(const RippleField& f, int dr, int dc);

}  // namespace flyover::terrain
