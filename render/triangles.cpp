#include "render/triangles.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "render/render.hpp"

namespace flyover::render {

using platform::kScreenWidth;

SortedVertices SortByY(const TriangleVertex& v1, const TriangleVertex& v2, const TriangleVertex& v3) {
  // Strict comparisons in exactly this tree: on ties it decides which vertex
  // is the middle one, and so which edges are walked.
  if (v1.y < v2.y) {
    if (v1.y < v3.y) return v3.y > v2.y ? SortedVertices{v1, v2, v3} : SortedVertices{v1, v3, v2};
    return {v3, v1, v2};
  }
  if (v2.y < v3.y) return v1.y < v3.y ? SortedVertices{v2, v1, v3} : SortedVertices{v2, v3, v1};
  return {v3, v2, v1};
}

namespace {

// Columns lo..hi of row y, as far as they lie on the frame.
void FillColumns(Frame& f, int16_t y, int lo, int hi, int16_t colour) {
  lo = std::max(lo, 0);
  hi = std::min(hi, kScreenWidth - 1);
  if (lo <= hi) std::memset(f.pixels() + y * kScreenWidth + lo, colour & 0xFF, static_cast<std::size_t>(hi - lo + 1));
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
  const auto [top, middle, bottom] = SortByY({x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0});
  if (top.y > rows.last || bottom.y < rows.first) return;
  if (top.y >= bottom.y) return;  // all three on one row: not even a line

  EdgeStepper long_edge(top.x, top.y, bottom.x, bottom.y);
  // One row: fill between the long and the short edge, then advance both.
  // Rows above the frame (the window) are stepped but not drawn; the first
  // row below it ends the whole triangle.
  auto walk = [&](EdgeStepper& short_edge, int from, int to) {
    for (int y = from; y <= to; ++y) {
      if (y > rows.last) return false;
      if (y >= rows.first) FillSpan(f, static_cast<int16_t>(y), long_edge.x, short_edge.x, colour);
      long_edge.advance();
      short_edge.advance();
    }
    return true;
  };

  if (top.y < middle.y) {
    EdgeStepper upper(top.x, top.y, middle.x, middle.y);
    if (!walk(upper, top.y, middle.y)) return;
  }
  if (middle.y >= bottom.y) return;
  // The middle row is filled again by the lower half, whose short edge starts
  // afresh at the middle vertex while the long edge is one advance ahead.
  EdgeStepper lower(middle.x, middle.y, bottom.x, bottom.y);
  walk(lower, middle.y, bottom.y);
}

namespace {

struct EdgeSteppers {
  Stepper x, u, v;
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

void TextureSpan(Frame& f, const TextureBlock& tex, int y, const EdgeSteppers& long_edge,
                 const EdgeSteppers& short_edge, int16_t shade) {
  const bool long_is_left = long_edge.x.value < short_edge.x.value;
  const EdgeSteppers& left = long_is_left ? long_edge : short_edge;
  const EdgeSteppers& right = long_is_left ? short_edge : long_edge;
  const int16_t width = Abs16(platform::Wrap16(short_edge.x.value - long_edge.x.value));
  const int16_t du = platform::Wrap16(right.u.value - left.u.value);
  const int16_t dv = platform::Wrap16(right.v.value - left.v.value);
  if (width < kShortSpan && du > -kShortSpan && du < kShortSpan && dv > -kShortSpan && dv < kShortSpan) {
    const auto& su = kSpanSteps.steps[width][du < 0 ? -du : du];
    const auto& sv = kSpanSteps.steps[width][dv < 0 ? -dv : dv];
    const int su_sign = du < 0 ? -1 : 1, sv_sign = dv < 0 ? -1 : 1;
    const int x0 = left.x.value;
    uint8_t* row = f.pixels() + y * kScreenWidth;
    const int first = std::max(0, -x0);
    const int last = std::min<int>(width, kScreenWidth - 1 - x0);
    for (int k = first; k <= last; ++k)
      row[x0 + k] = ShadeTexel(tex.texel(left.u.value + su_sign * su[k], left.v.value + sv_sign * sv[k]), shade);
    return;
  }
  Stepper u(left.u.value, right.u.value, width);
  Stepper v(left.v.value, right.v.value, width);
  uint8_t* row = f.pixels() + y * kScreenWidth;
  // Pixels left of the frame are stepped over like the others, so the first
  // visible pixel has the coordinates it would have had unclipped.
  int x = left.x.value;
  if (x < 0) {
    const int hidden = std::min(-x, right.x.value - x + 1);
    u.advance_by(hidden);
    v.advance_by(hidden);
    x += hidden;
  }
  const int last = std::min<int>(right.x.value, kScreenWidth - 1);
  for (; x <= last; ++x) {
    row[x] = ShadeTexel(tex.texel(u.value, v.value), shade);
    u.advance();
    v.advance();
  }
}

}  // namespace

void TextureTriangle(Frame& f, const TextureBlock& tex, int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2,
                     int16_t y2, int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3, int16_t shade,
                     RowWindow rows) {
  const auto [top, middle, bottom] = SortByY({x1, y1, u1, v1}, {x2, y2, u2, v2}, {x3, y3, u3, v3});
  if (top.y > rows.last || bottom.y < rows.first) return;
  if (top.y >= bottom.y) return;

  EdgeSteppers long_edge(top, bottom);
  auto walk = [&](EdgeSteppers& short_edge, int from, int to) {
    if (from < rows.first) {
      // Rows above the frame (the window) draw nothing: step through them all at once.
      const int hidden = std::min(rows.first - from, to - from + 1);
      long_edge.advance_by(hidden);
      short_edge.advance_by(hidden);
      from += hidden;
    }
    for (int y = from; y <= to; ++y) {
      if (y > rows.last) return false;
      if (y >= rows.first && long_edge.x.value != short_edge.x.value)
        TextureSpan(f, tex, y, long_edge, short_edge, shade);
      long_edge.advance();
      short_edge.advance();
    }
    return true;
  };

  if (top.y < middle.y) {
    EdgeSteppers upper(top, middle);
    if (!walk(upper, top.y, middle.y)) return;
  }
  if (middle.y >= bottom.y) return;
  EdgeSteppers lower(middle, bottom);
  walk(lower, middle.y, bottom.y);
}

}  // namespace flyover::render
