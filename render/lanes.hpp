// Small pieces of the renderer's 128-bit vector paths, shared by them.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <array>
#include <cstdint>

namespace flyover::render {

// Lane by lane, `yes` where `mask` is set, else `no`.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The least and the greatest of four, lane by lane (16-bit): a cell's four
// corners, eight cells at a time.
inline __m128i Least4(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_min_epi16(_mm_min_epi16(a, b), _mm_min_epi16(c, d));
}
inline __m128i Most4(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_max_epi16(_mm_max_epi16(a, b), _mm_max_epi16(c, d));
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
