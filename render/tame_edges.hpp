// The two edges of a tame textured triangle side by side in lanes, the
// long edge's and the short edge's x, u and v. Internal to the textured
// triangles (textured_edges.cpp); open to tests, which hold it to the
// Stepper.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/triangles.hpp"

namespace flyover::render {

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
struct TameEdgePair {
  __m128i start, direction, distance, q, r, den, quotient, remainder;

  TameEdgePair(const TriangleVertex& top, const TriangleVertex& bottom) {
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
struct TameEdgePair {
  std::array<int16_t, 6> start, direction, distance, q, r, den, quotient, remainder;

  TameEdgePair(const TriangleVertex& top, const TriangleVertex& bottom) { set_edge(0, top, bottom); }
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

}  // namespace flyover::render
