// The lanes with SSE2: 128-bit registers, eight 16-bit or four 32-bit lanes.
// Included by platform/lanes.hpp; every operation gives what the array lanes
// of the same width give (platform/lanes_array.hpp).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>

namespace flyover::lanes {

namespace sse2 {

// Sixteen bytes.
struct U8 {
  static constexpr int kLanes = 16;
  using Lane = uint8_t;
  __m128i v;
  static U8 Load(const uint8_t* from) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))}; }
  // The intrinsic takes a signed char; the cast keeps the bits, so 200 goes in as -56 and each
  // lane still reads 200.
  static U8 Splat(uint8_t value) { return {_mm_set1_epi8(static_cast<char>(value))}; }
};

// Eight 16-bit lanes.
struct I16 {
  static constexpr int kLanes = 8;
  using Lane = int16_t;
  __m128i v;
  static I16 Load(const int16_t* from) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))}; }
  static I16 Splat(int16_t value) { return {_mm_set1_epi16(value)}; }
  // Reads exactly eight bytes. Interleaving them with zeros makes each the low half of its lane,
  // so 200 becomes 200, never -56.
  static I16 LoadBytes(const uint8_t* from) {
    return {_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)), _mm_setzero_si128())};
  }
};

// Four 32-bit lanes.
struct I32 {
  static constexpr int kLanes = 4;
  using Lane = int32_t;
  __m128i v;
  static I32 Load(const int32_t* from) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))}; }
  static I32 Splat(int32_t value) { return {_mm_set1_epi32(value)}; }
};

// Four single-precision lanes.
struct F32 {
  static constexpr int kLanes = 4;
  using Lane = float;
  __m128 v;
  static F32 Load(const float* from) { return {_mm_loadu_ps(from)}; }
  static F32 Splat(float value) { return {_mm_set1_ps(value)}; }
};

// Two double-precision lanes.
struct F64 {
  static constexpr int kLanes = 2;
  using Lane = double;
  __m128d v;
  static F64 Load(const double* from) { return {_mm_loadu_pd(from)}; }
  static F64 Splat(double value) { return {_mm_set1_pd(value)}; }
};

// What both integer kinds do alike: the same 128 bits.
template <class V>
concept Bits = std::is_same_v<V, U8> || std::is_same_v<V, I16> || std::is_same_v<V, I32>;

template <Bits V>
inline V operator&(V a, V b) {
  return {_mm_and_si128(a.v, b.v)};
}
template <Bits V>
inline V operator|(V a, V b) {
  return {_mm_or_si128(a.v, b.v)};
}
template <Bits V>
inline V operator^(V a, V b) {
  return {_mm_xor_si128(a.v, b.v)};
}
// Computes ~a & b: the first operand is the one inverted, so the order matters.
template <Bits V>
inline V AndNot(V a, V b) {
  return {_mm_andnot_si128(a.v, b.v)};
}
// Chooses bit by bit, so a lane is taken whole only where its mask is all ones or all zeros, as
// the comparisons below give it.
template <Bits V>
inline V Select(V mask, V yes, V no) {
  return {_mm_or_si128(_mm_and_si128(mask.v, yes.v), _mm_andnot_si128(mask.v, no.v))};
}
// Collects the top bit of each byte, so it expects a comparison's mask; a lane holding plain 1
// would not be seen.
template <Bits V>
inline bool Any(V mask) {
  return _mm_movemask_epi8(mask.v) != 0;
}

inline void Store(U8 a, uint8_t* to) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a.v); }
inline U8 operator+(U8 a, U8 b) { return {_mm_add_epi8(a.v, b.v)}; }
inline U8 Equal(U8 a, U8 b) { return {_mm_cmpeq_epi8(a.v, b.v)}; }
inline U8 Min(U8 a, U8 b) { return {_mm_min_epu8(a.v, b.v)}; }
inline I16 WidenLower(U8 a) { return {_mm_unpacklo_epi8(a.v, _mm_setzero_si128())}; }
inline I16 WidenUpper(U8 a) { return {_mm_unpackhi_epi8(a.v, _mm_setzero_si128())}; }
// Reads the lanes as signed and clamps to 0..255: -5 gives 0, 300 gives 255. The lanes of `a`
// become the lower eight bytes.
inline U8 NarrowBytes(I16 a, I16 b) { return {_mm_packus_epi16(a.v, b.v)}; }

inline void Store(I16 a, int16_t* to) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a.v); }
// Writes only eight bytes: the pack fills both halves alike and the low one is stored.
inline void StoreBytes(I16 a, uint8_t* to) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(a.v, a.v));
}
// Wraps on overflow, 32767 + 1 giving -32768, where AddSat stays at 32767.
inline I16 operator+(I16 a, I16 b) { return {_mm_add_epi16(a.v, b.v)}; }
inline I16 operator-(I16 a, I16 b) { return {_mm_sub_epi16(a.v, b.v)}; }
inline I16 Less(I16 a, I16 b) { return {_mm_cmplt_epi16(a.v, b.v)}; }
inline I16 Greater(I16 a, I16 b) { return {_mm_cmpgt_epi16(a.v, b.v)}; }
inline I16 Equal(I16 a, I16 b) { return {_mm_cmpeq_epi16(a.v, b.v)}; }
inline I16 Min(I16 a, I16 b) { return {_mm_min_epi16(a.v, b.v)}; }
inline I16 Max(I16 a, I16 b) { return {_mm_max_epi16(a.v, b.v)}; }
inline I16 AddSat(I16 a, I16 b) { return {_mm_adds_epi16(a.v, b.v)}; }
inline I16 SubSat(I16 a, I16 b) { return {_mm_subs_epi16(a.v, b.v)}; }
inline I16 MulLow(I16 a, I16 b) { return {_mm_mullo_epi16(a.v, b.v)}; }
// The upper 16 bits of the product, with lanes read as unsigned (-1 counts as 65535). 300 * 300 =
// 90000 gives 1 here and 24464 from MulLow.
inline I16 MulHighUnsigned(I16 a, I16 b) { return {_mm_mulhi_epu16(a.v, b.v)}; }
template <int kBits>
I16 ShiftLeft(I16 a) {
  return {_mm_slli_epi16(a.v, kBits)};
}
// Copies the sign bit in, rounding towards minus infinity: -5 shifted by 1 gives -3.
// ShiftRightLogical brings in zeros instead, so -1 shifted by 12 gives 15.
template <int kBits>
I16 ShiftRight(I16 a) {
  return {_mm_srai_epi16(a.v, kBits)};
}
template <int kBits>
I16 ShiftRightLogical(I16 a) {
  return {_mm_srli_epi16(a.v, kBits)};
}

inline void Store(I32 a, int32_t* to) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a.v); }
inline I32 operator+(I32 a, I32 b) { return {_mm_add_epi32(a.v, b.v)}; }
inline I32 operator-(I32 a, I32 b) { return {_mm_sub_epi32(a.v, b.v)}; }
inline I32 Less(I32 a, I32 b) { return {_mm_cmplt_epi32(a.v, b.v)}; }
inline I32 Greater(I32 a, I32 b) { return {_mm_cmpgt_epi32(a.v, b.v)}; }
inline I32 Equal(I32 a, I32 b) { return {_mm_cmpeq_epi32(a.v, b.v)}; }
template <int kBits>
I32 ShiftLeft(I32 a) {
  return {_mm_slli_epi32(a.v, kBits)};
}
template <int kBits>
I32 ShiftRight(I32 a) {
  return {_mm_srai_epi32(a.v, kBits)};
}
template <int kBits>
I32 ShiftRightLogical(I32 a) {
  return {_mm_srli_epi32(a.v, kBits)};
}
// Clamps to the signed 16-bit range, 40000 becoming 32767; the lanes of `a` come first.
inline I16 Narrow(I32 a, I32 b) { return {_mm_packs_epi32(a.v, b.v)}; }
inline void StoreSaturated16(I32 a, int16_t* to) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packs_epi32(a.v, a.v));
}

inline void Store(F32 a, float* to) { _mm_storeu_ps(to, a.v); }
inline F32 operator+(F32 a, F32 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F32 operator-(F32 a, F32 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F32 operator*(F32 a, F32 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F32 operator/(F32 a, F32 b) { return {_mm_div_ps(a.v, b.v)}; }
// The cast only relabels the bits, so the all-ones or all-zeros lanes serve as an I32 mask. A NaN
// on either side gives a false lane, here and in Greater.
inline I32 Less(F32 a, F32 b) { return {_mm_castps_si128(_mm_cmplt_ps(a.v, b.v))}; }
inline I32 Greater(F32 a, F32 b) { return {_mm_castps_si128(_mm_cmpgt_ps(a.v, b.v))}; }
inline F64 WidenLower(F32 a) { return {_mm_cvtps_pd(a.v)}; }
// The conversion reads only the two low lanes, so lanes 2 and 3 are first moved down.
inline F64 WidenUpper(F32 a) { return {_mm_cvtps_pd(_mm_movehl_ps(a.v, a.v))}; }

inline void Store(F64 a, double* to) { _mm_storeu_pd(to, a.v); }
inline F64 operator+(F64 a, F64 b) { return {_mm_add_pd(a.v, b.v)}; }
inline F64 operator-(F64 a, F64 b) { return {_mm_sub_pd(a.v, b.v)}; }
inline F64 operator*(F64 a, F64 b) { return {_mm_mul_pd(a.v, b.v)}; }
inline F64 operator/(F64 a, F64 b) { return {_mm_div_pd(a.v, b.v)}; }
inline F32 NarrowToFloat(F64 lo, F64 hi) { return {_mm_movelh_ps(_mm_cvtpd_ps(lo.v), _mm_cvtpd_ps(hi.v))}; }
// Rounds in the processor's current mode, by default to nearest with ties to even: 2.5 gives 2,
// 3.5 gives 4. NaN and values beyond 32 bits give INT32_MIN.
inline I32 RoundToI32(F64 lo, F64 hi) { return {_mm_unpacklo_epi64(_mm_cvtpd_epi32(lo.v), _mm_cvtpd_epi32(hi.v))}; }
// Pairs the rounded lanes with a mask of those outside 16 bits: 32767.5 rounds to 32768 and is
// marked, -32768.5 rounds to -32768 and is not. NaN and 32-bit overflow arrive as INT32_MIN, so
// the Less test marks them too.
inline Rounded16<I32> RoundToI16(F64 lo, F64 hi) {
  const I32 value = RoundToI32(lo, hi);
  return {value, Less(value, I32::Splat(INT16_MIN)) | Greater(value, I32::Splat(INT16_MAX))};
}
template <class V>
inline V Kept(V v) {
  return v;
}

// The tame textured edges' operations (platform/lanes_array.hpp says what each gives).
template <int kLane>
int16_t LaneOf(I16 a) {
  // The extraction zero-extends, so -1 arrives as 65535; the cast restores the sign.
  return static_cast<int16_t>(_mm_extract_epi16(a.v, kLane));
}
inline I16 JoinLow(I16 low, I16 high) { return {_mm_unpacklo_epi64(low.v, high.v)}; }
// Pairing each lane with itself puts it in the upper half of 32 bits, and the arithmetic shift
// brings it down with its sign: 0xFFFE becomes 0xFFFEFFFE, then -2.
inline I32 WidenLower(I16 a) { return {_mm_srai_epi32(_mm_unpacklo_epi16(a.v, a.v), 16)}; }
inline I32 WidenUpper(I16 a) { return {_mm_srai_epi32(_mm_unpackhi_epi16(a.v, a.v), 16)}; }
// SSE2 multiplies only lanes 0 and 2, into 64-bit products, so lanes 1 and 3 are shifted down for
// a second multiplication. The low 32 bits are the same for signed and unsigned factors.
inline I32 MulLow(I32 a, I32 b) {
  const __m128i even = _mm_mul_epu32(a.v, b.v);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
  // Gathers the low half of each product, then interleaves even and odd to restore the order 0, 1,
  // 2, 3.
  return {_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                             _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)))};
}
// In double precision, two lanes at a time: any 32-bit quotient is exact
// enough there never to reach the next integer, so it truncates as the
// integer division does.
inline I32 Quotient(I32 n, I32 d) {
  const auto two = [](__m128i a, __m128i b) {
    return _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(a), _mm_cvtepi32_pd(b)));
  };
  // Each call leaves its two quotients in the low half; the byte shifts bring lanes 2 and 3 down
  // for the second. A zero divisor does not trap: the lane becomes INT32_MIN.
  return {_mm_unpacklo_epi64(two(n.v, d.v), two(_mm_srli_si128(n.v, 8), _mm_srli_si128(d.v, 8)))};
}
// Four lanes at once: below 2^24 the rounded quotient lies within
// 2^-24 n / d of the true one, less than 1 / d, so it never reaches the
// next integer and truncates to the exact one.
inline I32 QuotientBelow2To24(I32 n, I32 d) {
  // Single precision holds integers exactly only up to 2^24; 16777217 would already turn into
  // 16777216 before the division.
  return {_mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n.v), _mm_cvtepi32_ps(d.v)))};
}

}  // namespace sse2

// Reads just four values (eight bytes) and zeroes the upper four lanes. The primary template must
// be declared before this header is included.
template <>
inline sse2::I16 LoadLow4<sse2::I16>(const int16_t* from) {
  return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))};
}

struct Sse2 {
  static constexpr const char* kName = "sse2";
  using U8 = sse2::U8;
  using I16 = sse2::I16;
  using I32 = sse2::I32;
  using F32 = sse2::F32;
  using F64 = sse2::F64;
  // SSE2 is part of every x86-64 processor, so unlike AvxRuns() this has nothing to ask.
  static bool Runs() { return true; }
};

}  // namespace flyover::lanes
