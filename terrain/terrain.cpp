#include "terrain/terrain.hpp"

#include <cmath>

#include "platform/numbers.hpp"

namespace flyover::terrain {

using platform::FillBox;
using platform::ReadPixel;
using platform::Wrap16;

void GenerateTerrain(platform::Machine& m) {
  // The whole square starts flat at 128, then every level refines blocks of
  // half the size: the mean of the block and its four neighbours on the torus,
  // plus noise that only the three coarsest levels have.
  FillBox(m, 0, 0, 127, 127, 128);
  int16_t size = 128;
  int16_t amplitude = 256;
  do {
    size = static_cast<int16_t>(size / 2);
    amplitude = static_cast<int16_t>(amplitude - 64);
    if (amplitude < 0) amplitude = 0;
    for (int top = 0; top <= kMapSize - size; top += size) {
      for (int left = 0; left <= kMapSize - size; left += size) {
        // The samples are read in place: left and upper neighbours may already
        // hold this level's values, and the generator means them to.
        auto sample = [&](int x, int y) {
          return ReadPixel(m, static_cast<int16_t>(x & 127), static_cast<int16_t>(y & 127));
        };
        const int sum = sample(left - size, top) + sample(left + size, top) + sample(left, top) +
                        sample(left, top - size) + sample(left, top + size);
        const int average = sum / 5;
        // One random number per block, drawn even where the amplitude is 0.
        const double r = platform::RandomUnit(m);
        const double noise = std::floor(r * amplitude * 2 - amplitude);
        // The box keeps the low 8 bits of the value, and -1 becomes the
        // foreground colour 127: wrapped blocks are smoothed like any other.
        const int16_t value = Wrap16(average + static_cast<int32_t>(noise));
        FillBox(m, static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(left + size - 1),
                static_cast<int16_t>(top + size - 1), value);
      }
    }
  } while (size != 1);
}

void CarveCrater(Terrain& t, int16_t x, int16_t y, int16_t radius) {
  const int r2 = radius * radius;
  for (int yy = y - radius; yy <= y + radius; ++yy) {
    for (int xx = x - radius; xx <= x + radius; ++xx) {
      const int q = r2 - (y - yy) * (y - yy) - (x - xx) * (x - xx);
      if (q < 0) continue;
      uint8_t& cell = HeightAt(t, xx, yy);
      // 3 sqrt(q) is an integer or irrational, so the rounding never meets a tie.
      double lowered = std::nearbyint(cell - 3.0 * std::sqrt(static_cast<double>(q)));
      if (lowered < 0) lowered = 0;
      cell = static_cast<uint8_t>(lowered);
    }
  }
}

}  // namespace flyover::terrain
