// The height map, the generator that paints it at start-up, and the crater
// that the fire sequence blows into it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.hpp"

namespace flyover::terrain {

inline constexpr int kMapSize = 128;
inline constexpr int16_t WATER_LEVEL = 80;

// Captured as a 128x128 block: the header stays in front of the map.
struct Terrain {
  std::array<uint8_t, platform::BlockBytes(kMapSize, kMapSize)> HeightMap{};
};

// Every access wraps both coordinates with AND 127: the map is a torus.
constexpr std::size_t MapIndex(int32_t x, int32_t y) {
  return platform::kBlockHeaderBytes + static_cast<std::size_t>((y & 127) * kMapSize + (x & 127));
}
inline uint8_t HeightAt(const Terrain& t, int32_t x, int32_t y) { return t.HeightMap[MapIndex(x, y)]; }
inline uint8_t& HeightAt(Terrain& t, int32_t x, int32_t y) { return t.HeightMap[MapIndex(x, y)]; }

// Paints the terrain into the top-left 128x128 square of the screen.
void GenerateTerrain(platform::Machine& m);

// Lowers the cells inside a circle by three times the depth of a sphere.
void CarveCrater(Terrain& t, int16_t x, int16_t y, int16_t radius);

}  // namespace flyover::terrain
