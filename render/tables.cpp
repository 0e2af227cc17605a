/*
 * Fills the tables in three independent passes, computing in double precision and narrowing only
 * the stored values.
 */
#include "render/tables.hpp"

#include <cmath>

#include "platform/numbers.hpp"

namespace flyover::render {

void BuildTables(Tables& t) {
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      const int s = i * i + j * j;
      int16_t value = platform::ToInt16(111.0 - std::sqrt(static_cast<double>(s)) * 111.0 / 31.0);
      // Distances beyond 31 come out negative: (31, 31), at about 43.8, gives about -46 and is
      // stored as 0.
      if (value < 0) value = 0;
      t.ShadeTable[static_cast<std::size_t>(i + 32 * j)] = value;
    }
  }
  for (int a = 0; a < 256; ++a) {
    const double x = a * kHalfTurn / 128.0;
    t.SinTable[static_cast<std::size_t>(a)] = static_cast<float>(std::sin(x));
    t.CosTable[static_cast<std::size_t>(a)] = static_cast<float>(std::cos(x));
  }
  for (int i = -100; i <= 99; ++i) {
    const int32_t angle = platform::ToInt32(std::atan(i / 48.0) * -128.0 / kHalfTurn);
    // Entry 99 (i = 0) is angle 0; earlier entries come from negative angles, which the mask wraps
    // into 0..255, -1 becoming 255.
    t.PitchTable[static_cast<std::size_t>(99 - i)] = static_cast<int16_t>(angle & 255);
  }
}

}  // namespace flyover::render
