// The renderer's lanes. A vector path of the renderer is written once, as a
// template over a lane set (platform/lanes.hpp says what a set offers):
//
//   template <class L> void FormSomething(...) {
//     using I16 = typename L::I16;       // eight 16-bit lanes with Sse2
//     const I16 x = I16::Load(&grid[at]);
//     Store(Select(Less(x, I16::Splat(0)), I16::Splat(0), x), &out[at]);
//   }
//   FormSomething<lanes::Native>(...);   // the build's own set
//
// and tested on every set the machine has (lanes::Array<16> beside
// lanes::Sse2 on x86): the path lists its ways for the tests,
//
//   const lanes::Ways<FormSomethingRun>& FormSomethingWays() {
//     static const lanes::Ways<FormSomethingRun> ways(
//         lanes::IntegerSets{}, []<class L>() { return &FormSomething<L>; });
//     return ways;
//   }
//
// and a test runs each (`for (const auto& [set, run] : FormSomethingWays())`)
// against the rule. A path that pays for AVX is built a second time for it
// (render/projection.cpp shows how). The pieces below are shared by the
// vector paths of the cells, the bands and the triangles.
#pragma once

#include <array>
#include <cstdint>

#include "platform/lanes.hpp"

namespace flyover::render {

// The least and the greatest of four, lane by lane: a cell's four corners,
// a lane's worth of cells at a time.
template <class V>
[[gnu::always_inline]] inline V Least4(V a, V b, V c, V d) {
  return Min(Min(a, b), Min(c, d));
}
template <class V>
[[gnu::always_inline]] inline V Most4(V a, V b, V c, V d) {
  return Max(Max(a, b), Max(c, d));
}

}  // namespace flyover::render

// The 128-bit pieces the triangles' SSE2 paths still use by register.
#if defined(__SSE2__)
#include <emmintrin.h>

namespace flyover::render {

// Lane by lane, `yes` where `mask` is set, else `no`.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Columns lo..hi of a 16-byte piece of a row as a mask, from lo 0..16 (16:
// none) and hi -1..15 (-1: none): two loads from a ramp, 0 before 16, all
// ones from 16 to 31, 0 after.
inline constexpr std::array<uint8_t, 48> kColumnRamp = [] {
  std::array<uint8_t, 48> ramp{};
  for (std::size_t k = 16; k < 32; ++k) ramp[k] = 0xFF;
  return ramp;
}();
inline __m128i PieceColumns(int lo, int hi) {
  const auto at = [](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kColumnRamp.data() + k)); };
  return _mm_and_si128(at(16 - lo), at(31 - hi));
}

}  // namespace flyover::render
#endif
