#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/numbers.hpp"
#include "render/render.hpp"
#include "terrain/terrain.hpp"

namespace flyover::render {

using platform::Wrap16;

namespace {

constexpr int kMapPixels = 128;  // the overlay's side

// Bit 7 survives, so land stays land and water stays water, darkened.
constexpr uint8_t Blend(int m, int h) { return static_cast<uint8_t>((m & 128) + (m & 127) / 4 + h / 4); }

// One row of the overlay, pixel by pixel. Division truncates toward zero, not
// down: just left of 0 the column is 0 again, so cell 0 shows twice as wide
// along that line.
void OverlayRowByPixel(uint8_t* row, const terrain::Terrain& map, int16_t u, int16_t v, int16_t k1, int16_t k2) {
  for (int j = 0; j < kMapPixels; ++j) {
    const int x = (u / 128) & 127;
    const int y = (v / 128) & 127;
    row[j] = Blend(row[j], terrain::HeightAt(map, x, y));
    u = Wrap16(u + k1);
    v = Wrap16(v - k2);
  }
}

#if defined(__SSE2__)
// Eight pixels at a time in 16-bit lanes, which wrap as the coordinates do;
// the division towards zero adds 127 to negative lanes before the shift.
void OverlayRowByVector(uint8_t* row, const terrain::Terrain& map, int16_t u, int16_t v, int16_t k1, int16_t k2) {
  const __m128i steps = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  __m128i us = _mm_add_epi16(_mm_set1_epi16(u), _mm_mullo_epi16(steps, _mm_set1_epi16(k1)));
  __m128i vs = _mm_sub_epi16(_mm_set1_epi16(v), _mm_mullo_epi16(steps, _mm_set1_epi16(k2)));
  const __m128i u_step = _mm_set1_epi16(Wrap16(8 * k1)), v_step = _mm_set1_epi16(Wrap16(8 * k2));
  const __m128i low7 = _mm_set1_epi16(127), bit7 = _mm_set1_epi16(128), zero = _mm_setzero_si128();
  auto cell = [&](__m128i c) {
    const __m128i toward_zero = _mm_srli_epi16(_mm_srai_epi16(c, 15), 9);  // 127 where negative
    return _mm_and_si128(_mm_srai_epi16(_mm_add_epi16(c, toward_zero), 7), low7);
  };
  const uint8_t* heights = &map.HeightMap[terrain::MapIndex(0, 0)];
  alignas(16) std::array<uint16_t, 8> at{}, h{};
  for (int j = 0; j < kMapPixels; j += 8) {
    const __m128i index = _mm_or_si128(_mm_slli_epi16(cell(vs), 7), cell(us));
    _mm_store_si128(reinterpret_cast<__m128i*>(at.data()), index);
    for (std::size_t k = 0; k < 8; ++k) h[k] = heights[at[k]];
    const __m128i m = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + j)), zero);
    const __m128i blend =
        _mm_add_epi16(_mm_add_epi16(_mm_and_si128(m, bit7), _mm_srli_epi16(_mm_and_si128(m, low7), 2)),
                      _mm_srli_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(h.data())), 2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row + j), _mm_packus_epi16(blend, blend));
    us = _mm_add_epi16(us, u_step);
    vs = _mm_sub_epi16(vs, v_step);
  }
}
#endif

using OverlayRow = void (*)(uint8_t*, const terrain::Terrain&, int16_t, int16_t, int16_t, int16_t);

void DrawOverlay(Frame& f, const Projection& pr, const terrain::Terrain& map, int16_t cell_x, int16_t cell_y,
                 OverlayRow draw_row) {
  // Map coordinates carry 7 fraction bits and step in 16-bit integers; the
  // camera's cell lands on pixel (64, 64) and its heading points up.
  const int16_t k1 = platform::ToInt16(static_cast<double>(pr.CosYaw) * 128);
  const int16_t k2 = platform::ToInt16(static_cast<double>(pr.SinYaw) * 128);
  int16_t ur = Wrap16(64 * (2 * cell_x - k1 - k2));
  int16_t vr = Wrap16(64 * (2 * cell_y - k1 + k2));
  uint8_t* pixels = f.pixels();
  for (int i = 0; i < kMapPixels; ++i) {
    draw_row(pixels + i * platform::kScreenWidth, map, ur, vr, k1, k2);
    ur = Wrap16(ur + k2);
    vr = Wrap16(vr + k1);
  }
  pixels[64 * platform::kScreenWidth + 64] = 255;  // the camera
}

}  // namespace

void DrawMapOverlay(Frame& f, const Projection& pr, const terrain::Terrain& map, int16_t cell_x, int16_t cell_y) {
#if defined(__SSE2__)
  DrawOverlay(f, pr, map, cell_x, cell_y, OverlayRowByVector);
#else
  DrawOverlay(f, pr, map, cell_x, cell_y, OverlayRowByPixel);
#endif
}

void DrawMapOverlayByPixel(Frame& f, const Projection& pr, const terrain::Terrain& map, int16_t cell_x,
                           int16_t cell_y) {
  DrawOverlay(f, pr, map, cell_x, cell_y, OverlayRowByPixel);
}

}  // namespace flyover::render
