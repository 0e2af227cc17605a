#include <array>
#include <cstdint>

#include "platform/lanes.hpp"
#include "platform/numbers.hpp"
#include "render/stages.hpp"
#include "terrain/terrain.hpp"

namespace flyover::render {

using platform::Wrap16;

namespace {

constexpr int kMapPixels = 128;  // the overlay's side

// One row of the overlay, a lane's worth of pixels at a time, in 16-bit
// lanes, which wrap as the coordinates do. Division truncates toward zero,
// not down: just left of 0 the column is 0 again, so cell 0 shows twice as
// wide along that line; a shift does it once 127 is added to negative lanes.
template <class L>
void OverlayRow(uint8_t* row, const terrain::Terrain& map, int16_t u, int16_t v, int16_t k1, int16_t k2) {
  using I16 = typename L::I16;
  constexpr int n = I16::kLanes;
  static constexpr std::array<int16_t, 16> kStep = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  static_assert(n <= 16 && kMapPixels % n == 0);
  const I16 steps = I16::Load(kStep.data());
  I16 us = I16::Splat(u) + MulLow(steps, I16::Splat(k1));
  I16 vs = I16::Splat(v) - MulLow(steps, I16::Splat(k2));
  const I16 u_step = I16::Splat(Wrap16(n * k1)), v_step = I16::Splat(Wrap16(n * k2));
  const I16 low7 = Kept(I16::Splat(127)), bit7 = Kept(I16::Splat(128));  // made once, not at every use
  const auto cell = [&](I16 c) __attribute__((always_inline)) {
    const I16 toward_zero = ShiftRightLogical<9>(ShiftRight<15>(c));  // 127 where negative
    return ShiftRight<7>(c + toward_zero) & low7;
  };
  const uint8_t* heights = &map.HeightMap[terrain::MapIndex(0, 0)];
  std::array<int16_t, n> at, h;
  for (int j = 0; j < kMapPixels; j += n) {
    Store(ShiftLeft<7>(cell(vs)) | cell(us), at.data());
    for (std::size_t k = 0; k < n; ++k) h[k] = heights[at[k]];
    const I16 m = I16::LoadBytes(row + j);
    // Bit 7 survives, so land stays land and water stays water, darkened.
    StoreBytes((m & bit7) + ShiftRightLogical<2>(m & low7) + ShiftRightLogical<2>(I16::Load(h.data())), row + j);
    us = us + u_step;
    vs = vs - v_step;
  }
}

template <class L>
void DrawOverlay(Frame& f, const Projection& pr, const terrain::Terrain& map, int16_t cell_x, int16_t cell_y) {
  // Map coordinates carry 7 fraction bits and step in 16-bit integers; the
  // camera's cell lands on pixel (64, 64) and its heading points up.
  const int16_t k1 = platform::ToInt16(static_cast<double>(pr.CosYaw) * 128);
  const int16_t k2 = platform::ToInt16(static_cast<double>(pr.SinYaw) * 128);
  int16_t ur = Wrap16(64 * (2 * cell_x - k1 - k2));
  int16_t vr = Wrap16(64 * (2 * cell_y - k1 + k2));
  uint8_t* pixels = f.pixels();
  for (int i = 0; i < kMapPixels; ++i) {
    OverlayRow<L>(pixels + i * platform::kScreenWidth, map, ur, vr, k1, k2);
    ur = Wrap16(ur + k2);
    vr = Wrap16(vr + k1);
  }
  pixels[64 * platform::kScreenWidth + 64] = 255;  // the camera
}

}  // namespace

void DrawMapOverlay(Frame& f, const Projection& pr, const terrain::Terrain& map, int16_t cell_x, int16_t cell_y) {
  DrawOverlay<lanes::Native>(f, pr, map, cell_x, cell_y);
}

const lanes::Ways<DrawMapOverlayRun>& DrawMapOverlayWays() {
  static const lanes::Ways<DrawMapOverlayRun> ways(lanes::IntegerSets{}, []<class L>() { return &DrawOverlay<L>; });
  return ways;
}

}  // namespace flyover::render
