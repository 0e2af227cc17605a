// The painter's order of the cells, shared by the painter on one thread and
// the banded one.
#pragma once

#include <cstdint>

#include "render/stages.hpp"
#include "render/tables.hpp"

namespace flyover::render {

// Back to front: the far rows of all four quadrants first, and within a row
// the outer cells first. There is no depth buffer; the order is the depth.
// Cell (a, b) reaches out to the vertices at offsets a + 1 and b + 1, so 30
// is the outermost cell the patch holds. The shade of the ring at 31 is 0
// and it would not be drawn anyway; the bound keeps every corner inside the
// patch whatever the table holds.
inline constexpr int kCellRings = kPatchHalf;  // a (and b) run 30..0

// The cells of ring row a (all b, all four quadrants), in painter's order.
template <typename Visit>
void VisitCellRow(const Tables& t, int a, Visit&& visit) {
  for (int b = kCellRings - 1; b >= 0; --b) {
    const int16_t shade = t.Shade(a, b);
    if (shade <= 0) continue;
    const auto A = static_cast<int16_t>(a), B = static_cast<int16_t>(b);
    visit(B, A, shade);
    visit(B, static_cast<int16_t>(-A), shade);
    visit(static_cast<int16_t>(-B), A, shade);
    visit(static_cast<int16_t>(-B), static_cast<int16_t>(-A), shade);
  }
}

template <typename Visit>
void VisitCells(const Tables& t, Visit&& visit) {
  for (int a = kCellRings - 1; a >= 0; --a) VisitCellRow(t, a, visit);
}

}  // namespace flyover::render
