#include "terrain/ripples.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace flyover::terrain {

void SetRippleRoles(RippleField& f) { f.current_is_a = false; }

namespace {

// Rows 1..62 of the current grid from the source, cell by cell.
void StepRowsByCell(const RippleGrid& s, RippleGrid& c) {
  for (int row = 1; row <= kRippleSize - 2; ++row) {
    for (int col = 1; col <= kRippleSize - 2; ++col) {
      const auto i = static_cast<std::size_t>(row * kRippleSize + col);
      const int sum = s[i] + s[i - 1] + s[i + 1] + s[i - kRippleSize] + s[i + kRippleSize];
      c[i] = RippleRule(sum, c[i]);
    }
  }
}

#if defined(__SSE2__)
// Sixteen cells at a time in 16-bit lanes, whole 64-byte rows; the border
// columns 0 and 63 are computed and then put back as they were. The division
// by 250 is a multiplication by 67109 / 2^23, exact for every value the rule
// can form (24 N + (N + 125) / 2 is at most 62,537, and adding its product
// with 1573 / 2^16 stays below 65,536).
void StepRowsByVector(const RippleGrid& s, RippleGrid& c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k24 = _mm_set1_epi16(24), k125 = _mm_set1_epi16(125), k1573 = _mm_set1_epi16(1573);
  const __m128i low_byte = _mm_set1_epi16(0xFF);
  const __m128i first = _mm_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i last = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
  auto rule = [&](__m128i sum, __m128i old) {
    const __m128i twice = _mm_add_epi16(sum, sum);
    const __m128i five = _mm_add_epi16(_mm_slli_epi16(old, 2), old);
    const __m128i d = _mm_sub_epi16(twice, five);
    const __m128i n = _mm_max_epi16(d, _mm_sub_epi16(zero, d));  // |2 sum - 5 old|, 0..2550
    const __m128i z = _mm_add_epi16(_mm_mullo_epi16(n, k24), _mm_srli_epi16(_mm_add_epi16(n, k125), 1));
    const __m128i v = _mm_srli_epi16(_mm_add_epi16(z, _mm_mulhi_epu16(z, k1573)), 7);
    return _mm_and_si128(v, low_byte);
  };
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (int row = 1; row <= kRippleSize - 2; ++row) {
    for (int col = 0; col < kRippleSize; col += 16) {
      const std::size_t i = static_cast<std::size_t>(row * kRippleSize + col);
      const uint8_t* at = s.data() + i;
      const __m128i centre = load(at), left = load(at - 1), right = load(at + 1);
      const __m128i up = load(at - kRippleSize), down = load(at + kRippleSize);
      const __m128i old = load(c.data() + i);
      auto sum_of = [&](auto unpack) {
        return _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(unpack(centre, zero), unpack(left, zero)),
                                           _mm_add_epi16(unpack(right, zero), unpack(up, zero))),
                             unpack(down, zero));
      };
      auto lo = [](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); };
      auto hi = [](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); };
      __m128i next = _mm_packus_epi16(rule(sum_of(lo), lo(old, zero)), rule(sum_of(hi), hi(old, zero)));
      const __m128i keep = col == 0 ? first : (col == kRippleSize - 16 ? last : zero);
      next = _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, next));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c.data() + i), next);
    }
  }
}
#endif

}  // namespace

void StepRipples(RippleField& f) {
  f.current_is_a = !f.current_is_a;
#if defined(__SSE2__)
  StepRowsByVector(f.source(), f.current());
#else
  StepRowsByCell(f.source(), f.current());
#endif
}

void StepRipplesByCell(RippleField& f) {
  f.current_is_a = !f.current_is_a;
  StepRowsByCell(f.source(), f.current());
}

void RippleSplash(RippleField& f) { f.current()[kRippleCentre] = 255; }

uint8_t RippleSample(const RippleField& f, int dr, int dc) {
  // The column is not wrapped: dc = 31 reads column 0 of the next row. The
  // last patch row lies past the grid's end and reads as calm water.
  const int index = kRippleCentre + kRippleSize * dr + dc;
  if (index < 0 || index >= kRippleCells) return 0;
  return f.current()[static_cast<std::size_t>(index)];
}

}  // namespace flyover::terrain
