// The lookup tables built once at start-up: sine and cosine of every angle
// step, the pitch of every mouse row, and the shade of every cell of a quadrant.
#pragma once

#include <array>
#include <cstdint>

namespace flyover::render {

// The half-turn as the single-precision 3.141593 (40490FDCh), not pi.
inline constexpr double kHalfTurn = static_cast<double>(3.141593f);

struct Tables {
  std::array<float, 256> SinTable{};
  std::array<float, 256> CosTable{};  // directly after SinTable
  std::array<int16_t, 200> PitchTable{};
  std::array<int16_t, 32 * 32> ShadeTable{};  // (i, j) at i + 32 j

  int16_t Shade(int i, int j) const { return ShadeTable[static_cast<std::size_t>(i + 32 * j)]; }
};
static_assert(sizeof(std::array<float, 256>) == 1024, "cosine is addressable as sine + 256");

void BuildTables(Tables& t);

}  // namespace flyover::render
