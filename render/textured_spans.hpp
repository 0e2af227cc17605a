// Textured spans: one row of a textured triangle between its two edges,
// pixel by pixel, from the table of unit steps, as a 16-byte slice of the
// row, or as the two runs of the border texture. Internal to the textured
// triangles (textured_edges.cpp), inlined into their row walks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/lanes.hpp"
#include "render/render.hpp"
#include "render/triangles.hpp"

namespace flyover::render {

// Spans under 32 pixels whose coordinates run less than 32 take them from
// this table instead of stepping: no branch per pixel.
inline constexpr int kShortSpan = 32;
inline constexpr StepTable<kShortSpan, 0, kShortSpan> kSpanSteps;

#if defined(__SSE2__) && defined(__x86_64__)
// Spans of up to 16 pixels, coordinates less than 16 apart, drawn as one
// 16-column slice of the row without a loop: the slice's coordinates from
// the unit-step table, its texels fetched, shaded in 16-bit lanes, and only
// the span's own columns of the slice replaced. A slice never leaves its row
// (it starts at 0..304), so no other row, and no other band, is read.
inline constexpr int kSlice = 16;
// [width][d][16 + k]: the steps after k advances, 0 for k < 0, so that a
// slice starting left of its span reads 0 there.
inline constexpr StepTable<kSlice, kSlice, 2 * kSlice> kSliceSteps;

// The slice's texel indices, (v AND 15) * 16 + (u AND 15), column j in
// byte j: u and v stepped side by side, u in the low byte of a 16-bit lane.
template <int kColumns>
inline __m128i SliceIndices(const SpanEnd& left, int width, int16_t du, int16_t dv, int shift) {
  const auto steps = [&](int16_t d) {
    const auto& row = kSliceSteps.steps[static_cast<std::size_t>(width)][static_cast<std::size_t>(d < 0 ? -d : d)];
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data() + kSlice + shift));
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

// A slice of 8 or 16 columns: most spans far off are a few pixels wide.
template <int kColumns>
inline void TextureSlice(uint8_t* row, const TextureBlock& tex, const SpanEnd& left, int width, int16_t du, int16_t dv,
                         int16_t shade) {
  const int x0 = left.x;
  if (x0 > platform::kScreenWidth - 1 || x0 + width < 0) return;
  const int base = std::clamp(x0, 0, platform::kScreenWidth - kColumns);
  const int shift = base - x0;  // within a slice either way
  const __m128i index = SliceIndices<kColumns>(left, width, du, dv, shift);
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
  // Columns max(x0, 0)..min(x0 + width, 319) of the slice are the span's.
  const __m128i mine = PieceColumns(std::max(x0, 0) - base, std::min(x0 + width, platform::kScreenWidth - 1) - base);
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
  // of up to 4 pixels are cheaper pixel by pixel than as a slice.
#if defined(__SSE2__) && defined(__x86_64__)
  if (width > 3 && width < kSlice && du > -kSlice && du < kSlice && dv > -kSlice && dv < kSlice) {
    if (width < kSlice / 2) {
      TextureSlice<kSlice / 2>(row, tex, left, width, du, dv, shade);
    } else {
      TextureSlice<kSlice>(row, tex, left, width, du, dv, shade);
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

// The two colours of a triangle of a border texture: its texels shaded.
struct RunColours {
  uint8_t zero, rest;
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

}  // namespace flyover::render
