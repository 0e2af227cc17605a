// The landscape as a 3-D model for other programs: a glTF 2.0 binary, a
// Wavefront OBJ or a binary STL, made from the 128x128 height map. Free of
// any library, so that both hosts make the same files.
//
// The model is the wrapping landscape as one tile: 129x129 vertices, the
// last row and column the first ones again, so that tiles laid side by side
// join. A cell is one unit across; a height unit is a sixth of one, as the
// program draws them. Water stands at its level (height 80) over the ground
// beneath it. Each vertex has the colour the map overlay gives its height
// over the nearest ground: palette index 27 + height / 4, in the water ramp
// (128 more) under water.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/machine.hpp"

namespace flyover::host {

enum class MeshFormat : uint8_t {
  kGlb,  // glTF 2.0 binary: positions, normals, colours; y up
  kObj,  // Wavefront OBJ with a colour after each vertex; y up
  kStl,  // binary STL, closed by four sides and a base for printing; z up
};

// The format a file name's ending (.glb, .obj, .stl, in any case) asks for.
std::optional<MeshFormat> MeshFormatOf(std::string_view path);

// Where the ground colour of a height comes from.
constexpr int LandscapeColourIndex(int height) { return (height < 80 ? 128 : 0) + 27 + height / 4; }

// What the file says of where it came from: the program and the clock the
// terrain was made from ("12:00:00.50").
struct LandscapeOrigin {
  std::string_view generator;
  std::string_view terrain_clock;
};

// The file's bytes for the 16,384 heights (row by row) seen through the
// palette.
std::string MeshBytes(MeshFormat format, std::span<const uint8_t> heights, const platform::Palette& palette,
                      const LandscapeOrigin& origin);

}  // namespace flyover::host
