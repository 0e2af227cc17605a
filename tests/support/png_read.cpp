/*
 * Decodes PNG files with libpng's simplified interface and counts the colour samples that differ
 * from a screen drawn through its palette.
 */
#include "support/png_read.hpp"

#include <png.h>

#include "host/pictures.hpp"

namespace flyover::testing {

RgbPicture ReadPng(const std::string& path) {
  RgbPicture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return picture;
  // Filled in only after both reading steps succeed, so a failed read leaves the size 0 by 0,
  // which PngSamplesOtherThan turns into -1.
  picture.width = image.width;
  picture.height = image.height;
  picture.rgb = std::move(rgb);
  return picture;
}

long PngSamplesOtherThan(const std::string& path, const std::string& screen, const std::string& palette) {
  constexpr std::size_t kPixels = 320 * 200;
  const RgbPicture picture = ReadPng(path);
  if (picture.width != 320 || picture.height != 200 || screen.size() != kPixels || palette.size() != 768) return -1;
  long wrong = 0;
  for (std::size_t i = 0; i < kPixels; ++i) {
    // char may be signed; without the cast, indices from 128 up could turn negative. Index 5 uses
    // palette bytes 15 to 17.
    const auto index = static_cast<uint8_t>(screen[i]);
    for (std::size_t c = 0; c < 3; ++c)
      if (picture.rgb[3 * i + c] != host::Expand6(static_cast<uint8_t>(palette[3 * index + c]))) ++wrong;
  }
  return wrong;
}

}  // namespace flyover::testing
