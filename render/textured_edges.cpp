// Textured triangles: their edges walked, wild ones by the Stepper as it is,
// tame ones in lanes; TextureTriangle, TextureCellTriangles and
// ClassifyTexture.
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
#include "render/textured_spans.hpp"

namespace flyover::render {

using platform::kScreenWidth;

namespace {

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
