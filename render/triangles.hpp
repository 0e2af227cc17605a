// The pieces of the two rasterisers, open to tests: vertex order, the edge
// stepper of the flat fill, and the interpolating stepper of the textured fill.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/numbers.hpp"

namespace flyover::render {

struct TriangleVertex {
  int16_t x, y, u, v;
};

// Orders three vertices top, middle, bottom by y alone, with a fixed tie tree.
struct SortedVertices {
  TriangleVertex top, middle, bottom;
};
// Inline: it is part of every triangle's set-up.
inline SortedVertices SortByY(const TriangleVertex& v1, const TriangleVertex& v2, const TriangleVertex& v3) {
  // Strict comparisons in exactly this tree: on ties it decides which vertex
  // is the middle one, and so which edges are walked.
  if (v1.y < v2.y) {
    if (v1.y < v3.y) return v3.y > v2.y ? SortedVertices{v1, v2, v3} : SortedVertices{v1, v3, v2};
    return {v3, v1, v2};
  }
  if (v2.y < v3.y) return v1.y < v3.y ? SortedVertices{v2, v1, v3} : SortedVertices{v2, v3, v1};
  return {v3, v2, v1};
}

// Vertices this close to the frame leave no room for any 16-bit sum of the
// rasterisers to wrap: doubled runs, error terms, spans and texture steps all
// stay inside 16 bits, so they can be worked in plain int.
inline constexpr int kTame = 4096;
// An edge moves at most one column a row towards its lower end and ends at
// most 2 columns past it (the long edge is advanced once more than its
// rise): no flat triangle whose vertices are tame writes further than this
// off them.
inline constexpr int kFlatOverrun = 2;

constexpr int16_t Sign16(int16_t v) { return static_cast<int16_t>(v > 0 ? 1 : (v < 0 ? -1 : 0)); }
constexpr int16_t Abs16(int16_t v) { return platform::Wrap16(v < 0 ? -int32_t{v} : v); }

// The flat fill's edge: doubled run and one error term, at most one pixel of
// movement per row. An edge wider than it is tall falls behind its course and
// stops short of its lower end; that is how the triangles look.
struct EdgeStepper {
  int16_t x, direction, run, rise, error;

  EdgeStepper(int16_t x_upper, int16_t y_upper, int16_t x_lower, int16_t y_lower)
      : x(x_upper),
        direction(Sign16(platform::Wrap16(x_lower - x_upper))),
        run(Abs16(platform::Wrap16(2 * int32_t{platform::Wrap16(x_lower - x_upper)}))),
        rise(platform::Wrap16(y_lower - y_upper)),
        error(platform::Wrap16(run - rise)) {}

  void advance() {
    // A branch, not a mask: along one edge the moves come in a pattern the
    // processor learns, and the error's chain from row to row stays short.
    // Two subtractions of the rise wrap as one of twice the rise.
    error = platform::Wrap16(error + run);
    if (error > 0) {
      error = platform::Wrap16(error - 2 * int32_t{rise});
      x = platform::Wrap16(x + direction);
    }
  }
};

// The textured fill's interpolator: moves a value from a towards b in unit
// steps spread over `denominator` advances, several steps in one advance when
// the distance is larger. It trails the straight course by up to one unit and
// ends one short of b.
struct Stepper {
  int16_t value, direction, distance, denominator, error;

  Stepper(int16_t a, int16_t b, int16_t denom)
      : value(a),
        direction(Sign16(platform::Wrap16(b - a))),
        distance(Abs16(platform::Wrap16(b - a))),
        denominator(denom),
        error(0) {}

  void advance() {
    error = platform::Wrap16(error + distance);
    if (error <= denominator) return;
    if (denominator < 1) {
      // Never built so; kept literal, wrap and all.
      while (error > denominator) {
        value = platform::Wrap16(value + direction);
        error = platform::Wrap16(error - denominator);
      }
      return;
    }
    // Subtracting the denominator while the error exceeds it: with a positive
    // denominator the error stays positive, so the count is one division.
    const int32_t steps = (error - 1) / denominator;
    value = platform::Wrap16(value + direction * steps);
    error = static_cast<int16_t>(error - steps * denominator);
  }

  // k advances at once, for the rows above the frame and the pixels left of
  // it. While no sum can leave 16 bits, k advances add k distances to the
  // error and take one unit step per denominator above it; otherwise they are
  // taken one by one, wrapping as they go.
  void advance_by(int32_t k) {
    if (k <= 0) return;
    if (error >= 0 && distance >= 0 && denominator >= 1 && int32_t{denominator} + distance <= INT16_MAX) {
      const int64_t sum = int64_t{error} + int64_t{k} * distance;
      const int64_t steps = sum > denominator ? (sum - 1) / denominator : 0;
      value = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value + direction * steps)));
      error = static_cast<int16_t>(sum - steps * denominator);
      return;
    }
    while (k-- > 0) advance();
  }
};

// Texel times shade in 16-bit signed arithmetic: the product's low 16 bits
// read as a signed number, divided by 256 towards zero, low 8 bits kept.
constexpr uint8_t ShadeTexel(uint8_t texel, int16_t shade) {
  const int16_t product = platform::Wrap16(int32_t{texel} * shade);
  return static_cast<uint8_t>((product / 256) & 0xFF);
}

// w / d for 0 <= w < 65536 and d in 1..15 as a multiply and a shift (a
// rounded-up 2^32 / d is exact for so small a w and d), w itself for d = 0,
// and 0 for d = 16: a textured span's coordinate that is not at 0 on its
// left end, which starts no run (it counts as a step of 16).
inline constexpr std::array<uint64_t, 17> kSmallReciprocals = [] {
  std::array<uint64_t, 17> r{};
  r[0] = uint64_t{1} << 32;
  for (std::size_t d = 1; d < 16; ++d) r[d] = ((uint64_t{1} << 32) + d - 1) / d;
  return r;
}();
constexpr int SmallQuotient(int w, int d) {
  return static_cast<int>((static_cast<uint64_t>(w) * kSmallReciprocals[static_cast<std::size_t>(d)]) >> 32);
}

// n >= 1 bytes of one value from p. Up to 32 bytes as four stores of one
// size, overlapping, the first at p and the last ending at p + n: 2 bytes for
// up to 8, 8 bytes for up to 32, so that how long a row is decides one
// branch, not a tree of them. Longer rows by memset.
inline void FillRow(uint8_t* p, int n, uint8_t value) {
  const uint64_t v8 = 0x0101010101010101ull * value;
  const auto v2 = static_cast<uint16_t>(v8);
  const auto four = [p, n](const auto& v) {
    // No gap wider than one store: the middle two a third of the way in from
    // either end, rounded up.
    const auto last = static_cast<unsigned>(n) - unsigned{sizeof v}, third = (last + 2) / 3;
    std::memcpy(p, &v, sizeof v);
    std::memcpy(p + third, &v, sizeof v);
    std::memcpy(p + (last - third), &v, sizeof v);
    std::memcpy(p + last, &v, sizeof v);
  };
  if (n <= 8) {
    if (n < 2) {
      *p = value;
      return;
    }
    four(v2);
  } else if (n <= 32) {
    four(v8);
  } else {
    std::memset(p, value, static_cast<std::size_t>(n));
  }
}

}  // namespace flyover::render
