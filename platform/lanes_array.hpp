// The lanes as plain arrays, one element a lane: the portable implementation,
// and the definition of what every other implementation gives, bit for bit.
// Included by platform/lanes.hpp; see there for how the lanes are used.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace flyover::lanes {

// A rounding to 16 bits: the value of each lane that fits, and a mask of
// those that do not.
template <class I32>
struct Rounded16 {
  I32 value, outside;
};

template <class T, int N>
struct ArrayLanes {
  static constexpr int kLanes = N;
  using Lane = T;
  std::array<T, N> lane;

  [[gnu::always_inline]] static ArrayLanes Load(const T* from) {
    ArrayLanes r;
    std::memcpy(r.lane.data(), from, sizeof r.lane);
    return r;
  }
  [[gnu::always_inline]] static ArrayLanes Splat(T value) {
    ArrayLanes r;
    r.lane.fill(value);
    return r;
  }
  // N bytes, each widened to a lane (zero above).
  [[gnu::always_inline]] static ArrayLanes LoadBytes(const uint8_t* from) {
    ArrayLanes r;
    for (int k = 0; k < N; ++k) r.lane[k] = static_cast<T>(from[k]);
    return r;
  }
};

namespace array_detail {
template <class T>
inline constexpr bool kInteger = std::is_integral_v<T>;
// Integer sums and products wrap, as the processor's do: formed unsigned (or,
// for 16 bits, in a 32-bit int that cannot overflow) and cut to the lane.
template <class T>
[[gnu::always_inline]] constexpr T Add(T a, T b) {
  if constexpr (kInteger<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
  } else {
    return a + b;
  }
}
template <class T>
[[gnu::always_inline]] constexpr T Sub(T a, T b) {
  if constexpr (kInteger<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
  } else {
    return a - b;
  }
}
// A comparison's lanes: integers of the compared lanes' width.
template <class T>
using MaskLane =
    std::conditional_t<std::is_same_v<T, float>, int32_t, std::conditional_t<std::is_same_v<T, double>, int64_t, T>>;
template <class T>
[[gnu::always_inline]] constexpr MaskLane<T> Mask(bool set) {
  return set ? static_cast<MaskLane<T>>(-1) : MaskLane<T>{0};
}
}  // namespace array_detail

template <class T, int N, class F>
[[gnu::always_inline]] inline ArrayLanes<T, N> EachLane(F f) {
  ArrayLanes<T, N> r;
  for (int k = 0; k < N; ++k) r.lane[k] = f(k);
  return r;
}

template <class T, int N>
[[gnu::always_inline]] inline void Store(ArrayLanes<T, N> v, T* to) {
  std::memcpy(to, v.lane.data(), sizeof v.lane);
}
// Lanes saturated to 0..255, as N bytes.
template <class T, int N>
[[gnu::always_inline]] inline void StoreBytes(ArrayLanes<T, N> v, uint8_t* to) {
  for (int k = 0; k < N; ++k) to[k] = static_cast<uint8_t>(v.lane[k] < 0 ? 0 : (v.lane[k] > 255 ? 255 : v.lane[k]));
}

template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> operator+(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  return EachLane<T, N>([&](int k) { return array_detail::Add(a.lane[k], b.lane[k]); });
}
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> operator-(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  return EachLane<T, N>([&](int k) { return array_detail::Sub(a.lane[k], b.lane[k]); });
}
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> operator&(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  static_assert(array_detail::kInteger<T>);
  return EachLane<T, N>([&](int k) { return static_cast<T>(a.lane[k] & b.lane[k]); });
}
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> operator|(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  static_assert(array_detail::kInteger<T>);
  return EachLane<T, N>([&](int k) { return static_cast<T>(a.lane[k] | b.lane[k]); });
}
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> operator^(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  static_assert(array_detail::kInteger<T>);
  return EachLane<T, N>([&](int k) { return static_cast<T>(a.lane[k] ^ b.lane[k]); });
}
// ~a & b.
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> AndNot(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  static_assert(array_detail::kInteger<T>);
  return EachLane<T, N>([&](int k) { return static_cast<T>(~a.lane[k] & b.lane[k]); });
}
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> Select(ArrayLanes<T, N> mask, ArrayLanes<T, N> yes,
                                                      ArrayLanes<T, N> no) {
  return (mask & yes) | AndNot(mask, no);
}
template <class T, int N>
[[gnu::always_inline]] inline bool Any(ArrayLanes<T, N> mask) {
  for (int k = 0; k < N; ++k)
    if (mask.lane[k] != 0) return true;
  return false;
}

// Comparisons; of real lanes, false where either is NaN.
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<array_detail::MaskLane<T>, N> Less(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  return EachLane<array_detail::MaskLane<T>, N>([&](int k) { return array_detail::Mask<T>(a.lane[k] < b.lane[k]); });
}
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<array_detail::MaskLane<T>, N> Greater(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  return Less(b, a);
}
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<array_detail::MaskLane<T>, N> Equal(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  return EachLane<array_detail::MaskLane<T>, N>([&](int k) { return array_detail::Mask<T>(a.lane[k] == b.lane[k]); });
}

// Real lanes: products and quotients rounded once each (never fused).
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> operator*(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  static_assert(!array_detail::kInteger<T>, "integer products: MulLow");
  return EachLane<T, N>([&](int k) { return a.lane[k] * b.lane[k]; });
}
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> operator/(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  static_assert(!array_detail::kInteger<T>);
  return EachLane<T, N>([&](int k) { return a.lane[k] / b.lane[k]; });
}

// The lower and the upper half of single-precision lanes in double (exact).
template <int N>
[[gnu::always_inline]] inline ArrayLanes<double, N / 2> WidenLower(ArrayLanes<float, N> a) {
  return EachLane<double, N / 2>([&](int k) { return static_cast<double>(a.lane[k]); });
}
template <int N>
[[gnu::always_inline]] inline ArrayLanes<double, N / 2> WidenUpper(ArrayLanes<float, N> a) {
  return EachLane<double, N / 2>([&](int k) { return static_cast<double>(a.lane[k + N / 2]); });
}
// Two sets of double lanes rounded to single precision (nearest, ties to
// even), the first's lanes first.
template <int N>
[[gnu::always_inline]] inline ArrayLanes<float, 2 * N> NarrowToFloat(ArrayLanes<double, N> lo,
                                                                     ArrayLanes<double, N> hi) {
  return EachLane<float, 2 * N>([&](int k) { return static_cast<float>(k < N ? lo.lane[k] : hi.lane[k - N]); });
}
// Two sets of double lanes rounded to 32-bit integers (nearest, ties to
// even), the first's lanes first; INT32_MIN where the value does not fit
// (or is NaN), as x86 answers.
template <int N>
[[gnu::always_inline]] inline ArrayLanes<int32_t, 2 * N> RoundToI32(ArrayLanes<double, N> lo,
                                                                    ArrayLanes<double, N> hi) {
  return EachLane<int32_t, 2 * N>([&](int k) {
    // Adding 1.5 x 2^52 leaves no bits below the units; taking it away again
    // is exact (a value too large for that is too large for 32 bits anyway).
    constexpr double kShift = 6755399441055744.0;
    const double r = ((k < N ? lo.lane[k] : hi.lane[k - N]) + kShift) - kShift;
    return r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int32_t>(r) : INT32_MIN;
  });
}
// The same rounding, with the lanes whose value does not fit 16 bits (or is
// NaN) marked outside. Other sets may give any value in an outside lane.
template <int N>
[[gnu::always_inline]] inline Rounded16<ArrayLanes<int32_t, 2 * N>> RoundToI16(ArrayLanes<double, N> lo,
                                                                               ArrayLanes<double, N> hi) {
  const ArrayLanes<int32_t, 2 * N> value = RoundToI32(lo, hi);
  return {value, EachLane<int32_t, 2 * N>(
                     [&](int k) { return value.lane[k] < INT16_MIN || value.lane[k] > INT16_MAX ? -1 : 0; })};
}
// A value held as it is; see Wasm for why a set may do more.
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> Kept(ArrayLanes<T, N> v) {
  return v;
}
// 32-bit lanes saturated to 16 bits, as N values.
template <int N>
[[gnu::always_inline]] inline void StoreSaturated16(ArrayLanes<int32_t, N> v, int16_t* to) {
  for (int k = 0; k < N; ++k)
    to[k] = static_cast<int16_t>(v.lane[k] < INT16_MIN ? INT16_MIN : (v.lane[k] > INT16_MAX ? INT16_MAX : v.lane[k]));
}

template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> Min(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  return EachLane<T, N>([&](int k) { return b.lane[k] < a.lane[k] ? b.lane[k] : a.lane[k]; });
}
template <class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> Max(ArrayLanes<T, N> a, ArrayLanes<T, N> b) {
  return EachLane<T, N>([&](int k) { return a.lane[k] < b.lane[k] ? b.lane[k] : a.lane[k]; });
}

// 16-bit lanes: saturating sums, the low and the unsigned high half of a product.
template <int N>
[[gnu::always_inline]] inline ArrayLanes<int16_t, N> AddSat(ArrayLanes<int16_t, N> a, ArrayLanes<int16_t, N> b) {
  return EachLane<int16_t, N>([&](int k) {
    const int s = a.lane[k] + b.lane[k];
    return static_cast<int16_t>(s < INT16_MIN ? INT16_MIN : (s > INT16_MAX ? INT16_MAX : s));
  });
}
template <int N>
[[gnu::always_inline]] inline ArrayLanes<int16_t, N> SubSat(ArrayLanes<int16_t, N> a, ArrayLanes<int16_t, N> b) {
  return EachLane<int16_t, N>([&](int k) {
    const int s = a.lane[k] - b.lane[k];
    return static_cast<int16_t>(s < INT16_MIN ? INT16_MIN : (s > INT16_MAX ? INT16_MAX : s));
  });
}
template <int N>
[[gnu::always_inline]] inline ArrayLanes<int16_t, N> MulLow(ArrayLanes<int16_t, N> a, ArrayLanes<int16_t, N> b) {
  return EachLane<int16_t, N>([&](int k) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(int32_t{a.lane[k]} * b.lane[k])));
  });
}
template <int N>
[[gnu::always_inline]] inline ArrayLanes<int16_t, N> MulHighUnsigned(ArrayLanes<int16_t, N> a,
                                                                     ArrayLanes<int16_t, N> b) {
  return EachLane<int16_t, N>([&](int k) {
    const uint32_t p = uint32_t{static_cast<uint16_t>(a.lane[k])} * static_cast<uint16_t>(b.lane[k]);
    return static_cast<int16_t>(static_cast<uint16_t>(p >> 16));
  });
}

// Shifts by a constant: left, right keeping the sign, right bringing in zeros.
template <int kBits, class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> ShiftLeft(ArrayLanes<T, N> a) {
  using U = std::make_unsigned_t<T>;
  return EachLane<T, N>([&](int k) { return static_cast<T>(static_cast<U>(static_cast<U>(a.lane[k]) << kBits)); });
}
template <int kBits, class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> ShiftRight(ArrayLanes<T, N> a) {
  return EachLane<T, N>([&](int k) { return static_cast<T>(a.lane[k] >> kBits); });
}
template <int kBits, class T, int N>
[[gnu::always_inline]] inline ArrayLanes<T, N> ShiftRightLogical(ArrayLanes<T, N> a) {
  using U = std::make_unsigned_t<T>;
  return EachLane<T, N>([&](int k) { return static_cast<T>(static_cast<U>(a.lane[k]) >> kBits); });
}

// Byte lanes widened (zeros above) to 16-bit lanes, the lower or the upper
// half; and two sets of 16-bit lanes as one of bytes, a's first, each value
// saturated to 0..255.
template <int N>
[[gnu::always_inline]] inline ArrayLanes<int16_t, N / 2> WidenLower(ArrayLanes<uint8_t, N> a) {
  return EachLane<int16_t, N / 2>([&](int k) { return static_cast<int16_t>(a.lane[k]); });
}
template <int N>
[[gnu::always_inline]] inline ArrayLanes<int16_t, N / 2> WidenUpper(ArrayLanes<uint8_t, N> a) {
  return EachLane<int16_t, N / 2>([&](int k) { return static_cast<int16_t>(a.lane[k + N / 2]); });
}
template <int N>
[[gnu::always_inline]] inline ArrayLanes<uint8_t, 2 * N> NarrowBytes(ArrayLanes<int16_t, N> a,
                                                                     ArrayLanes<int16_t, N> b) {
  return EachLane<uint8_t, 2 * N>([&](int k) {
    const int16_t v = k < N ? a.lane[k] : b.lane[k - N];
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  });
}

// Two sets of 32-bit lanes as one of 16-bit lanes, a's first, each value
// saturated to 16 bits.
template <int N>
[[gnu::always_inline]] inline ArrayLanes<int16_t, 2 * N> Narrow(ArrayLanes<int32_t, N> a, ArrayLanes<int32_t, N> b) {
  return EachLane<int16_t, 2 * N>([&](int k) {
    const int32_t v = k < N ? a.lane[k] : b.lane[k - N];
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
  });
}

// Lane types of a vector kBytes wide.
template <int kBytes>
struct Array {
  static constexpr const char* kName = kBytes == 16 ? "array16" : (kBytes == 32 ? "array32" : "array");
  using U8 = ArrayLanes<uint8_t, kBytes>;
  using I16 = ArrayLanes<int16_t, kBytes / 2>;
  using I32 = ArrayLanes<int32_t, kBytes / 4>;
  using F32 = ArrayLanes<float, kBytes / 4>;
  using F64 = ArrayLanes<double, kBytes / 8>;
  static bool Runs() { return true; }
};

// The tame textured edges' operations: lane k of 16-bit lanes; four 16-bit
// values from memory into lanes 0..3 (4..7 zero); lanes 0..3 of two sets
// side by side; 16-bit lanes widened to 32 bits keeping the sign
// (WidenLower: lanes 0..3, WidenUpper: 4..7); the low 32 bits of a product;
// a quotient truncated towards zero, and one of operands in 0..2^24 - 1
// (divisor at least 1), which single precision gives exactly.
template <int kLane, int N>
int16_t LaneOf(ArrayLanes<int16_t, N> a) {
  return a.lane[kLane];
}
template <class I16>
I16 LoadLow4(const int16_t* from) {
  I16 r = I16::Splat(0);
  std::memcpy(r.lane.data(), from, 4 * sizeof(int16_t));
  return r;
}
template <int N>
ArrayLanes<int16_t, N> JoinLow(ArrayLanes<int16_t, N> low, ArrayLanes<int16_t, N> high) {
  for (int k = 0; k < N / 2; ++k) low.lane[N / 2 + k] = high.lane[k];
  return low;
}
template <int N>
ArrayLanes<int32_t, N / 2> WidenLower(ArrayLanes<int16_t, N> a) {
  return EachLane<int32_t, N / 2>([&](int k) { return int32_t{a.lane[k]}; });
}
template <int N>
ArrayLanes<int32_t, N / 2> WidenUpper(ArrayLanes<int16_t, N> a) {
  return EachLane<int32_t, N / 2>([&](int k) { return int32_t{a.lane[N / 2 + k]}; });
}
template <int N>
ArrayLanes<int32_t, N> MulLow(ArrayLanes<int32_t, N> a, ArrayLanes<int32_t, N> b) {
  return EachLane<int32_t, N>(
      [&](int k) { return static_cast<int32_t>(static_cast<uint32_t>(a.lane[k]) * static_cast<uint32_t>(b.lane[k])); });
}
// d non-zero, and not -1 under INT32_MIN.
template <int N>
ArrayLanes<int32_t, N> Quotient(ArrayLanes<int32_t, N> n, ArrayLanes<int32_t, N> d) {
  return EachLane<int32_t, N>([&](int k) { return n.lane[k] / d.lane[k]; });
}
template <int N>
ArrayLanes<int32_t, N> QuotientBelow2To24(ArrayLanes<int32_t, N> n, ArrayLanes<int32_t, N> d) {
  return Quotient(n, d);
}

}  // namespace flyover::lanes
