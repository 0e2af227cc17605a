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
// (render/projection.cpp shows how). What follows is shared by the
// vector paths of the cells, the bands and the triangles.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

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

// A few operations the tame textured edges need that the lane sets do not
// have yet, for each set: lane k of 16-bit lanes; four 16-bit values from
// memory into lanes 0..3 (4..7 zero); lanes 0..3 of two sets side by side;
// 16-bit lanes widened to 32 bits keeping the sign (WidenLower: lanes 0..3,
// WidenUpper: 4..7);
// the low 32 bits of a product; a quotient truncated towards zero, and one
// of operands in 0..2^24 - 1 (divisor at least 1), which single precision
// gives exactly.
template <int kLane, int N>
int16_t LaneOf(lanes::ArrayLanes<int16_t, N> a) {
  return a.lane[kLane];
}
template <class I16>
I16 LoadLow4(const int16_t* from) {
  I16 r = I16::Splat(0);
  std::memcpy(r.lane.data(), from, 4 * sizeof(int16_t));
  return r;
}
template <int N>
lanes::ArrayLanes<int16_t, N> JoinLow(lanes::ArrayLanes<int16_t, N> low, lanes::ArrayLanes<int16_t, N> high) {
  for (int k = 0; k < N / 2; ++k) low.lane[N / 2 + k] = high.lane[k];
  return low;
}
template <int N>
lanes::ArrayLanes<int32_t, N / 2> WidenLower(lanes::ArrayLanes<int16_t, N> a) {
  return lanes::EachLane<int32_t, N / 2>([&](int k) { return int32_t{a.lane[k]}; });
}
template <int N>
lanes::ArrayLanes<int32_t, N / 2> WidenUpper(lanes::ArrayLanes<int16_t, N> a) {
  return lanes::EachLane<int32_t, N / 2>([&](int k) { return int32_t{a.lane[N / 2 + k]}; });
}
template <int N>
lanes::ArrayLanes<int32_t, N> MulLow(lanes::ArrayLanes<int32_t, N> a, lanes::ArrayLanes<int32_t, N> b) {
  return lanes::EachLane<int32_t, N>(
      [&](int k) { return static_cast<int32_t>(static_cast<uint32_t>(a.lane[k]) * static_cast<uint32_t>(b.lane[k])); });
}
// d non-zero, and not -1 under INT32_MIN.
template <int N>
lanes::ArrayLanes<int32_t, N> Quotient(lanes::ArrayLanes<int32_t, N> n, lanes::ArrayLanes<int32_t, N> d) {
  return lanes::EachLane<int32_t, N>([&](int k) { return n.lane[k] / d.lane[k]; });
}
template <int N>
lanes::ArrayLanes<int32_t, N> QuotientBelow2To24(lanes::ArrayLanes<int32_t, N> n, lanes::ArrayLanes<int32_t, N> d) {
  return Quotient(n, d);
}

#if defined(FLYOVER_LANES_SSE2)
template <int kLane>
int16_t LaneOf(lanes::sse2::I16 a) {
  return static_cast<int16_t>(_mm_extract_epi16(a.v, kLane));
}
template <>
inline lanes::sse2::I16 LoadLow4<lanes::sse2::I16>(const int16_t* from) {
  return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))};
}
inline lanes::sse2::I16 JoinLow(lanes::sse2::I16 low, lanes::sse2::I16 high) {
  return {_mm_unpacklo_epi64(low.v, high.v)};
}
inline lanes::sse2::I32 WidenLower(lanes::sse2::I16 a) { return {_mm_srai_epi32(_mm_unpacklo_epi16(a.v, a.v), 16)}; }
inline lanes::sse2::I32 WidenUpper(lanes::sse2::I16 a) { return {_mm_srai_epi32(_mm_unpackhi_epi16(a.v, a.v), 16)}; }
inline lanes::sse2::I32 MulLow(lanes::sse2::I32 a, lanes::sse2::I32 b) {
  const __m128i even = _mm_mul_epu32(a.v, b.v);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
  return {_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                             _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)))};
}
// In double precision, two lanes at a time: any 32-bit quotient is exact
// enough there never to reach the next integer, so it truncates as the
// integer division does.
inline lanes::sse2::I32 Quotient(lanes::sse2::I32 n, lanes::sse2::I32 d) {
  const auto two = [](__m128i a, __m128i b) {
    return _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(a), _mm_cvtepi32_pd(b)));
  };
  return {_mm_unpacklo_epi64(two(n.v, d.v), two(_mm_srli_si128(n.v, 8), _mm_srli_si128(d.v, 8)))};
}
// Four lanes at once: below 2^24 the rounded quotient lies within
// 2^-24 n / d of the true one, less than 1 / d, so it never reaches the
// next integer and truncates to the exact one.
inline lanes::sse2::I32 QuotientBelow2To24(lanes::sse2::I32 n, lanes::sse2::I32 d) {
  return {_mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n.v), _mm_cvtepi32_ps(d.v)))};
}
#endif

#if defined(FLYOVER_LANES_WASM)
template <int kLane>
int16_t LaneOf(lanes::wasm::I16 a) {
  return wasm_i16x8_extract_lane(a.v, kLane);
}
template <>
inline lanes::wasm::I16 LoadLow4<lanes::wasm::I16>(const int16_t* from) {
  return {wasm_v128_load64_zero(from)};
}
inline lanes::wasm::I16 JoinLow(lanes::wasm::I16 low, lanes::wasm::I16 high) {
  return {wasm_i64x2_shuffle(low.v, high.v, 0, 2)};
}
inline lanes::wasm::I32 WidenLower(lanes::wasm::I16 a) { return {wasm_i32x4_extend_low_i16x8(a.v)}; }
inline lanes::wasm::I32 WidenUpper(lanes::wasm::I16 a) { return {wasm_i32x4_extend_high_i16x8(a.v)}; }
inline lanes::wasm::I32 MulLow(lanes::wasm::I32 a, lanes::wasm::I32 b) { return {wasm_i32x4_mul(a.v, b.v)}; }
inline lanes::wasm::I32 Quotient(lanes::wasm::I32 n, lanes::wasm::I32 d) {
  const auto two = [](v128_t a, v128_t b) {
    return wasm_i32x4_trunc_sat_f64x2_zero(
        wasm_f64x2_div(wasm_f64x2_convert_low_i32x4(a), wasm_f64x2_convert_low_i32x4(b)));
  };
  const v128_t high_n = wasm_i64x2_shuffle(n.v, n.v, 1, 1), high_d = wasm_i64x2_shuffle(d.v, d.v, 1, 1);
  return {wasm_i64x2_shuffle(two(n.v, d.v), two(high_n, high_d), 0, 2)};
}
inline lanes::wasm::I32 QuotientBelow2To24(lanes::wasm::I32 n, lanes::wasm::I32 d) {
  return {wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_div(wasm_f32x4_convert_i32x4(n.v), wasm_f32x4_convert_i32x4(d.v)))};
}
#endif

}  // namespace flyover::render
