// PNG files read back as 8-bit red, green, blue samples, to check pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flyover::testing {

struct RgbPicture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;  // empty when the file cannot be read as a PNG
};

RgbPicture ReadPng(const std::string& path);

// The samples of a 320x200 PNG that are not the screen's indices through the
// 768-byte 6-bit palette; -1 when the PNG cannot be read or is another size.
long PngSamplesOtherThan(const std::string& path, const std::string& screen, const std::string& palette);

}  // namespace flyover::testing
