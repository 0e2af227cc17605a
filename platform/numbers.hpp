// The number conversions every part of the program uses: 16-bit wrap, rounding
// to nearest with ties to even, and the conversions that end the program with
// "Overflow" when a value does not fit.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/fatal.hpp"

namespace flyover::platform {

// The low 16 bits of a wider integer, read as a signed number. This is how
// every 16-bit sum and product of the program wraps, without signed overflow.
constexpr int16_t Wrap16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

// Round to nearest, ties to even (the default rounding mode), as a real.
inline double RoundEven(double value) { return std::nearbyint(value); }

// The nearest integer, ties to even, for |value| < 2^51, without a library
// call: adding 1.5 x 2^52 leaves no bits below the units, and taking it away
// again is exact. Larger magnitudes, infinities and NaN come back as values
// that are just as far out of any 32-bit range (a zero may lose its sign).
constexpr double RoundEvenInRange(double value) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 x 2^52
  return (value + kShift) - kShift;
}

// Real to 16-bit integer: nearest, ties to even; "Overflow" outside -32768..32767.
inline int16_t ToInt16(double value) {
  const double r = RoundEvenInRange(value);
  if (!(r >= -32768.0 && r <= 32767.0)) throw Fatal{FatalKind::Overflow};
  return static_cast<int16_t>(r);
}

// Real to 32-bit integer: nearest, ties to even; "Overflow" outside the 32-bit range.
inline int32_t ToInt32(double value) {
  const double r = RoundEvenInRange(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw Fatal{FatalKind::Overflow};
  return static_cast<int32_t>(r);
}

}  // namespace flyover::platform
