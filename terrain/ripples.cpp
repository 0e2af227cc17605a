#include "terrain/ripples.hpp"

#include <cmath>

namespace flyover::terrain {
namespace {

// The damping factor is the single-precision number nearest 0.98: with it no
// product lands exactly on a half, and odd multiples of 25 round up.
constexpr double kDamping = static_cast<double>(0.98f);
constexpr double kDivisor = static_cast<double>(2.5f);

}  // namespace

void SetRippleRoles(RippleField& f) { f.current_is_a = false; }

void StepRipples(RippleField& f) {
  f.current_is_a = !f.current_is_a;
  const auto& s = f.source();
  auto& c = f.current();
  for (int row = 1; row <= kRippleSize - 2; ++row) {
    for (int col = 1; col <= kRippleSize - 2; ++col) {
      const int i = row * kRippleSize + col;
      const int sum = s[i] + s[i - 1] + s[i + 1] + s[i - kRippleSize] + s[i + kRippleSize];
      const double v = std::nearbyint(std::fabs(sum / kDivisor - c[i]) * kDamping);
      // Magnitudes up to 500 keep their low 8 bits: there is no clamp.
      c[i] = static_cast<uint8_t>(static_cast<int>(v) & 0xFF);
    }
  }
}

void RippleSplash(RippleField& f) { f.current()[kRippleCentre] = 255; }

uint8_t RippleSample(const RippleField& f, int dr, int dc) {
  // The column is not wrapped: dc = 31 reads column 0 of the next row. The
  // last patch row lies past the grid's end and reads as calm water.
  const int index = kRippleCentre + kRippleSize * dr + dc;
  if (index < 0 || index >= kRippleCells) return 0;
  return f.current()[index];
}

}  // namespace flyover::terrain
