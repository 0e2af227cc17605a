// Flat triangles in lanes: FlatCells, the edges of eight triangles stepped
// side by side, one triangle a lane, written once over the lane type.
#include <algorithm>
#include <array>
#include <cstdint>

#include "render/lanes.hpp"
#include "render/stages.hpp"
#include "render/triangles.hpp"

namespace flyover::render {

using platform::kScreenWidth;

namespace {

using I16 = lanes::Native::I16;
static_assert(I16::kLanes == FlatCells::kLanes, "one triangle a 16-bit lane");

// EdgeStepper in lanes, one triangle a lane: the same 16-bit sums.
struct EdgeStepperLanes {
  I16 x, error, run, rise2, direction;

  EdgeStepperLanes(I16 x_upper, I16 y_upper, I16 x_lower, I16 y_lower) {
    const I16 zero = I16::Splat(0);
    const I16 dx = x_lower - x_upper;
    x = x_upper;
    direction = Greater(zero, dx) - Greater(dx, zero);  // masks are -1
    const I16 twice = dx + dx, sign = ShiftRight<15>(twice);
    run = (twice ^ sign) - sign;
    const I16 rise = y_lower - y_upper;
    error = run - rise;
    rise2 = rise + rise;
  }
  void advance() {
    error = error + run;
    const I16 move = Greater(error, I16::Splat(0));
    error = error - (move & rise2);
    x = x + (move & direction);
  }
  // This edge where `mask` is set, else `other`.
  void take(I16 mask, const EdgeStepperLanes& other) {
    x = Select(mask, x, other.x);
    error = Select(mask, error, other.error);
    run = Select(mask, run, other.run);
    rise2 = Select(mask, rise2, other.rise2);
    direction = Select(mask, direction, other.direction);
  }
};

// SortByY's tree, lane by lane: which of three vertices is top, middle and
// bottom, from their rows.
struct LaneOrder {
  I16 top1, top2, middle1, middle2, bottom1, bottom2;

  LaneOrder(I16 y1, I16 y2, I16 y3) {
    const I16 none = I16::Splat(-1);
    const I16 a = Less(y1, y2), b = Less(y1, y3), c = Greater(y3, y2), d = Less(y2, y3);
    const I16 not_a = AndNot(a, none), not_b = AndNot(b, none);
    top1 = a & b;
    top2 = AndNot(a, d);
    middle1 = AndNot(b, a) | (top2 & b);
    middle2 = (top1 & c) | AndNot(a | d, none);
    bottom1 = not_a & (AndNot(d, none) | not_b);
    bottom2 = a & (not_b | AndNot(c, none));
  }
  static I16 pick(I16 is1, I16 is2, I16 v1, I16 v2, I16 v3) { return Select(is1, v1, Select(is2, v2, v3)); }
  I16 top(I16 v1, I16 v2, I16 v3) const { return pick(top1, top2, v1, v2, v3); }
  I16 middle(I16 v1, I16 v2, I16 v3) const { return pick(middle1, middle2, v1, v2, v3); }
  I16 bottom(I16 v1, I16 v2, I16 v3) const { return pick(bottom1, bottom2, v1, v2, v3); }
};

// A sorted triangle's walk as steps of one row each, rows above the window
// included: the upper half's rows top + 1 .. middle, then the lower half's
// middle .. bottom, as far as the window's last row. A triangle writing
// nothing for its rows alone (flat, or wholly above or below the window)
// takes none. `turn` is the step at which the lower half starts (-1: none),
// `first_row` the row of the first step.
struct LaneWalk {
  I16 upper, steps, turn, first_row;

  LaneWalk(I16 top_y, I16 middle_y, I16 bottom_y, RowWindow rows) {
    const I16 zero = I16::Splat(0), one = I16::Splat(1), none = I16::Splat(-1);
    const I16 first = I16::Splat(rows.first), last = I16::Splat(rows.last);
    upper = Less(top_y, middle_y);
    const I16 lower = Less(middle_y, bottom_y);
    const I16 empty = Greater(top_y, last) | Less(bottom_y, first) | AndNot(Less(top_y, bottom_y), none);
    const I16 upper_steps = upper & Max(Min(middle_y, last) - top_y, zero);
    const I16 lower_steps = AndNot(Greater(middle_y, last), lower) & (Min(bottom_y, last) - middle_y + one);
    steps = AndNot(empty, upper_steps + lower_steps);
    turn = Select(upper & lower, middle_y - top_y, none);
    first_row = Select(upper, top_y + one, middle_y);
  }
};

// The most steps of the first `count` lanes that walk at most `limit`.
inline int MostSteps(const std::array<int16_t, FlatCells::kLanes>& steps, int count, int limit) {
  int most = 0;
  for (int j = 0; j < count; ++j) {
    const int n = steps[static_cast<std::size_t>(j)];
    if (n <= limit) most = std::max(most, n);
  }
  return most;
}

}  // namespace

void FlatCells::add(const CellCorners& cell) {
  if (!TameCell(cell)) {
    // A wild cell: its triangles one by one, after the triangles before it.
    flush();
    FillCellTriangles(frame_, cell, rows_);
    return;
  }
  const auto& [x0, x1, x2, x3] = cell.x;
  if (FlatOffTheSides(std::min({x0, x1, x2, x3}), std::max({x0, x1, x2, x3}))) return;
  const auto value = static_cast<uint8_t>(cell.colour & 0xFF);
  // V0 V1 V2, then V3 V1 V2.
  for (const std::size_t first : {std::size_t{0}, std::size_t{3}}) {
    const auto j = static_cast<std::size_t>(waiting_);
    x_[0][j] = cell.x[first];
    y_[0][j] = cell.y[first];
    x_[1][j] = cell.x[1];
    y_[1][j] = cell.y[1];
    x_[2][j] = cell.x[2];
    y_[2][j] = cell.y[2];
    value_[j] = value;
    if (++waiting_ == kLanes) flush();
  }
}

void FlatCells::flush() {
  if (waiting_ == 0) return;
  const I16 zero = I16::Splat(0), one = I16::Splat(1), none = I16::Splat(-1);
  const I16 first = I16::Splat(rows_.first);
  const auto load = [](const std::array<int16_t, kLanes>& a) { return I16::Load(a.data()); };
  const I16 x1 = load(x_[0]), y1 = load(y_[0]), x2 = load(x_[1]), y2 = load(y_[1]), x3 = load(x_[2]), y3 = load(y_[2]);
  const LaneOrder order(y1, y2, y3);
  const I16 top_x = order.top(x1, x2, x3), top_y = order.top(y1, y2, y3);
  const I16 middle_x = order.middle(x1, x2, x3), middle_y = order.middle(y1, y2, y3);
  const I16 bottom_x = order.bottom(x1, x2, x3), bottom_y = order.bottom(y1, y2, y3);
  const LaneWalk walk(top_y, middle_y, bottom_y, rows_);
  Store(walk.steps, steps_.data());
  // The edges as they stand at the first step: both leave the top vertex
  // from its column, so the upper half's top row, with no span, is stepped
  // past here.
  const EdgeStepperLanes fresh_long(top_x, top_y, bottom_x, bottom_y),
      lower_edge(middle_x, middle_y, bottom_x, bottom_y);
  EdgeStepperLanes long_edge = fresh_long, upper_edge(top_x, top_y, middle_x, middle_y);
  long_edge.advance();
  long_edge.take(walk.upper, fresh_long);
  upper_edge.advance();
  EdgeStepperLanes short_edge = upper_edge;
  short_edge.take(walk.upper, lower_edge);
  const int most = MostSteps(steps_, waiting_, kMaxSteps);
  I16 y = walk.first_row;
  const I16 above = first - one, right = I16::Splat(kScreenWidth - 1);
  for (int s = 0; s < most; ++s) {
    const I16 turning = Equal(walk.turn, I16::Splat(static_cast<int16_t>(s)));
    if (Any(turning)) {
      // The lower half's short edge starts afresh at the middle vertex, and
      // the middle row is walked again.
      short_edge.take(AndNot(turning, none), lower_edge);
      y = Select(turning, middle_y, y);
    }
    // The span as far as it lies on the frame; both edges at one x, or a
    // row above the window: nothing.
    const I16 lo = Max(Min(long_edge.x, short_edge.x), zero);
    const I16 hi = Min(Max(long_edge.x, short_edge.x), right);
    const I16 drawn = AndNot(Equal(long_edge.x, short_edge.x), Greater(y, above));
    const auto k = static_cast<std::size_t>(s);
    Store(Max(y, first), span_row_[k].data());
    // A span wholly right of the frame has no width; its first column is
    // kept on the frame all the same.
    Store(Min(lo, right), span_left_[k].data());
    Store(Max(hi - lo + one, zero) & drawn, span_width_[k].data());
    long_edge.advance();
    short_edge.advance();
    y = y + one;
  }
  // The spans, triangle by triangle in the order they came.
  uint8_t* const pixels = frame_.pixels();
  for (int j = 0; j < waiting_; ++j) {
    const auto jj = static_cast<std::size_t>(j);
    const int steps_j = steps_[jj];
    if (steps_j > kMaxSteps) {
      const auto sorted =
          SortByY({x_[0][jj], y_[0][jj], 0, 0}, {x_[1][jj], y_[1][jj], 0, 0}, {x_[2][jj], y_[2][jj], 0, 0});
      FillTameFlatTriangle(pixels, value_[jj], sorted, rows_);
      continue;
    }
    const uint8_t value = value_[jj];
    const I16 fill = SplatByte<I16>(value);
    for (int s = 0; s < steps_j; ++s) {
      const auto k = static_cast<std::size_t>(s);
      const int n = span_width_[k][jj], left = span_left_[k][jj];
      uint8_t* const row = pixels + span_row_[k][jj] * kScreenWidth;
      if (n <= kSliceBytes) {
        // A row with no span writes its bytes back as they are.
        PutSlice<I16>(row, left, left + n, [fill](int) { return fill; });
      } else {
        FillRow(row + left, n, value);
      }
    }
  }
  waiting_ = 0;
}

}  // namespace flyover::render
