// Small pieces of the renderer's 128-bit vector paths, shared by them.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace flyover::render {

// Lane by lane, `yes` where `mask` is set, else `no`.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

}  // namespace flyover::render
#endif
