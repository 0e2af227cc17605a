#include "platform/numbers.hpp"
#include "render/render.hpp"
#include "terrain/terrain.hpp"

namespace flyover::render {

using platform::Wrap16;

void DrawMapOverlay(Frame& f, const Projection& pr, const terrain::Terrain& map, int16_t cell_x, int16_t cell_y) {
  // Map coordinates carry 7 fraction bits and step in 16-bit integers; the
  // camera's cell lands on pixel (64, 64) and its heading points up.
  const int16_t k1 = platform::ToInt16(static_cast<double>(pr.CosYaw) * 128);
  const int16_t k2 = platform::ToInt16(static_cast<double>(pr.SinYaw) * 128);
  int16_t ur = Wrap16(64 * (2 * cell_x - k1 - k2));
  int16_t vr = Wrap16(64 * (2 * cell_y - k1 + k2));
  uint8_t* pixels = f.pixels();
  for (int i = 0; i < 128; ++i) {
    int16_t u = ur, v = vr;
    uint8_t* row = pixels + i * platform::kScreenWidth;
    for (int j = 0; j < 128; ++j) {
      // Division truncates toward zero, not down: just left of 0 the column
      // is 0 again, so cell 0 shows twice as wide along that line.
      const int x = (u / 128) & 127;
      const int y = (v / 128) & 127;
      const int h = terrain::HeightAt(map, x, y);
      const int m = row[j];
      // Bit 7 survives, so land stays land and water stays water, darkened.
      row[j] = static_cast<uint8_t>((m & 128) + (m & 127) / 4 + h / 4);
      u = Wrap16(u + k1);
      v = Wrap16(v - k2);
    }
    ur = Wrap16(ur + k2);
    vr = Wrap16(vr + k1);
  }
  pixels[64 * platform::kScreenWidth + 64] = 255;  // the camera
}

}  // namespace flyover::render
