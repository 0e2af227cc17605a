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

namespace {

// Columns lo..hi of row y, as far as they lie on the frame.
void FillColumns(Frame& f, int16_t y, int lo, int hi, int16_t colour) {
  lo = std::max(lo, 0);
  hi = std::min(hi, kScreenWidth - 1);
  if (lo <= hi) FillRow(f.pixels() + y * kScreenWidth + lo, hi - lo + 1, static_cast<uint8_t>(colour & 0xFF));
}

// 1 or 0, so that several are combined without a branch each.
constexpr unsigned Tame(int16_t v) { return static_cast<uint32_t>(v + kTame) <= 2 * kTame ? 1u : 0u; }
unsigned TamePlace(const TriangleVertex& v) { return Tame(v.x) & Tame(v.y); }
unsigned TameTexture(const TriangleVertex& v) { return Tame(v.u) & Tame(v.v); }
// Whether a cell's eight corner coordinates are all tame, in one test.
inline bool TameCell(const CellCorners& cell) {
  uint32_t offsets = 0;
  for (std::size_t k = 0; k < 4; ++k)
    offsets |= static_cast<uint32_t>(cell.x[k] + kTame) | static_cast<uint32_t>(cell.y[k] + kTame);
  return offsets < 2 * kTame;
}
// Whether tame flat shapes with these least and greatest x lie further off
// the frame's sides than their edges run on past their vertices, writing
// nothing.
inline bool FlatOffTheSides(int xmin, int xmax) {
  return xmax + kFlatOverrun < 0 || xmin - kFlatOverrun > kScreenWidth - 1;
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
// are never 32767 columns apart, so a span is min..max of its two ends. When
// every vertex lies at least kFlatOverrun columns inside the frame's sides
// (`inside`), so does every span, and none is clipped.
template <bool inside>
void FillTameTriangle(uint8_t* pixels, uint8_t value, const SortedVertices& sorted, RowWindow rows) {
  WalkFlatTriangle(sorted, rows, [pixels, value](int y, int a, int b) {
    // Worked out without a branch, and one test whether anything is left:
    // the order of the ends and whether they meet change from row to row.
    const int d = b - a, back = d & (d >> 31);  // b - a when b < a, else 0
    if constexpr (inside) {
      if (d != 0) FillRow(pixels + y * kScreenWidth + a + back, d - 2 * back + 1, value);
    } else {
      const int lo = std::max(a + back, 0), hi = std::min(b - back, kScreenWidth - 1);
      const int n = (hi - lo + 1) & -int{d != 0};  // both edges at one x: nothing
      if (n > 0) FillRow(pixels + y * kScreenWidth + lo, n, value);
    }
  });
}

// Whether a triangle writes nothing for its rows alone: all three on one row
// (not even a line), or wholly above or below the window.
inline bool Empty(const SortedVertices& s, RowWindow rows) {
  return s.top.y > rows.last || s.bottom.y < rows.first || s.top.y >= s.bottom.y;
}

}  // namespace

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
  FillTameTriangle<false>(f.pixels(), static_cast<uint8_t>(colour & 0xFF), sorted, rows);
}

void FillCellTriangles(Frame& f, const CellCorners& cell, RowWindow rows) {
  const auto& [x0, x1, x2, x3] = cell.x;
  const auto& [y0, y1, y2, y3] = cell.y;
  if (!TameCell(cell)) {
    FillTriangle(f, x0, y0, x1, y1, x2, y2, cell.colour, rows);
    FillTriangle(f, x3, y3, x1, y1, x2, y2, cell.colour, rows);
    return;
  }
  const int xmin = std::min({x0, x1, x2, x3}), xmax = std::max({x0, x1, x2, x3});
  if (FlatOffTheSides(xmin, xmax)) return;
  const auto value = static_cast<uint8_t>(cell.colour & 0xFF);
  const bool inside = xmin >= kFlatOverrun && xmax <= kScreenWidth - 1 - kFlatOverrun;
  for (const auto& sorted : {SortByY({x0, y0, 0, 0}, {x1, y1, 0, 0}, {x2, y2, 0, 0}),
                             SortByY({x3, y3, 0, 0}, {x1, y1, 0, 0}, {x2, y2, 0, 0})}) {
    if (Empty(sorted, rows)) continue;
    if (inside) {
      FillTameTriangle<true>(f.pixels(), value, sorted, rows);
    } else {
      FillTameTriangle<false>(f.pixels(), value, sorted, rows);
    }
  }
}

#if defined(__SSE2__)
namespace {

// Columns lo..end-1 of a row, at most 16 of them (none, too): 16 bytes of
// the row from `base` = min(lo, 304) read and written back, those of the
// columns replaced by theirs of `bytes(base)`. No branch on the length.
template <typename Bytes>
[[gnu::always_inline]] inline void PutShort(uint8_t* row, int lo, int end, Bytes bytes) {
  const int base = std::min(lo, kScreenWidth - 16);
  auto* const p = reinterpret_cast<__m128i*>(row + base);
  _mm_storeu_si128(p, Select(PieceColumns(lo - base, end - 1 - base), bytes(base), _mm_loadu_si128(p)));
}

}  // namespace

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

// EdgeStepper in eight lanes, the same 16-bit sums.
struct EdgeLanes8 {
  __m128i x, error, run, rise2, direction;

  EdgeLanes8(__m128i x_upper, __m128i y_upper, __m128i x_lower, __m128i y_lower) {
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
  void take(__m128i mask, const EdgeLanes8& other) {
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
  const EdgeLanes8 fresh_long(top_x, top_y, bottom_x, bottom_y), lower_edge(middle_x, middle_y, bottom_x, bottom_y);
  EdgeLanes8 long_edge = fresh_long, upper_edge(top_x, top_y, middle_x, middle_y);
  long_edge.advance();
  long_edge.take(walk.upper, fresh_long);
  upper_edge.advance();
  EdgeLanes8 short_edge = upper_edge;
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
      FillTameTriangle<false>(pixels, value_[jj], sorted, rows_);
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

namespace {

struct SpanEnd {
  int16_t x, u, v;
};

#if defined(__SSE2__)
template <int kLane>
int16_t Lane(__m128i lanes) {
  return static_cast<int16_t>(_mm_extract_epi16(lanes, kLane));
}
#endif

// The six edge Steppers of a tame triangle side by side: the long edge's x,
// u and v, and the short edge's. Where no sum leaves 16 bits a Stepper from
// a towards b over `den` advances stands, after k advances, at
// a + direction * max(0, floor((k d - 1) / den)), d = |b - a|; the floor is
// carried as a quotient and a remainder, so an advance of all six is a few
// lane-wise additions and one comparison, no division and no branch,
// whatever the slopes. On a tame triangle every lane stays within 16 bits:
// quotients up to 3 d, remainders below 2 den.
#if defined(__SSE2__)
// Eight 16-bit lanes, lanes 0..3 the long edge's x, y, u and v (a vertex as
// it lies in memory), lanes 4..7 the short edge's; y steps along unused.
// Built in registers: a lane written on its own and read back with the
// others would wait for the store.
struct EdgeLanes {
  __m128i start, direction, distance, q, r, den, quotient, remainder;

  EdgeLanes(const TriangleVertex& top, const TriangleVertex& bottom) {
    const Edge e = OneEdge(top, bottom);
    start = e.start;
    direction = e.direction;
    distance = e.distance;
    q = e.q;
    r = e.r;
    den = e.den;
    quotient = _mm_set1_epi16(-1);
    remainder = _mm_sub_epi16(e.den, _mm_set1_epi16(1));
  }
  // The short edge, in lanes 4..7; the long edge's lanes go on as they stand.
  void set_short(const TriangleVertex& from, const TriangleVertex& to) {
    const Edge e = OneEdge(from, to);
    const auto join = [](__m128i long_edge, __m128i short_edge) { return _mm_unpacklo_epi64(long_edge, short_edge); };
    start = join(start, e.start);
    direction = join(direction, e.direction);
    distance = join(distance, e.distance);
    q = join(q, e.q);
    r = join(r, e.r);
    den = join(den, e.den);
    quotient = join(quotient, _mm_set1_epi16(-1));
    remainder = join(remainder, _mm_sub_epi16(e.den, _mm_set1_epi16(1)));
  }

  void advance() { step(quotient, remainder, q, r, den, _mm_sub_epi16(den, _mm_set1_epi16(1))); }
  // k advances at once: n = quotient * den + remainder + k * distance (at
  // least -1), the new quotient floor(n / den) (-1 for n = -1) and the
  // remainder what is left. Divided in double precision, two lanes at a
  // time: for 0 <= n < 2^53 the rounded quotient never reaches the next
  // integer, so it truncates to the floor. Every product is of two 16-bit
  // lanes (k < 2^15 on a tame triangle) and every sum within 32 bits.
  void advance_by(int k) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), times = _mm_set1_epi32(k);
    const auto half = [&](__m128i quo_rem, __m128i den_one, __m128i dist_zero, __m128i d) {
      const __m128i n = _mm_add_epi32(_mm_madd_epi16(quo_rem, den_one), _mm_madd_epi16(dist_zero, times));
      const auto two = [](__m128i a, __m128i b) {
        return _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(a), _mm_cvtepi32_pd(b)));
      };
      __m128i steps = _mm_unpacklo_epi64(two(n, d), two(_mm_srli_si128(n, 8), _mm_srli_si128(d, 8)));
      steps = _mm_or_si128(steps, _mm_srai_epi32(n, 31));  // n = -1: -1, whatever -1 / d truncates to
      // steps * d from their low halves: d's high half is 0.
      return std::pair{steps, _mm_sub_epi32(n, _mm_madd_epi16(steps, d))};
    };
    const auto [steps_low, rem_low] = half(_mm_unpacklo_epi16(quotient, remainder), _mm_unpacklo_epi16(den, one),
                                           _mm_unpacklo_epi16(distance, zero), _mm_unpacklo_epi16(den, zero));
    const auto [steps_high, rem_high] = half(_mm_unpackhi_epi16(quotient, remainder), _mm_unpackhi_epi16(den, one),
                                             _mm_unpackhi_epi16(distance, zero), _mm_unpackhi_epi16(den, zero));
    quotient = _mm_packs_epi32(steps_low, steps_high);
    remainder = _mm_packs_epi32(rem_low, rem_high);
  }
  // Rows y..end, `row(y, long_end, short_end)` for each, then an advance.
  // The lanes and `row` are copied in: the row's stores through the frame
  // could change any member, or what a reference reaches, as far as the
  // compiler knows, but not a local.
  template <typename Row>
  void walk(int y, int end, const Row& row_given) {
    const Row row = row_given;
    const __m128i from = start, towards = direction, add_q = q, add_r = r, d = den;
    const __m128i d_less = _mm_sub_epi16(d, _mm_set1_epi16(1));
    __m128i quo = quotient, rem = remainder;
    for (; y <= end; ++y) {
      const __m128i at = _mm_add_epi16(from, _mm_mullo_epi16(towards, _mm_max_epi16(quo, _mm_setzero_si128())));
      row(y, SpanEnd{Lane<0>(at), Lane<2>(at), Lane<3>(at)}, SpanEnd{Lane<4>(at), Lane<6>(at), Lane<7>(at)});
      step(quo, rem, add_q, add_r, d, d_less);
    }
    quotient = quo;
    remainder = rem;
  }

 private:
  // One edge's lanes in 0..3 (4..7 hold nothing of use).
  struct Edge {
    __m128i start, direction, distance, q, r, den;
  };
  static Edge OneEdge(const TriangleVertex& from, const TriangleVertex& to) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&from));
    const __m128i diff = _mm_sub_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&to)), a);
    const __m128i distance = _mm_max_epi16(diff, _mm_sub_epi16(zero, diff));
    const int rise = to.y - from.y;
    // d / rise in single precision, four lanes at once: for d and rise below
    // 2^15 the rounded quotient lies within 2^-9 / rise of the true one, so
    // it never reaches the next integer and truncates to the exact floor.
    const __m128i q32 =
        _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(distance, zero)), _mm_set1_ps(float(rise))));
    const __m128i q = _mm_packs_epi32(q32, q32), den = _mm_set1_epi16(static_cast<int16_t>(rise));
    return {a,
            _mm_sub_epi16(_mm_cmpgt_epi16(zero, diff), _mm_cmpgt_epi16(diff, zero)),
            distance,
            q,
            _mm_sub_epi16(distance, _mm_mullo_epi16(q, den)),
            den};
  }
  static void step(__m128i& quo, __m128i& rem, __m128i q, __m128i r, __m128i den, __m128i d_less) {
    rem = _mm_add_epi16(rem, r);
    const __m128i carry = _mm_cmpgt_epi16(rem, d_less);  // -1 where rem >= den
    rem = _mm_sub_epi16(rem, _mm_and_si128(den, carry));
    quo = _mm_sub_epi16(_mm_add_epi16(quo, q), carry);
  }
};
#else
// Lanes 0..2 the long edge's x, u and v, lanes 3..5 the short edge's.
struct EdgeLanes {
  std::array<int16_t, 6> start, direction, distance, q, r, den, quotient, remainder;

  EdgeLanes(const TriangleVertex& top, const TriangleVertex& bottom) { set_edge(0, top, bottom); }
  void set_short(const TriangleVertex& from, const TriangleVertex& to) { set_edge(3, from, to); }

  void advance() {
    for (std::size_t k = 0; k < 6; ++k) {
      int rem = remainder[k] + r[k];
      const int carry = rem >= den[k];
      remainder[k] = static_cast<int16_t>(rem - (carry ? den[k] : 0));
      quotient[k] = static_cast<int16_t>(quotient[k] + q[k] + carry);
    }
  }
  void advance_by(int k) {
    for (std::size_t lane = 0; lane < 6; ++lane) {
      const int n = quotient[lane] * den[lane] + remainder[lane] + k * distance[lane];  // >= -1
      const int quo = n < 0 ? -1 : n / den[lane];
      quotient[lane] = static_cast<int16_t>(quo);
      remainder[lane] = static_cast<int16_t>(n - quo * den[lane]);
    }
  }
  // Rows y..end, `row(y, long_end, short_end)` for each, then an advance.
  template <typename Row>
  void walk(int y, int end, Row&& row) {
    for (; y <= end; ++y) {
      row(y, SpanEnd{value(0), value(1), value(2)}, SpanEnd{value(3), value(4), value(5)});
      advance();
    }
  }

 private:
  // start + direction * max(0, quotient).
  int16_t value(std::size_t k) const {
    return static_cast<int16_t>(start[k] + direction[k] * std::max<int>(quotient[k], 0));
  }
  void set(std::size_t k, int16_t a, int16_t b, int16_t denominator) {
    const int diff = b - a, d = diff < 0 ? -diff : diff;
    start[k] = a;
    direction[k] = static_cast<int16_t>(int{diff > 0} - int{diff < 0});
    distance[k] = static_cast<int16_t>(d);
    den[k] = denominator;
    q[k] = static_cast<int16_t>(d / denominator);
    r[k] = static_cast<int16_t>(d % denominator);
    quotient[k] = -1;
    remainder[k] = static_cast<int16_t>(denominator - 1);
  }
  void set_edge(std::size_t first, const TriangleVertex& from, const TriangleVertex& to) {
    const auto rise = static_cast<int16_t>(to.y - from.y);
    set(first, from.x, to.x, rise);
    set(first + 1, from.u, to.u, rise);
    set(first + 2, from.v, to.v, rise);
  }
};
#endif

// The Stepper as it is, for any values.
struct Literal : Stepper {
  using Stepper::Stepper;
  int16_t value() const { return Stepper::value; }
};

template <typename Interpolator>
struct EdgeSteppers {
  Interpolator x, u, v;
  EdgeSteppers(const TriangleVertex& from, const TriangleVertex& to)
      : x(from.x, to.x, platform::Wrap16(to.y - from.y)),
        u(from.u, to.u, platform::Wrap16(to.y - from.y)),
        v(from.v, to.v, platform::Wrap16(to.y - from.y)) {}
  void advance() {
    x.advance();
    u.advance();
    v.advance();
  }
  void advance_by(int32_t k) {
    x.advance_by(k);
    u.advance_by(k);
    v.advance_by(k);
  }
};

// A stepper from a over `width` advances, started from an error of 0, has
// taken max(0, ceil(k d / width) - 1) unit steps after k advances, d = |b - a|.
// Short spans take their coordinates from this table instead of stepping:
// no branch per pixel.
constexpr int kShortSpan = 32;
struct SpanSteps {
  std::array<std::array<std::array<uint8_t, kShortSpan>, kShortSpan>, kShortSpan> steps{};  // [width][d][k]
  constexpr SpanSteps() {
    for (int w = 1; w < kShortSpan; ++w)
      for (int d = 0; d < kShortSpan; ++d)
        for (int k = 0; k < kShortSpan; ++k) steps[w][d][k] = static_cast<uint8_t>(k * d > w ? (k * d - 1) / w : 0);
  }
};
constexpr SpanSteps kSpanSteps;

#if defined(__SSE2__) && defined(__x86_64__)
// Spans of up to 16 pixels, coordinates less than 16 apart, drawn as one
// 16-column piece of the row without a loop: the piece's coordinates from
// the unit-step table, its texels fetched, shaded in 16-bit lanes, and only
// the span's own columns of the piece replaced. A piece never leaves its row
// (it starts at 0..304), so no other row, and no other band, is read.
constexpr int kPiece = 16;
struct PieceSteps {
  // [width][d][16 + k]: the steps after k advances, 0 for k < 0.
  std::array<std::array<std::array<uint8_t, 3 * kPiece>, kPiece>, kPiece> steps{};
  constexpr PieceSteps() {
    for (int w = 1; w < kPiece; ++w)
      for (int d = 0; d < kPiece; ++d)
        for (int k = 0; k < 2 * kPiece; ++k)
          steps[w][d][kPiece + k] = static_cast<uint8_t>(k * d > w ? (k * d - 1) / w : 0);
  }
};
constexpr PieceSteps kPieceSteps;

// The piece's texel indices, (v AND 15) * 16 + (u AND 15), column j in
// byte j: u and v stepped side by side, u in the low byte of a 16-bit lane.
template <int kColumns>
inline __m128i PieceIndices(const SpanEnd& left, int width, int16_t du, int16_t dv, int shift) {
  const auto steps = [&](int16_t d) {
    const auto& row = kPieceSteps.steps[static_cast<std::size_t>(width)][static_cast<std::size_t>(d < 0 ? -d : d)];
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data() + kPiece + shift));
  };
  const __m128i su = steps(du), sv = steps(dv);
  const __m128i negative = _mm_set1_epi16(static_cast<int16_t>((du < 0 ? 0x00FF : 0) | (dv < 0 ? 0xFF00 : 0)));
  const __m128i at_left = _mm_set1_epi16(static_cast<int16_t>((left.u & 15) | ((left.v & 15) << 8)));
  const auto indices = [&](__m128i uv_steps) {
    const __m128i signed_steps = _mm_sub_epi8(_mm_xor_si128(uv_steps, negative), negative);
    const __m128i uv = _mm_and_si128(_mm_add_epi8(at_left, signed_steps), _mm_set1_epi8(15));
    return _mm_and_si128(_mm_or_si128(uv, _mm_srli_epi16(uv, 4)), _mm_set1_epi16(0xFF));
  };
  const __m128i low = indices(_mm_unpacklo_epi8(su, sv));
  if constexpr (kColumns == 16) return _mm_packus_epi16(low, indices(_mm_unpackhi_epi8(su, sv)));
  return _mm_packus_epi16(low, low);
}

// Texel times shade for eight texels in 16-bit lanes, as ShadeTexel.
inline __m128i ShadeLanes(__m128i texels, __m128i shade) {
  const __m128i product = _mm_mullo_epi16(texels, shade);
  const __m128i towards_zero = _mm_and_si128(_mm_srai_epi16(product, 15), _mm_set1_epi16(255));
  return _mm_and_si128(_mm_srai_epi16(_mm_add_epi16(product, towards_zero), 8), _mm_set1_epi16(255));
}

// A piece of 8 or 16 columns: most spans far off are a few pixels wide.
template <int kColumns>
inline void TexturePiece(uint8_t* row, const TextureBlock& tex, const SpanEnd& left, int width, int16_t du, int16_t dv,
                         int16_t shade) {
  const int x0 = left.x;
  if (x0 > kScreenWidth - 1 || x0 + width < 0) return;
  const int base = std::clamp(x0, 0, kScreenWidth - kColumns);
  const int shift = base - x0;  // within a piece either way
  const __m128i index = PieceIndices<kColumns>(left, width, du, dv, shift);
  const uint8_t* texels = tex.Texture.data() + platform::kBlockHeaderBytes;
  // Two texels a lane, from the indices of two columns.
  const auto pair = [texels](uint64_t i) {
    return static_cast<int16_t>(static_cast<uint16_t>(texels[i & 0xFF] | (texels[(i >> 8) & 0xFF] << 8)));
  };
  const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
  __m128i fetched = _mm_cvtsi32_si128(pair(low));
  fetched = _mm_insert_epi16(fetched, pair(low >> 16), 1);
  fetched = _mm_insert_epi16(fetched, pair(low >> 32), 2);
  fetched = _mm_insert_epi16(fetched, pair(low >> 48), 3);
  const __m128i s = _mm_set1_epi16(shade);
  __m128i high_shaded = _mm_setzero_si128();
  if constexpr (kColumns == 16) {
    const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
    fetched = _mm_insert_epi16(fetched, pair(high), 4);
    fetched = _mm_insert_epi16(fetched, pair(high >> 16), 5);
    fetched = _mm_insert_epi16(fetched, pair(high >> 32), 6);
    fetched = _mm_insert_epi16(fetched, pair(high >> 48), 7);
    high_shaded = ShadeLanes(_mm_unpackhi_epi8(fetched, _mm_setzero_si128()), s);
  }
  const __m128i shaded = _mm_packus_epi16(ShadeLanes(_mm_unpacklo_epi8(fetched, _mm_setzero_si128()), s), high_shaded);
  // Columns max(x0, 0)..min(x0 + width, 319) of the piece are the span's.
  const __m128i mine = PieceColumns(std::max(x0, 0) - base, std::min(x0 + width, kScreenWidth - 1) - base);
  auto* at = reinterpret_cast<__m128i*>(row + base);
  if constexpr (kColumns == 16) {
    const __m128i old = _mm_loadu_si128(at);
    _mm_storeu_si128(at, Select(mine, shaded, old));
  } else {
    const __m128i old = _mm_loadl_epi64(at);
    _mm_storel_epi64(at, Select(mine, shaded, old));
  }
}
#endif

// Row `row` from `left` to `right`, `width` columns apart (16-bit, as the
// edges' x are).
[[gnu::always_inline]] inline void TextureSpan(uint8_t* row, const TextureBlock& tex, const SpanEnd& left,
                                               const SpanEnd& right, int16_t width, int16_t shade) {
  const int16_t du = platform::Wrap16(right.u - left.u);
  const int16_t dv = platform::Wrap16(right.v - left.v);
  // Edges 32768 columns apart give a width of -32768: no short span. Spans
  // of up to 4 pixels are cheaper pixel by pixel than as a piece.
#if defined(__SSE2__) && defined(__x86_64__)
  if (width > 3 && width < kPiece && du > -kPiece && du < kPiece && dv > -kPiece && dv < kPiece) {
    if (width < kPiece / 2) {
      TexturePiece<kPiece / 2>(row, tex, left, width, du, dv, shade);
    } else {
      TexturePiece<kPiece>(row, tex, left, width, du, dv, shade);
    }
    return;
  }
#endif
  if (width > 0 && width < kShortSpan && du > -kShortSpan && du < kShortSpan && dv > -kShortSpan && dv < kShortSpan) {
    const auto& su = kSpanSteps.steps[width][du < 0 ? -du : du];
    const auto& sv = kSpanSteps.steps[width][dv < 0 ? -dv : dv];
    const int su_sign = du < 0 ? -1 : 1, sv_sign = dv < 0 ? -1 : 1;
    const int x0 = left.x;
    const int first = std::max(0, -x0);
    const int last = std::min<int>(width, kScreenWidth - 1 - x0);
    for (int k = first; k <= last; ++k)
      row[x0 + k] = ShadeTexel(tex.texel(left.u + su_sign * su[k], left.v + sv_sign * sv[k]), shade);
    return;
  }
  Stepper u(left.u, right.u, width);
  Stepper v(left.v, right.v, width);
  // Pixels left of the frame are stepped over like the others, so the first
  // visible pixel has the coordinates it would have had unclipped.
  int x = left.x;
  if (x < 0) {
    const int hidden = std::min(-x, right.x - x + 1);
    u.advance_by(hidden);
    v.advance_by(hidden);
    x += hidden;
  }
  const int last = std::min<int>(right.x, kScreenWidth - 1);
  for (; x <= last; ++x) {
    row[x] = ShadeTexel(tex.texel(u.value, v.value), shade);
    u.advance();
    v.advance();
  }
}

// Row y between the long edge's and the short edge's ends, when they differ.
[[gnu::always_inline]] inline void SpanBetween(Frame& f, const TextureBlock& tex, int y, const SpanEnd& l,
                                               const SpanEnd& s, int16_t shade) {
  if (l.x == s.x) return;
  const int16_t width = Abs16(platform::Wrap16(s.x - l.x));
  // The left end chosen without a branch: the long edge is on either side.
  const int right_long = -int{s.x < l.x};
  const auto pick = [](int mask, int16_t a, int16_t b) { return static_cast<int16_t>((a & ~mask) | (b & mask)); };
  const SpanEnd left{pick(right_long, l.x, s.x), pick(right_long, l.u, s.u), pick(right_long, l.v, s.v)};
  const SpanEnd right{pick(right_long, s.x, l.x), pick(right_long, s.u, l.u), pick(right_long, s.v, l.v)};
  TextureSpan(f.pixels() + y * kScreenWidth, tex, left, right, width, shade);
}

// Rows from..to of a textured triangle between its long edge and one short
// edge; false when the window's last row was passed. The steppers are worked
// on as local copies, the long edge's handed back for the lower half.
template <typename Interpolator>
bool WalkTexturedRows(Frame& f, const TextureBlock& tex, EdgeSteppers<Interpolator>& long_edge_state,
                      EdgeSteppers<Interpolator> short_edge, int from, int to, RowWindow rows, int16_t shade) {
  EdgeSteppers<Interpolator> long_edge = long_edge_state;
  if (from < rows.first) {
    // Rows above the frame (the window) draw nothing: step through them all at once.
    const int hidden = std::min(rows.first - from, to - from + 1);
    long_edge.advance_by(hidden);
    short_edge.advance_by(hidden);
    from += hidden;
  }
  for (int y = from, end = std::min<int>(to, rows.last); y <= end; ++y) {
    SpanBetween(f, tex, y, {long_edge.x.value(), long_edge.u.value(), long_edge.v.value()},
                {short_edge.x.value(), short_edge.u.value(), short_edge.v.value()}, shade);
    long_edge.advance();
    short_edge.advance();
  }
  long_edge_state = long_edge;
  return to <= rows.last;
}

template <typename Interpolator>
void WalkTexturedTriangle(Frame& f, const TextureBlock& tex, const SortedVertices& sorted, int16_t shade,
                          RowWindow rows) {
  const auto& [top, middle, bottom] = sorted;
  using Edge = EdgeSteppers<Interpolator>;
  Edge long_edge(top, bottom);
  if (top.y < middle.y && !WalkTexturedRows(f, tex, long_edge, Edge(top, middle), top.y, middle.y, rows, shade)) return;
  if (middle.y >= bottom.y) return;
  WalkTexturedRows(f, tex, long_edge, Edge(middle, bottom), middle.y, bottom.y, rows, shade);
}

// The two colours of a triangle of a border texture: its texels shaded.
struct RunColours {
  uint8_t zero, rest;
};

// A tame textured span of the border texture as two runs. Where both ends'
// u and v lie in 0..15 the span's Steppers stay between them, so a pixel's u
// is 0 exactly when the left end's is and the Stepper has not yet moved:
// pixel k of a span W columns wide with u running d units has taken
// max(0, ceil(k d / W) - 1) steps, none while k d <= W. The pixels where u
// or v is still 0 come first and are the texel of row and column 0, the
// rest the other texel. False, drawing nothing, where the ends lie outside
// 0..15 (an edge run on past its lower vertex).
[[gnu::always_inline]] inline bool SpanRuns(uint8_t* row, SpanEnd l, SpanEnd s, RunColours colours) {
  // Both edges at one x, or the span wholly off the frame's sides: nothing,
  // whatever the texture.
  const bool long_left = l.x <= s.x;
  // Chosen field by field: a reference to either end would keep both in memory.
  const auto pick = [long_left](int16_t a, int16_t b) { return long_left ? a : b; };
  const SpanEnd left{pick(l.x, s.x), pick(l.u, s.u), pick(l.v, s.v)};
  const SpanEnd right{pick(s.x, l.x), pick(s.u, l.u), pick(s.v, l.v)};
  const int lo = std::max<int>(left.x, 0), hi = std::min<int>(right.x, kScreenWidth - 1);
  if (left.x == right.x || lo > hi) return true;
  if (((l.u | l.v | s.u | s.v) & ~15) != 0) return false;
  // Tame ends lie within 12288 columns of 0 (a vertex's 4096 and an edge's
  // run on of under 8192), so the width leaves the error terms room.
  const int width = right.x - left.x;
  // A coordinate at 0 on the left runs d = its right end's value: its run is
  // width / d + 1 pixels, the longer of the two that of the smaller d. The
  // other coordinate counts as 16, which gives no run.
  const auto steps = [](int at_left, int at_right) { return at_left == 0 ? at_right : 16; };
  const int d = std::min(steps(left.u, right.u), steps(left.v, right.v));
  const int zero_run = SmallQuotient(width, d) + int{d < 16};
  const int split = std::clamp(left.x + zero_run, lo, hi + 1);
#if defined(__SSE2__)
  if (hi - lo < 16) {
    // The first texel's colour up to column split, the other's from there.
    PutShort(row, lo, hi + 1, [&](int base) {
      return Select(PieceColumns(split - base, 15), _mm_set1_epi8(static_cast<char>(colours.rest)),
                    _mm_set1_epi8(static_cast<char>(colours.zero)));
    });
    return true;
  }
#endif
  if (split > lo) FillRow(row + lo, split - lo, colours.zero);
  if (hi >= split) FillRow(row + split, hi - split + 1, colours.rest);
  return true;
}

// A tame triangle, its six edge Steppers in lanes; with kRuns, of a border
// texture whose two texels shade to `colours`.
template <bool kRuns>
[[gnu::always_inline]] inline void WalkTameTexturedTriangle(Frame& f, const TextureBlock& tex,
                                                            const SortedVertices& sorted, int16_t shade, RowWindow rows,
                                                            RunColours colours) {
  const auto& [top, middle, bottom] = sorted;
  EdgeLanes lanes(top, bottom);
  // Held by value: stores through the frame cannot change what it holds.
  const auto span = [pixels = f.pixels(), frame = &f, texture = &tex, colours, shade](int row, SpanEnd l, SpanEnd s) {
    if constexpr (kRuns) {
      if (SpanRuns(pixels + row * kScreenWidth, l, s, colours)) return;
    } else {
      static_cast<void>(colours);
    }
    SpanBetween(*frame, *texture, row, l, s, shade);
  };
  auto half = [&](const TriangleVertex& from, const TriangleVertex& to, bool upper) {
    lanes.set_short(from, to);
    int y = from.y;
    const int end = std::min<int>(to.y, rows.last);
    if (y < rows.first) {
      // Rows above the frame (the window) draw nothing: step through them all at once.
      const int hidden = std::min(rows.first - y, to.y - y + 1);
      lanes.advance_by(hidden);
      y += hidden;
    } else if (upper && y <= end) {
      // The upper half's first row has both edges at the top vertex: no span.
      lanes.advance();
      ++y;
    }
    lanes.walk(y, end, span);
    return to.y <= rows.last;
  };
  if (top.y < middle.y && !half(top, middle, true)) return;
  if (middle.y >= bottom.y) return;
  half(middle, bottom, false);
}

// Whether shapes with these least and greatest x lie further off the frame's
// sides than their edges run on past their lower ends, writing nothing: up
// to an edge's run over its rise (the long edge is advanced once more than
// its rise), never more than the run itself.
inline bool OffTheSides(int xmin, int xmax) {
  const int reach = xmax - xmin;
  return xmax + reach < 0 || xmin - reach > kScreenWidth - 1;
}

// The same for one sorted tame triangle, as tight as its edges allow. Its
// short edges never leave the columns of their ends, nor does its long edge
// until the last row of a lower half: there, one advance ahead (the middle
// row is walked by both halves), it has passed its lower end by
// floor((d - 1) / rise) columns, d its run and rise its rows. Without both
// halves it never passes it. A span lies between two edges.
inline bool TriangleOffTheSides(const SortedVertices& s) {
  const int xmin = std::min({s.top.x, s.middle.x, s.bottom.x}), xmax = std::max({s.top.x, s.middle.x, s.bottom.x});
  // Columns between the triangle and the frame, on the side it lies off.
  const int gap = std::max(-xmax, xmin - (kScreenWidth - 1));
  if (gap <= 0) return false;
  if (s.top.y == s.middle.y || s.middle.y == s.bottom.y) return true;
  // The long edge falls short of the frame: floor((d - 1) / rise) < gap.
  const int run = std::abs(s.bottom.x - s.top.x), rise = s.bottom.y - s.top.y;
  return run - 1 < gap * rise;
}

// One textured triangle; `colours` null unless the texture is a border one.
// kTame: all its vertices are known to be tame.
template <bool kTame>
void TextureSorted(Frame& f, const TextureBlock& tex, const RunColours* colours, const TriangleVertex& v1,
                   const TriangleVertex& v2, const TriangleVertex& v3, int16_t shade, RowWindow rows) {
  const auto sorted = SortByY(v1, v2, v3);
  if (Empty(sorted, rows)) return;
  const auto& [top, middle, bottom] = sorted;
  if (!kTame && !(TamePlace(top) & TamePlace(middle) & TamePlace(bottom) & TameTexture(top) & TameTexture(middle) &
                  TameTexture(bottom))) {
    WalkTexturedTriangle<Literal>(f, tex, sorted, shade, rows);
    return;
  }
  if (TriangleOffTheSides(sorted)) return;
  if (colours != nullptr) {
    WalkTameTexturedTriangle<true>(f, tex, sorted, shade, rows, *colours);
  } else {
    WalkTameTexturedTriangle<false>(f, tex, sorted, shade, rows, {});
  }
}

RunColours ShadeRuns(const TextureKind& kind, int16_t shade) {
  return {ShadeTexel(kind.zero, shade), ShadeTexel(kind.rest, shade)};
}

}  // namespace

TextureKind ClassifyTexture(const TextureBlock& tex) {
  TextureKind kind{true, tex.texel(0, 0), tex.texel(1, 1)};
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) kind.border &= tex.texel(u, v) == (u == 0 || v == 0 ? kind.zero : kind.rest);
  return kind;
}

void TextureTriangle(Frame& f, const TextureBlock& tex, int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2,
                     int16_t y2, int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3, int16_t shade,
                     RowWindow rows) {
  const TextureKind kind = ClassifyTexture(tex);
  const RunColours colours = ShadeRuns(kind, shade);
  TextureSorted<false>(f, tex, kind.border ? &colours : nullptr, {x1, y1, u1, v1}, {x2, y2, u2, v2}, {x3, y3, u3, v3},
                       shade, rows);
}

void TextureCellTriangles(Frame& f, const TextureBlock& tex, const TextureKind& kind, const CellCorners& cell,
                          RowWindow rows) {
  const auto& [x0, x1, x2, x3] = cell.x;
  const auto& [y0, y1, y2, y3] = cell.y;
  const RunColours colours = ShadeRuns(kind, cell.colour);
  const RunColours* runs = kind.border ? &colours : nullptr;
  const TriangleVertex c1{x1, y1, 15, 0}, c2{x2, y2, 0, 15};
  // The texture coordinates are tame; the eight corner coordinates are
  // tested. A cell further off the frame's sides than its width leaves both
  // its triangles further off than theirs.
  if (!TameCell(cell)) {
    TextureSorted<false>(f, tex, runs, {x0, y0, 0, 0}, c1, c2, cell.colour, rows);
    TextureSorted<false>(f, tex, runs, {x3, y3, 15, 15}, c1, c2, cell.colour, rows);
    return;
  }
  if (OffTheSides(std::min({x0, x1, x2, x3}), std::max({x0, x1, x2, x3}))) return;
  if (runs == nullptr) {
    TextureSorted<true>(f, tex, runs, {x0, y0, 0, 0}, c1, c2, cell.colour, rows);
    TextureSorted<true>(f, tex, runs, {x3, y3, 15, 15}, c1, c2, cell.colour, rows);
    return;
  }
  // Both triangles walked from here, one inlined walk for the two: a call
  // for each, and one more into the walk, cost as much as their set-up.
  for (const TriangleVertex& corner : {TriangleVertex{x0, y0, 0, 0}, TriangleVertex{x3, y3, 15, 15}}) {
    const SortedVertices sorted = SortByY(corner, c1, c2);
    if (Empty(sorted, rows) || TriangleOffTheSides(sorted)) continue;
    WalkTameTexturedTriangle<true>(f, tex, sorted, cell.colour, rows, colours);
  }
}

}  // namespace flyover::render
