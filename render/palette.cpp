#include "platform/numbers.hpp"
#include "render/stages.hpp"

#include <algorithm>
#include <cmath>

namespace flyover::render {

void SetDacEntry(platform::Machine& m, int16_t index, int16_t r, int16_t g, int16_t b) {
  platform::OutDacIndex(m, static_cast<uint8_t>(index & 0xFF));
  platform::OutDacData(m, static_cast<uint8_t>(r & 0xFF));
  platform::OutDacData(m, static_cast<uint8_t>(g & 0xFF));
  platform::OutDacData(m, static_cast<uint8_t>(b & 0xFF));
}

void SetPaletteRamp(platform::Machine& m, int16_t first, int16_t r1, int16_t g1, int16_t b1, int16_t last, int16_t r2,
                    int16_t g2, int16_t b2) {
  const int count = platform::Wrap16(last - first + 1);
  // The span is one more than the distance, and the step is added before the
  // first entry is written: no entry gets the start colour itself.
  const double step_r = (r2 - r1 + 1) / static_cast<double>(count);
  const double step_g = (g2 - g1 + 1) / static_cast<double>(count);
  const double step_b = (b2 - b1 + 1) / static_cast<double>(count);
  double r = r1, g = g1, b = b1;
  for (int i = first; i <= last; ++i) {
    r = std::clamp(r + step_r, 0.0, 63.0);
    g = std::clamp(g + step_g, 0.0, 63.0);
    b = std::clamp(b + step_b, 0.0, 63.0);
    SetDacEntry(m, static_cast<int16_t>(i), static_cast<int16_t>(std::nearbyint(r)),
                static_cast<int16_t>(std::nearbyint(g)), static_cast<int16_t>(std::nearbyint(b)));
  }
}

void SetPaletteRamps(platform::Machine& m) {
  SetPaletteRamp(m, 0, 0, 0, 0, 63, 15, 47, 15);       // land: black to green
  SetPaletteRamp(m, 64, 15, 47, 15, 127, 63, 63, 63);  // land: green to white
  SetPaletteRamp(m, 128, 0, 0, 0, 191, 0, 31, 63);     // water: black to blue
  SetPaletteRamp(m, 192, 0, 31, 63, 255, 63, 63, 63);  // water: blue to white
}

}  // namespace flyover::render
