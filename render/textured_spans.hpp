// Textured spans: one row of a textured triangle between its two edges,
// pixel by pixel by two Steppers, from the table of unit steps, or as the
// two runs of the border texture. Internal to the textured
// triangles (textured_edges.cpp), inlined into their row walks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "render/lanes.hpp"
#include "render/stages.hpp"
#include "render/triangles.hpp"

namespace flyover::render {

// Spans under 32 pixels whose coordinates run less than 32 take them from
// this table instead of stepping: no branch per pixel.
inline constexpr int kShortSpan = 32;
inline constexpr StepTable<kShortSpan, 0, kShortSpan> kSpanSteps;

// Row `row` from `left` to `right`, `width` columns apart (16-bit, as the
// edges' x are).
[[gnu::always_inline]] inline void TextureSpan(uint8_t* row, const TextureBlock& tex, const SpanEnd& left,
                                               const SpanEnd& right, int16_t width, int16_t shade) {
  const int16_t du = platform::Wrap16(right.u - left.u);
  const int16_t dv = platform::Wrap16(right.v - left.v);
  // Edges 32768 columns apart give a width of -32768: no short span.
  if (width > 0 && width < kShortSpan && du > -kShortSpan && du < kShortSpan && dv > -kShortSpan && dv < kShortSpan) {
    const auto& su = kSpanSteps.steps[width][du < 0 ? -du : du];
    const auto& sv = kSpanSteps.steps[width][dv < 0 ? -dv : dv];
    const int su_sign = du < 0 ? -1 : 1, sv_sign = dv < 0 ? -1 : 1;
    const int x0 = left.x;
    const int first = std::max(0, -x0);
    const int last = std::min<int>(width, platform::kScreenWidth - 1 - x0);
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
  const int last = std::min<int>(right.x, platform::kScreenWidth - 1);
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
  TextureSpan(f.pixels() + y * platform::kScreenWidth, tex, left, right, width, shade);
}

// The two colours of a triangle of a border texture: its texels shaded, as
// bytes and as slices of them.
struct RunColours {
  using I16 = lanes::Native::I16;
  uint8_t zero = 0, rest = 0;
  I16 zero_slice = SplatByte<I16>(0), rest_slice = SplatByte<I16>(0);
  RunColours() = default;
  RunColours(uint8_t zero_colour, uint8_t rest_colour)
      : zero(zero_colour),
        rest(rest_colour),
        zero_slice(SplatByte<I16>(zero_colour)),
        rest_slice(SplatByte<I16>(rest_colour)) {}
};

// A coordinate at 0 on the left of a span W columns wide that runs d (1..15)
// stays at 0 for the span's first W / d + 1 pixels: no step is taken while
// k d <= W. Checked against the Stepper for spans of up to 64 columns.
inline constexpr bool kZeroRunIsTheStepper = [] {
  for (int w = 1; w <= 64; ++w) {
    for (int d = 1; d < 16; ++d) {
      Stepper s(0, static_cast<int16_t>(d), static_cast<int16_t>(w));
      int run = 0;
      for (; run <= w && s.value == 0; ++run) s.advance();
      if (run != SmallQuotient(w, d) + 1) return false;
    }
  }
  return true;
}();
static_assert(kZeroRunIsTheStepper);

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
  const int lo = std::max<int>(left.x, 0), hi = std::min<int>(right.x, platform::kScreenWidth - 1);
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
  if (hi - lo < kSliceBytes) {
    // The first texel's colour up to column split, the other's from there.
    using I16 = RunColours::I16;
    PutSlice<I16>(row, lo, hi + 1, [&](int base) {
      return Select(SliceColumns<I16>(split - base, kSliceBytes - 1), colours.rest_slice, colours.zero_slice);
    });
    return true;
  }
  if (split > lo) FillRow(row + lo, split - lo, colours.zero);
  if (hi >= split) FillRow(row + split, hi - split + 1, colours.rest);
  return true;
}

}  // namespace flyover::render
