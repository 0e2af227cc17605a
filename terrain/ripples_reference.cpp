#include "terrain/ripples_reference.hpp"

#include <cmath>
#include <cstddef>

namespace flyover::terrain::reference {

void StepRipples(RippleField& f) {
  // The grid that was current becomes the source; the new current one still
  // holds the state one step before it.
  f.current_is_a = !f.current_is_a;
  const RippleGrid& s = f.source();
  RippleGrid& c = f.current();
  const auto at = [](int row, int col) { return static_cast<std::size_t>(row * kRippleSize + col); };
  // The interior only: the border stays 0.
  for (int row = 1; row <= kRippleSize - 2; ++row) {
    for (int col = 1; col <= kRippleSize - 2; ++col) {
      // The cell and its four side neighbours in the source, 0..1275.
      const int sum =
          s[at(row, col)] + s[at(row, col - 1)] + s[at(row, col + 1)] + s[at(row - 1, col)] + s[at(row + 1, col)];
      // Its value one step before.
      const int old = c[at(row, col)];
      // |sum / 2.5 - old| times the single-precision 0.98, in double, to the
      // nearest integer (no exact half occurs), 0..500.
      const double v = std::nearbyint(std::fabs(sum / 2.5 - old) * static_cast<double>(0.98f));
      // Its low 8 bits: no clamping.
      c[at(row, col)] = static_cast<uint8_t>(static_cast<int>(v) & 255);
    }
  }
}

}  // namespace flyover::terrain::reference
