// GIFs read back with giflib, each picture laid over the one before as a
// viewer lays it, to check the pictures written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flyover::testing {

// The pictures of a GIF as full screens of palette indices, and their delays.
struct Gif {
  std::vector<std::string> pictures;
  std::vector<int> delays;
  std::vector<uint8_t> colours;  // the global colour map, red, green, blue
};

// Expects the file to be a 320x200 GIF that giflib reads whole.
Gif ReadGif(const std::string& path);

}  // namespace flyover::testing
