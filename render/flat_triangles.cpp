// Flat triangles one by one: FillSpan, FillTriangle and a cell's two
// triangles, FillCellTriangles.
#include "render/triangles.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "render/lanes.hpp"
#include "render/stages.hpp"

namespace flyover::render {

using platform::kScreenWidth;

namespace {

// Columns lo..hi of row y, as far as they lie on the frame.
void FillColumns(Frame& f, int16_t y, int lo, int hi, int16_t colour) {
  lo = std::max(lo, 0);
  hi = std::min(hi, kScreenWidth - 1);
  if (lo <= hi) FillRow(f.pixels() + y * kScreenWidth + lo, hi - lo + 1, static_cast<uint8_t>(colour & 0xFF));
}

// The rows of a flat triangle, each row's two edge positions, long edge first,
// handed to `span` (held by value: stores through the frame cannot change it).
// Rows above the frame (the window) are stepped but not drawn; the first row
// below it ends the whole triangle. Everything is inlined so that the
// steppers stay in registers.
template <typename Span>
[[gnu::flatten]] void WalkFlatTriangle(const SortedVertices& sorted, RowWindow rows, Span span) {
  const auto& [top, middle, bottom] = sorted;
  EdgeStepper long_edge(top.x, top.y, bottom.x, bottom.y);
  const auto half = [&](const TriangleVertex& from, const TriangleVertex& to, bool from_top) {
    EdgeStepper short_edge(from.x, from.y, to.x, to.y);
    int y = from.y;
    if (from_top) {
      // Both edges leave the top vertex from its column: the top row has no
      // span, whatever the window.
      long_edge.advance();
      short_edge.advance();
      ++y;
    }
    for (const int above = std::min<int>(to.y + 1, rows.first); y < above; ++y) {
      long_edge.advance();
      short_edge.advance();
    }
    for (const int end = std::min<int>(to.y, rows.last); y <= end; ++y) {
      span(y, long_edge.x, short_edge.x);
      long_edge.advance();
      short_edge.advance();
    }
    return to.y <= rows.last;
  };
  if (top.y < middle.y && !half(top, middle, true)) return;
  // The middle row is filled again by the lower half, whose short edge starts
  // afresh at the middle vertex while the long edge is one advance ahead.
  if (middle.y < bottom.y) half(middle, bottom, false);
}

// A tame triangle's spans, filled as far as they lie on the frame. Tame edges
// are never 32767 columns apart, so a span is min..max of its two ends.
void FillTameTriangle(uint8_t* pixels, uint8_t value, const SortedVertices& sorted, RowWindow rows) {
  WalkFlatTriangle(sorted, rows, [pixels, value](int y, int a, int b) {
    // Worked out without a branch, and one test whether anything is left:
    // the order of the ends and whether they meet change from row to row.
    const int d = b - a, back = d & (d >> 31);  // b - a when b < a, else 0
    const int lo = std::max(a + back, 0), hi = std::min(b - back, kScreenWidth - 1);
    const int n = (hi - lo + 1) & -int{d != 0};  // both edges at one x: nothing
    if (n > 0) FillRow(pixels + y * kScreenWidth + lo, n, value);
  });
}

}  // namespace

void FillTameFlatTriangle(uint8_t* pixels, uint8_t value, const SortedVertices& sorted, RowWindow rows) {
  FillTameTriangle(pixels, value, sorted, rows);
}

void FillSpan(Frame& f, int16_t y, int16_t a, int16_t b, int16_t colour) {
  // Both edges at one x: nothing, there are no one-pixel spans. Otherwise the
  // walk from a towards b in 16-bit steps; filling the columns it passes on
  // the frame at once writes the same pixels as walking them.
  if (a == b) return;
  const int16_t d = Sign16(platform::Wrap16(b - a));
  if ((b > a) == (d > 0)) {
    FillColumns(f, y, std::min(a, b), std::max(a, b), colour);
  } else if (d > 0) {
    // More than 32767 columns apart: the walk goes the other way round, past
    // 32767 to -32768, and passes a..32767 and -32768..b.
    FillColumns(f, y, a, INT16_MAX, colour);
    FillColumns(f, y, INT16_MIN, b, colour);
  } else {
    FillColumns(f, y, INT16_MIN, a, colour);
    FillColumns(f, y, b, INT16_MAX, colour);
  }
}

void FillTriangle(Frame& f, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t colour,
                  RowWindow rows) {
  const auto sorted = SortByY({x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0});
  const auto& [top, middle, bottom] = sorted;
  if (Empty(sorted, rows)) return;
  if (!(TamePlace(top) & TamePlace(middle) & TamePlace(bottom))) {
    WalkFlatTriangle(sorted, rows,
                     [&](int y, int16_t a, int16_t b) { FillSpan(f, static_cast<int16_t>(y), a, b, colour); });
    return;
  }
  // A triangle further off the frame's sides than its edges run writes nothing.
  if (FlatOffTheSides(std::min({x1, x2, x3}), std::max({x1, x2, x3}))) return;
  FillTameTriangle(f.pixels(), static_cast<uint8_t>(colour & 0xFF), sorted, rows);
}

void FillCellTriangles(Frame& f, const CellCorners& cell, RowWindow rows) {
  const auto& [x0, x1, x2, x3] = cell.x;
  const auto& [y0, y1, y2, y3] = cell.y;
  if (!TameCell(cell)) {
    FillTriangle(f, x0, y0, x1, y1, x2, y2, cell.colour, rows);
    FillTriangle(f, x3, y3, x1, y1, x2, y2, cell.colour, rows);
    return;
  }
  if (FlatOffTheSides(std::min({x0, x1, x2, x3}), std::max({x0, x1, x2, x3}))) return;
  const auto value = static_cast<uint8_t>(cell.colour & 0xFF);
  for (const auto& sorted : {SortByY({x0, y0, 0, 0}, {x1, y1, 0, 0}, {x2, y2, 0, 0}),
                             SortByY({x3, y3, 0, 0}, {x1, y1, 0, 0}, {x2, y2, 0, 0})}) {
    if (!Empty(sorted, rows)) FillTameTriangle(f.pixels(), value, sorted, rows);
  }
}

}  // namespace flyover::render
