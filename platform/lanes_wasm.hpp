// The lanes with WebAssembly SIMD (128-bit, built with -msimd128): eight
// 16-bit, four 32-bit or single-precision, two double-precision lanes.
// Included by platform/lanes.hpp; every operation gives what the array lanes
// of the same width give (platform/lanes_array.hpp), but where that leaves
// the value open (RoundToI16 outside 16 bits).
#pragma once

#include <wasm_simd128.h>

#include <cstdint>
#include <type_traits>

namespace flyover::lanes {

namespace wasm {

// A value the compiler cannot see into (an empty asm statement). What it
// would otherwise fold across it: a conversion of lanes widened from 16 bits
// it turns into one lane at a time (WebAssembly has no conversion from 16
// bits); a widening multiplication it turns into a widening and a
// multiplication of 32-bit lanes (slow in the browser).
inline v128_t Opaque(v128_t v) {
  __asm__("" : "+r"(v));
  return v;
}

struct U8 {
  static constexpr int kLanes = 16;
  using Lane = uint8_t;
  v128_t v;
  static U8 Load(const uint8_t* from) { return {wasm_v128_load(from)}; }
  static U8 Splat(uint8_t value) { return {wasm_u8x16_splat(value)}; }
};

struct I16 {
  static constexpr int kLanes = 8;
  using Lane = int16_t;
  v128_t v;
  static I16 Load(const int16_t* from) { return {wasm_v128_load(from)}; }
  static I16 Splat(int16_t value) { return {wasm_i16x8_splat(value)}; }
  static I16 LoadBytes(const uint8_t* from) { return {wasm_u16x8_load8x8(from)}; }
};

struct I32 {
  static constexpr int kLanes = 4;
  using Lane = int32_t;
  v128_t v;
  static I32 Load(const int32_t* from) { return {wasm_v128_load(from)}; }
  static I32 Splat(int32_t value) { return {wasm_i32x4_splat(value)}; }
};

struct F32 {
  static constexpr int kLanes = 4;
  using Lane = float;
  v128_t v;
  static F32 Load(const float* from) { return {wasm_v128_load(from)}; }
  static F32 Splat(float value) { return {wasm_f32x4_splat(value)}; }
};

struct F64 {
  static constexpr int kLanes = 2;
  using Lane = double;
  v128_t v;
  static F64 Load(const double* from) { return {wasm_v128_load(from)}; }
  static F64 Splat(double value) { return {wasm_f64x2_splat(value)}; }
};

template <class V>
concept Bits = std::is_same_v<V, U8> || std::is_same_v<V, I16> || std::is_same_v<V, I32>;

template <Bits V>
inline V operator&(V a, V b) {
  return {wasm_v128_and(a.v, b.v)};
}
template <Bits V>
inline V operator|(V a, V b) {
  return {wasm_v128_or(a.v, b.v)};
}
template <Bits V>
inline V operator^(V a, V b) {
  return {wasm_v128_xor(a.v, b.v)};
}
// ~a & b (WebAssembly's andnot clears the second operand's bits).
template <Bits V>
inline V AndNot(V a, V b) {
  return {wasm_v128_andnot(b.v, a.v)};
}
template <Bits V>
inline V Select(V mask, V yes, V no) {
  return {wasm_v128_bitselect(yes.v, no.v, mask.v)};
}
template <Bits V>
inline bool Any(V mask) {
  return wasm_v128_any_true(mask.v);
}

inline void Store(U8 a, uint8_t* to) { wasm_v128_store(to, a.v); }
inline U8 operator+(U8 a, U8 b) { return {wasm_i8x16_add(a.v, b.v)}; }
inline U8 Equal(U8 a, U8 b) { return {wasm_i8x16_eq(a.v, b.v)}; }
inline U8 Min(U8 a, U8 b) { return {wasm_u8x16_min(a.v, b.v)}; }
inline I16 WidenLower(U8 a) { return {wasm_u16x8_extend_low_u8x16(a.v)}; }
inline I16 WidenUpper(U8 a) { return {wasm_u16x8_extend_high_u8x16(a.v)}; }
inline U8 NarrowBytes(I16 a, I16 b) { return {wasm_u8x16_narrow_i16x8(a.v, b.v)}; }

inline void Store(I16 a, int16_t* to) { wasm_v128_store(to, a.v); }
inline void StoreBytes(I16 a, uint8_t* to) { wasm_v128_store64_lane(to, wasm_u8x16_narrow_i16x8(a.v, a.v), 0); }
inline I16 operator+(I16 a, I16 b) { return {wasm_i16x8_add(a.v, b.v)}; }
inline I16 operator-(I16 a, I16 b) { return {wasm_i16x8_sub(a.v, b.v)}; }
inline I16 Less(I16 a, I16 b) { return {wasm_i16x8_lt(a.v, b.v)}; }
inline I16 Greater(I16 a, I16 b) { return {wasm_i16x8_gt(a.v, b.v)}; }
inline I16 Equal(I16 a, I16 b) { return {wasm_i16x8_eq(a.v, b.v)}; }
inline I16 Min(I16 a, I16 b) { return {wasm_i16x8_min(a.v, b.v)}; }
inline I16 Max(I16 a, I16 b) { return {wasm_i16x8_max(a.v, b.v)}; }
inline I16 AddSat(I16 a, I16 b) { return {wasm_i16x8_add_sat(a.v, b.v)}; }
inline I16 SubSat(I16 a, I16 b) { return {wasm_i16x8_sub_sat(a.v, b.v)}; }
inline I16 MulLow(I16 a, I16 b) { return {wasm_i16x8_mul(a.v, b.v)}; }
inline I16 MulHighUnsigned(I16 a, I16 b) {
  const v128_t x = Opaque(a.v), y = Opaque(b.v);
  const v128_t lo = wasm_u32x4_extmul_low_u16x8(x, y), hi = wasm_u32x4_extmul_high_u16x8(x, y);
  return {wasm_i16x8_shuffle(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15)};
}
template <int kBits>
I16 ShiftLeft(I16 a) {
  return {wasm_i16x8_shl(a.v, kBits)};
}
template <int kBits>
I16 ShiftRight(I16 a) {
  return {wasm_i16x8_shr(a.v, kBits)};
}
template <int kBits>
I16 ShiftRightLogical(I16 a) {
  return {wasm_u16x8_shr(a.v, kBits)};
}

inline void Store(I32 a, int32_t* to) { wasm_v128_store(to, a.v); }
inline I32 operator+(I32 a, I32 b) { return {wasm_i32x4_add(a.v, b.v)}; }
inline I32 operator-(I32 a, I32 b) { return {wasm_i32x4_sub(a.v, b.v)}; }
inline I32 Less(I32 a, I32 b) { return {wasm_i32x4_lt(a.v, b.v)}; }
inline I32 Greater(I32 a, I32 b) { return {wasm_i32x4_gt(a.v, b.v)}; }
inline I32 Equal(I32 a, I32 b) { return {wasm_i32x4_eq(a.v, b.v)}; }
template <int kBits>
I32 ShiftLeft(I32 a) {
  return {wasm_i32x4_shl(a.v, kBits)};
}
template <int kBits>
I32 ShiftRight(I32 a) {
  return {wasm_i32x4_shr(a.v, kBits)};
}
template <int kBits>
I32 ShiftRightLogical(I32 a) {
  return {wasm_u32x4_shr(a.v, kBits)};
}
inline I16 Narrow(I32 a, I32 b) { return {wasm_i16x8_narrow_i32x4(a.v, b.v)}; }
inline void StoreSaturated16(I32 a, int16_t* to) { wasm_v128_store64_lane(to, wasm_i16x8_narrow_i32x4(a.v, a.v), 0); }

inline void Store(F32 a, float* to) { wasm_v128_store(to, a.v); }
inline F32 operator+(F32 a, F32 b) { return {wasm_f32x4_add(a.v, b.v)}; }
inline F32 operator-(F32 a, F32 b) { return {wasm_f32x4_sub(a.v, b.v)}; }
inline F32 operator*(F32 a, F32 b) { return {wasm_f32x4_mul(a.v, b.v)}; }
inline F32 operator/(F32 a, F32 b) { return {wasm_f32x4_div(a.v, b.v)}; }
inline I32 Less(F32 a, F32 b) { return {wasm_f32x4_lt(a.v, b.v)}; }
inline I32 Greater(F32 a, F32 b) { return {wasm_f32x4_gt(a.v, b.v)}; }
inline F64 WidenLower(F32 a) { return {wasm_f64x2_promote_low_f32x4(a.v)}; }
inline F64 WidenUpper(F32 a) { return {wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(a.v, a.v, 2, 3, 2, 3))}; }

inline void Store(F64 a, double* to) { wasm_v128_store(to, a.v); }
inline F64 operator+(F64 a, F64 b) { return {wasm_f64x2_add(a.v, b.v)}; }
inline F64 operator-(F64 a, F64 b) { return {wasm_f64x2_sub(a.v, b.v)}; }
inline F64 operator*(F64 a, F64 b) { return {wasm_f64x2_mul(a.v, b.v)}; }
inline F64 operator/(F64 a, F64 b) { return {wasm_f64x2_div(a.v, b.v)}; }
inline F32 NarrowToFloat(F64 lo, F64 hi) {
  return {wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(lo.v), wasm_f32x4_demote_f64x2_zero(hi.v), 0, 1, 4, 5)};
}
// Nearest, ties to even. Below 2^51 in size, adding 1.5 x 2^52 leaves a sum
// whose units are the integers: its rounding is the one asked for (the
// constant is even), and the integer, two's complement, stands in the low 32
// bits. The lanes that fit 16 bits are told apart on the doubles: those in
// [-32768.5, 32767.5) (the ends round to even), which no NaN is. Cheaper in
// the browser than nearest and the saturating conversion, which there is a
// sequence. Its constants are read from memory, as Kept's are, and so may be
// held across the caller's loop.
struct RoundingTerms {
  v128_t shift, least, beyond;
};
inline RoundingTerms rounding_terms = {wasm_f64x2_const_splat(6755399441055744.0), wasm_f64x2_const_splat(-32768.5),
                                       wasm_f64x2_const_splat(32767.5)};
inline Rounded16<I32> RoundToI16(F64 lo, F64 hi) {
  const v128_t shift = rounding_terms.shift, least = rounding_terms.least, beyond = rounding_terms.beyond;
  const auto fits = [&](v128_t x) { return wasm_v128_and(wasm_f64x2_ge(x, least), wasm_f64x2_lt(x, beyond)); };
  const v128_t value = wasm_i32x4_shuffle(wasm_f64x2_add(lo.v, shift), wasm_f64x2_add(hi.v, shift), 0, 2, 4, 6);
  return {{value}, {wasm_v128_not(wasm_i32x4_shuffle(fits(lo.v), fits(hi.v), 0, 2, 4, 6))}};
}
// A value held in a local across a loop. The browser's compiler builds a
// constant anew at every use, three instructions a time, and the optimisers
// before it fold any constant kept in a local back into its uses; a value
// read back from memory is one they cannot see through.
template <class V>
inline V Kept(V v) {
  volatile v128_t held = v.v;
  return {held};
}

// The tame textured edges' operations (platform/lanes_array.hpp says what each gives).
template <int kLane>
int16_t LaneOf(I16 a) {
  return wasm_i16x8_extract_lane(a.v, kLane);
}
inline I16 JoinLow(I16 low, I16 high) { return {wasm_i64x2_shuffle(low.v, high.v, 0, 2)}; }
inline I32 WidenLower(I16 a) { return {wasm_i32x4_extend_low_i16x8(a.v)}; }
inline I32 WidenUpper(I16 a) { return {wasm_i32x4_extend_high_i16x8(a.v)}; }
inline I32 MulLow(I32 a, I32 b) { return {wasm_i32x4_mul(a.v, b.v)}; }
inline I32 Quotient(I32 n, I32 d) {
  const auto two = [](v128_t a, v128_t b) {
    return wasm_i32x4_trunc_sat_f64x2_zero(
        wasm_f64x2_div(wasm_f64x2_convert_low_i32x4(a), wasm_f64x2_convert_low_i32x4(b)));
  };
  const v128_t low_n = Opaque(n.v), low_d = Opaque(d.v);
  const v128_t high_n = wasm_i64x2_shuffle(low_n, low_n, 1, 1), high_d = wasm_i64x2_shuffle(low_d, low_d, 1, 1);
  return {wasm_i64x2_shuffle(two(low_n, low_d), two(high_n, high_d), 0, 2)};
}
inline I32 QuotientBelow2To24(I32 n, I32 d) {
  return {wasm_i32x4_trunc_sat_f32x4(
      wasm_f32x4_div(wasm_f32x4_convert_i32x4(Opaque(n.v)), wasm_f32x4_convert_i32x4(Opaque(d.v))))};
}

}  // namespace wasm

template <>
inline wasm::I16 LoadLow4<wasm::I16>(const int16_t* from) {
  return {wasm_v128_load64_zero(from)};
}

struct Wasm {
  static constexpr const char* kName = "wasm";
  using U8 = wasm::U8;
  using I16 = wasm::I16;
  using I32 = wasm::I32;
  using F32 = wasm::F32;
  using F64 = wasm::F64;
  static bool Runs() { return true; }
};

}  // namespace flyover::lanes
