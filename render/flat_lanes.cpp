// Flat triangles in lanes: FlatCells, the edges of eight triangles stepped
// side by side.
#include "render/triangles.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/lanes.hpp"
#include "render/render.hpp"

namespace flyover::render {

using platform::kScreenWidth;

#if defined(__SSE2__)
void FlatCells::add(const CellCorners& cell) {
  if (!TameCell(cell)) {
    // Sums that can wrap: the literal walk, after the triangles before it.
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

namespace {

inline __m128i Load(const std::array<int16_t, FlatCells::kLanes>& a) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(a.data()));
}
inline void Store(std::array<int16_t, FlatCells::kLanes>& a, __m128i v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(a.data()), v);
}

// EdgeStepper in eight lanes, one triangle a lane: the same 16-bit sums.
struct EdgeStepperLanes {
  __m128i x, error, run, rise2, direction;

  EdgeStepperLanes(__m128i x_upper, __m128i y_upper, __m128i x_lower, __m128i y_lower) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i dx = _mm_sub_epi16(x_lower, x_upper);
    x = x_upper;
    direction = _mm_sub_epi16(_mm_cmpgt_epi16(zero, dx), _mm_cmpgt_epi16(dx, zero));
    const __m128i twice = _mm_add_epi16(dx, dx), sign = _mm_srai_epi16(twice, 15);
    run = _mm_sub_epi16(_mm_xor_si128(twice, sign), sign);
    const __m128i rise = _mm_sub_epi16(y_lower, y_upper);
    error = _mm_sub_epi16(run, rise);
    rise2 = _mm_add_epi16(rise, rise);
  }
  void advance() {
    error = _mm_add_epi16(error, run);
    const __m128i move = _mm_cmpgt_epi16(error, _mm_setzero_si128());
    error = _mm_sub_epi16(error, _mm_and_si128(move, rise2));
    x = _mm_add_epi16(x, _mm_and_si128(move, direction));
  }
  // This edge where `mask` is set, else `other`.
  void take(__m128i mask, const EdgeStepperLanes& other) {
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
  __m128i top1, top2, middle1, middle2, bottom1, bottom2;

  LaneOrder(__m128i y1, __m128i y2, __m128i y3) {
    const __m128i none = _mm_set1_epi16(-1);
    const __m128i a = _mm_cmplt_epi16(y1, y2), b = _mm_cmplt_epi16(y1, y3), c = _mm_cmpgt_epi16(y3, y2),
                  d = _mm_cmplt_epi16(y2, y3);
    const __m128i not_a = _mm_andnot_si128(a, none), not_b = _mm_andnot_si128(b, none);
    top1 = _mm_and_si128(a, b);
    top2 = _mm_andnot_si128(a, d);
    middle1 = _mm_or_si128(_mm_andnot_si128(b, a), _mm_and_si128(top2, b));
    middle2 = _mm_or_si128(_mm_and_si128(top1, c), _mm_andnot_si128(_mm_or_si128(a, d), none));
    bottom1 = _mm_and_si128(not_a, _mm_or_si128(_mm_andnot_si128(d, none), not_b));
    bottom2 = _mm_and_si128(a, _mm_or_si128(not_b, _mm_andnot_si128(c, none)));
  }
  static __m128i pick(__m128i is1, __m128i is2, __m128i v1, __m128i v2, __m128i v3) {
    return Select(is1, v1, Select(is2, v2, v3));
  }
  __m128i top(__m128i v1, __m128i v2, __m128i v3) const { return pick(top1, top2, v1, v2, v3); }
  __m128i middle(__m128i v1, __m128i v2, __m128i v3) const { return pick(middle1, middle2, v1, v2, v3); }
  __m128i bottom(__m128i v1, __m128i v2, __m128i v3) const { return pick(bottom1, bottom2, v1, v2, v3); }
};

// A sorted triangle's walk as steps of one row each, rows above the window
// included: the upper half's rows top + 1 .. middle, then the lower half's
// middle .. bottom, as far as the window's last row. A triangle writing
// nothing for its rows alone (flat, or wholly above or below the window)
// takes none. `turn` is the step at which the lower half starts (-1: none),
// `first_row` the row of the first step.
struct LaneWalk {
  __m128i upper, steps, turn, first_row;

  LaneWalk(__m128i top_y, __m128i middle_y, __m128i bottom_y, RowWindow rows) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), none = _mm_set1_epi16(-1);
    const __m128i first = _mm_set1_epi16(rows.first), last = _mm_set1_epi16(rows.last);
    upper = _mm_cmplt_epi16(top_y, middle_y);
    const __m128i lower = _mm_cmplt_epi16(middle_y, bottom_y);
    const __m128i empty = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(top_y, last), _mm_cmplt_epi16(bottom_y, first)),
                                       _mm_andnot_si128(_mm_cmplt_epi16(top_y, bottom_y), none));
    const __m128i upper_steps =
        _mm_and_si128(upper, _mm_max_epi16(_mm_sub_epi16(_mm_min_epi16(middle_y, last), top_y), zero));
    const __m128i lower_steps =
        _mm_and_si128(_mm_andnot_si128(_mm_cmpgt_epi16(middle_y, last), lower),
                      _mm_add_epi16(_mm_sub_epi16(_mm_min_epi16(bottom_y, last), middle_y), one));
    steps = _mm_andnot_si128(empty, _mm_add_epi16(upper_steps, lower_steps));
    turn = Select(_mm_and_si128(upper, lower), _mm_sub_epi16(middle_y, top_y), none);
    first_row = Select(upper, _mm_add_epi16(top_y, one), middle_y);
  }
};

// The most steps of the first `count` lanes that walk at most `limit`.
inline int MostSteps(const std::array<int16_t, 8>& steps, int count, int limit) {
  int most = 0;
  for (int j = 0; j < count; ++j) {
    const int n = steps[static_cast<std::size_t>(j)];
    if (n <= limit) most = std::max(most, n);
  }
  return most;
}

}  // namespace

void FlatCells::flush() {
  if (waiting_ == 0) return;
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), none = _mm_set1_epi16(-1);
  const __m128i first = _mm_set1_epi16(rows_.first);
  const __m128i x1 = Load(x_[0]), y1 = Load(y_[0]), x2 = Load(x_[1]), y2 = Load(y_[1]), x3 = Load(x_[2]),
                y3 = Load(y_[2]);
  const LaneOrder order(y1, y2, y3);
  const __m128i top_x = order.top(x1, x2, x3), top_y = order.top(y1, y2, y3);
  const __m128i middle_x = order.middle(x1, x2, x3), middle_y = order.middle(y1, y2, y3);
  const __m128i bottom_x = order.bottom(x1, x2, x3), bottom_y = order.bottom(y1, y2, y3);
  const LaneWalk walk(top_y, middle_y, bottom_y, rows_);
  Store(steps_, walk.steps);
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
  __m128i y = walk.first_row;
  const __m128i above = _mm_sub_epi16(first, one), right = _mm_set1_epi16(kScreenWidth - 1);
  for (int s = 0; s < most; ++s) {
    const __m128i turning = _mm_cmpeq_epi16(walk.turn, _mm_set1_epi16(static_cast<int16_t>(s)));
    if (_mm_movemask_epi8(turning) != 0) {
      // The lower half's short edge starts afresh at the middle vertex, and
      // the middle row is walked again.
      short_edge.take(_mm_andnot_si128(turning, none), lower_edge);
      y = Select(turning, middle_y, y);
    }
    // The span as far as it lies on the frame; both edges at one x, or a
    // row above the window: nothing.
    const __m128i lo = _mm_max_epi16(_mm_min_epi16(long_edge.x, short_edge.x), zero);
    const __m128i hi = _mm_min_epi16(_mm_max_epi16(long_edge.x, short_edge.x), right);
    const __m128i drawn = _mm_andnot_si128(_mm_cmpeq_epi16(long_edge.x, short_edge.x), _mm_cmpgt_epi16(y, above));
    const auto k = static_cast<std::size_t>(s);
    Store(span_row_[k], _mm_max_epi16(y, first));
    // A span wholly right of the frame has no width; its first column is
    // kept on the frame all the same.
    Store(span_left_[k], _mm_min_epi16(lo, right));
    Store(span_width_[k], _mm_and_si128(_mm_max_epi16(_mm_add_epi16(_mm_sub_epi16(hi, lo), one), zero), drawn));
    long_edge.advance();
    short_edge.advance();
    y = _mm_add_epi16(y, one);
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
    const __m128i fill = _mm_set1_epi8(static_cast<char>(value));
    for (int s = 0; s < steps_j; ++s) {
      const auto k = static_cast<std::size_t>(s);
      const int n = span_width_[k][jj], left = span_left_[k][jj];
      uint8_t* const row = pixels + span_row_[k][jj] * kScreenWidth;
      if (n <= 16) {
        // A row with no span writes its bytes back as they are.
        PutShort(row, left, left + n, [fill](int) { return fill; });
      } else {
        FillRow(row + left, n, value);
      }
    }
  }
  waiting_ = 0;
}
#else
void FlatCells::add(const CellCorners& cell) { FillCellTriangles(frame_, cell, rows_); }
void FlatCells::flush() {}
#endif

}  // namespace flyover::render
