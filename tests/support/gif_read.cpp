/*
 * Turns a GIF's pictures, which may each cover part of the screen, into full screens of palette
 * indices. One canvas is carried through all the pictures, and a copy of it is kept after each.
 * What does not fit is reported through gtest expectations, which do not end the function.
 */
#include "support/gif_read.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

namespace flyover::testing {
namespace {

constexpr std::size_t kScreenBytes = 64000;

}  // namespace

Gif ReadGif(const std::string& path) {
  Gif result;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  if (!gif) return result;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  EXPECT_EQ(gif->SWidth, 320);
  EXPECT_EQ(gif->SHeight, 200);
  if (gif->SColorMap)
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      result.colours.insert(result.colours.end(), {c.Red, c.Green, c.Blue});
    }
  // Made once, outside the loop, so a pixel that a picture skips keeps the index an earlier one
  // left there, or 0.
  std::string canvas(kScreenBytes, '\0');
  for (int k = 0; k < gif->ImageCount; ++k) {
    const SavedImage& image = gif->SavedImages[k];
    const GifImageDesc& d = image.ImageDesc;
    GraphicsControlBlock control{};
    // No byte index equals this value, so a picture without a graphics control block has all its
    // pixels drawn.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, k, &control);
    EXPECT_FALSE(d.Interlace) << "picture " << k;
    // A picture may cover part of the screen and leave pixels as they were.
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const GifByteType index = image.RasterBits[y * d.Width + x];
        if (index != control.TransparentColor)
          canvas[static_cast<std::size_t>((d.Top + y) * 320 + d.Left + x)] = static_cast<char>(index);
      }
    result.pictures.push_back(canvas);
    result.delays.push_back(control.DelayTime);
  }
  DGifCloseFile(gif, &error);
  return result;
}

}  // namespace flyover::testing
