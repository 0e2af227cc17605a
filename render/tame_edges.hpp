// The two edges of a tame textured triangle side by side in lanes, the
// long edge's and the short edge's x, u and v. Internal to the textured
// triangles (textured_edges.cpp); open to tests, which hold it to the
// Stepper.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "render/lanes.hpp"
#include "render/triangles.hpp"

namespace flyover::render {

// The six edge Steppers of a tame triangle side by side: the long edge's x,
// u and v, and the short edge's. Where no sum leaves 16 bits a Stepper from
// a towards b over `den` advances stands, after k advances, at
// a + direction * max(0, floor((k d - 1) / den)), d = |b - a| (StepsAfter);
// the floor is carried as a quotient and a remainder, so an advance of all
// six is a few lane-wise additions and one comparison, no division and no
// branch, whatever the slopes. On a tame triangle every lane stays within
// 16 bits: quotients up to 3 d, remainders below 2 den.
//
// Eight 16-bit lanes, lanes 0..3 the long edge's x, y, u and v (a vertex as
// it lies in memory), lanes 4..7 the short edge's; y steps along unused.
// Built in registers: a lane written on its own and read back with the
// others would wait for the store.
template <class I16>
struct TameEdgePair {
  static_assert(I16::kLanes == 8, "two edges of four 16-bit lanes");
  using I32 = decltype(WidenLower(I16::Splat(0)));
  I16 start, direction, distance, q, r, den, quotient, remainder;

  TameEdgePair(const TriangleVertex& top, const TriangleVertex& bottom) {
    const Edge e = OneEdge(top, bottom);
    start = e.start;
    direction = e.direction;
    distance = e.distance;
    q = e.q;
    r = e.r;
    den = e.den;
    quotient = I16::Splat(-1);
    remainder = e.den - I16::Splat(1);
  }
  // The short edge, in lanes 4..7; the long edge's lanes go on as they stand.
  void set_short(const TriangleVertex& from, const TriangleVertex& to) {
    const Edge e = OneEdge(from, to);
    start = JoinLow(start, e.start);
    direction = JoinLow(direction, e.direction);
    distance = JoinLow(distance, e.distance);
    q = JoinLow(q, e.q);
    r = JoinLow(r, e.r);
    den = JoinLow(den, e.den);
    quotient = JoinLow(quotient, I16::Splat(-1));
    remainder = JoinLow(remainder, e.den - I16::Splat(1));
  }

  void advance() { step(quotient, remainder, q, r, den, den - I16::Splat(1)); }
  // k advances at once: n = quotient * den + remainder + k * distance (at
  // least -1), the new quotient floor(n / den) (-1 for n = -1) and the
  // remainder what is left, in 32-bit lanes. Every product is of two 16-bit
  // values (k < 2^15 on a tame triangle) and every sum within 32 bits.
  void advance_by(int k) {
    const I32 times = I32::Splat(k);
    const auto half = [times](I32 quo, I32 rem, I32 d, I32 dist) {
      const I32 n = MulLow(quo, d) + rem + MulLow(dist, times);
      const I32 steps = Quotient(n, d) | ShiftRight<31>(n);  // n = -1: -1, whatever -1 / d truncates to
      return std::pair{steps, n - MulLow(steps, d)};
    };
    const auto [steps_low, rem_low] =
        half(WidenLower(quotient), WidenLower(remainder), WidenLower(den), WidenLower(distance));
    const auto [steps_high, rem_high] =
        half(WidenUpper(quotient), WidenUpper(remainder), WidenUpper(den), WidenUpper(distance));
    quotient = Narrow(steps_low, steps_high);
    remainder = Narrow(rem_low, rem_high);
  }
  // Rows y..end, `row(y, long_end, short_end)` for each, then an advance.
  // The lanes and `row` are copied in: the row's stores through the frame
  // could change any member, or what a reference reaches, as far as the
  // compiler knows, but not a local.
  template <typename Row>
  void walk(int y, int end, const Row& row_given) {
    const Row row = row_given;
    const I16 from = start, towards = direction, add_q = q, add_r = r, d = den;
    const I16 d_less = d - I16::Splat(1);
    I16 quo = quotient, rem = remainder;
    for (; y <= end; ++y) {
      const I16 at = from + MulLow(towards, Max(quo, I16::Splat(0)));
      row(y, SpanEnd{LaneOf<0>(at), LaneOf<2>(at), LaneOf<3>(at)},
          SpanEnd{LaneOf<4>(at), LaneOf<6>(at), LaneOf<7>(at)});
      step(quo, rem, add_q, add_r, d, d_less);
    }
    quotient = quo;
    remainder = rem;
  }

 private:
  // One edge's lanes in 0..3 (4..7 hold nothing of use).
  struct Edge {
    I16 start, direction, distance, q, r, den;
  };
  static Edge OneEdge(const TriangleVertex& from, const TriangleVertex& to) {
    static_assert(sizeof(TriangleVertex) == 4 * sizeof(int16_t));
    const I16 zero = I16::Splat(0);
    const I16 a = lanes::LoadLow4<I16>(&from.x);
    const I16 diff = lanes::LoadLow4<I16>(&to.x) - a;
    const I16 distance = Max(diff, zero - diff);
    const auto rise = static_cast<int16_t>(to.y - from.y);
    const I32 q32 = QuotientBelow2To24(WidenLower(distance), I32::Splat(rise));
    const I16 q = Narrow(q32, q32), den = I16::Splat(rise);
    return {a, Greater(zero, diff) - Greater(diff, zero), distance, q, distance - MulLow(q, den), den};
  }
  static void step(I16& quo, I16& rem, I16 add_q, I16 add_r, I16 d, I16 d_less) {
    rem = rem + add_r;
    const I16 carry = Greater(rem, d_less);  // -1 where rem >= den
    rem = rem - (d & carry);
    quo = quo + add_q - carry;
  }
};

}  // namespace flyover::render
