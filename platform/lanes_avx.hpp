// The lanes with AVX: eight single- or four double-precision lanes in 256-bit
// registers, eight 32-bit integer lanes as two 128-bit halves (AVX has no
// wider integer operations) and SSE2's 16-bit lanes. Included by
// platform/lanes.hpp on x86-64; every operation gives what the array lanes of
// the same width give.
//
// A processor may lack AVX, so only code built for it may use these lanes
// (anything else fails to build: every operation is inlined, never called),
// and only once AvxRuns() said yes. A path is built for AVX by defining it a
// second time between FLYOVER_LANES_AVX_BEGIN and FLYOVER_LANES_AVX_END
// (every function defined there, templates and lambdas too, is built for
// AVX); it is then instantiated with lanes::Avx from that copy alone.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/lanes_sse2.hpp"

#if defined(__clang__)
#define FLYOVER_LANES_AVX_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx\"))), apply_to = function)")
#define FLYOVER_LANES_AVX_END _Pragma("clang attribute pop")
#else
#define FLYOVER_LANES_AVX_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx\")")
#define FLYOVER_LANES_AVX_END _Pragma("GCC pop_options")
#endif

namespace flyover::lanes {

namespace avx {

FLYOVER_LANES_AVX_BEGIN

// Eight single-precision lanes.
struct F32 {
  static constexpr int kLanes = 8;
  using Lane = float;
  __m256 v;
  [[gnu::always_inline]] static F32 Load(const float* from) { return {_mm256_loadu_ps(from)}; }
  [[gnu::always_inline]] static F32 Splat(float value) { return {_mm256_set1_ps(value)}; }
};

// Four double-precision lanes.
struct F64 {
  static constexpr int kLanes = 4;
  using Lane = double;
  __m256d v;
  [[gnu::always_inline]] static F64 Load(const double* from) { return {_mm256_loadu_pd(from)}; }
  [[gnu::always_inline]] static F64 Splat(double value) { return {_mm256_set1_pd(value)}; }
};

// Eight 32-bit lanes, lanes 0..3 in `lo`.
struct I32 {
  static constexpr int kLanes = 8;
  using Lane = int32_t;
  __m128i lo, hi;
  [[gnu::always_inline]] static I32 Load(const int32_t* from) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4))};
  }
  [[gnu::always_inline]] static I32 Splat(int32_t value) { return {_mm_set1_epi32(value), _mm_set1_epi32(value)}; }
};

[[gnu::always_inline]] inline void Store(I32 a, int32_t* to) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a.lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), a.hi);
}
[[gnu::always_inline]] inline I32 operator&(I32 a, I32 b) {
  return {_mm_and_si128(a.lo, b.lo), _mm_and_si128(a.hi, b.hi)};
}
[[gnu::always_inline]] inline I32 operator|(I32 a, I32 b) {
  return {_mm_or_si128(a.lo, b.lo), _mm_or_si128(a.hi, b.hi)};
}
[[gnu::always_inline]] inline I32 operator^(I32 a, I32 b) {
  return {_mm_xor_si128(a.lo, b.lo), _mm_xor_si128(a.hi, b.hi)};
}
[[gnu::always_inline]] inline I32 AndNot(I32 a, I32 b) {
  return {_mm_andnot_si128(a.lo, b.lo), _mm_andnot_si128(a.hi, b.hi)};
}
[[gnu::always_inline]] inline I32 Select(I32 mask, I32 yes, I32 no) {
  return {_mm_blendv_epi8(no.lo, yes.lo, mask.lo), _mm_blendv_epi8(no.hi, yes.hi, mask.hi)};
}
[[gnu::always_inline]] inline bool Any(I32 mask) { return _mm_movemask_epi8(_mm_or_si128(mask.lo, mask.hi)) != 0; }
[[gnu::always_inline]] inline I32 operator+(I32 a, I32 b) {
  return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)};
}
[[gnu::always_inline]] inline I32 operator-(I32 a, I32 b) {
  return {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)};
}
[[gnu::always_inline]] inline I32 Less(I32 a, I32 b) {
  return {_mm_cmplt_epi32(a.lo, b.lo), _mm_cmplt_epi32(a.hi, b.hi)};
}
[[gnu::always_inline]] inline I32 Greater(I32 a, I32 b) {
  return {_mm_cmpgt_epi32(a.lo, b.lo), _mm_cmpgt_epi32(a.hi, b.hi)};
}
[[gnu::always_inline]] inline I32 Equal(I32 a, I32 b) {
  return {_mm_cmpeq_epi32(a.lo, b.lo), _mm_cmpeq_epi32(a.hi, b.hi)};
}
[[gnu::always_inline]] inline void StoreSaturated16(I32 a, int16_t* to) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packs_epi32(a.lo, a.hi));
}

[[gnu::always_inline]] inline void Store(F32 a, float* to) { _mm256_storeu_ps(to, a.v); }
[[gnu::always_inline]] inline F32 operator+(F32 a, F32 b) { return {_mm256_add_ps(a.v, b.v)}; }
[[gnu::always_inline]] inline F32 operator-(F32 a, F32 b) { return {_mm256_sub_ps(a.v, b.v)}; }
[[gnu::always_inline]] inline F32 operator*(F32 a, F32 b) { return {_mm256_mul_ps(a.v, b.v)}; }
[[gnu::always_inline]] inline F32 operator/(F32 a, F32 b) { return {_mm256_div_ps(a.v, b.v)}; }
[[gnu::always_inline]] inline I32 MaskOf(__m256 m) {
  return {_mm_castps_si128(_mm256_castps256_ps128(m)), _mm_castps_si128(_mm256_extractf128_ps(m, 1))};
}
[[gnu::always_inline]] inline I32 Less(F32 a, F32 b) { return MaskOf(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)); }
[[gnu::always_inline]] inline I32 Greater(F32 a, F32 b) { return MaskOf(_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)); }
[[gnu::always_inline]] inline F64 WidenLower(F32 a) { return {_mm256_cvtps_pd(_mm256_castps256_ps128(a.v))}; }
[[gnu::always_inline]] inline F64 WidenUpper(F32 a) { return {_mm256_cvtps_pd(_mm256_extractf128_ps(a.v, 1))}; }

[[gnu::always_inline]] inline void Store(F64 a, double* to) { _mm256_storeu_pd(to, a.v); }
[[gnu::always_inline]] inline F64 operator+(F64 a, F64 b) { return {_mm256_add_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline F64 operator-(F64 a, F64 b) { return {_mm256_sub_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline F64 operator*(F64 a, F64 b) { return {_mm256_mul_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline F64 operator/(F64 a, F64 b) { return {_mm256_div_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline F32 NarrowToFloat(F64 lo, F64 hi) {
  return {_mm256_set_m128(_mm256_cvtpd_ps(hi.v), _mm256_cvtpd_ps(lo.v))};
}
[[gnu::always_inline]] inline I32 RoundToI32(F64 lo, F64 hi) {
  return {_mm256_cvtpd_epi32(lo.v), _mm256_cvtpd_epi32(hi.v)};
}
[[gnu::always_inline]] inline Rounded16<I32> RoundToI16(F64 lo, F64 hi) {
  const I32 value = RoundToI32(lo, hi);
  return {value, Less(value, I32::Splat(INT16_MIN)) | Greater(value, I32::Splat(INT16_MAX))};
}
template <class V>
[[gnu::always_inline]] inline V Kept(V v) {
  return v;
}

FLYOVER_LANES_AVX_END

}  // namespace avx

// Whether this processor (and its system) runs AVX, asked once.
inline bool AvxRuns() {
  static const bool runs = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return runs;
}

struct Avx {
  static constexpr const char* kName = "avx";
  using U8 = sse2::U8;
  using I16 = sse2::I16;
  using I32 = avx::I32;
  using F32 = avx::F32;
  using F64 = avx::F64;
  static bool Runs() { return AvxRuns(); }
};

}  // namespace flyover::lanes
