// The LZW coding of a GIF picture's 8-bit palette indices: codes of 9 to 12
// bits packed from the lowest bit up, a clear code first and whenever the
// code table is full, in data sub-blocks of at most 255 bytes.
//
// A pixel that is unchanged since the previous picture may be written either
// as its own index or as the transparent one: both show the same. The coder
// takes, pixel by pixel, whichever of the two continues the string it is
// matching, trying first the one that continues the previous pixel's run (its
// own index after a pixel of that index, otherwise the transparent one), so
// that runs of unchanged pixels and runs of one colour both stay long.
//
// Runs are where the time goes: a string that starts a run of one index is
// one of that index's run codes (1, 2, 3... pixels long), kept in a table by
// index and length, so a run is taken a code at a time instead of a pixel at
// a time. Every other string is found by hashing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine.hpp"

namespace flyover::host {

// A rectangle of pixels to code, row by row, out of a screen `stride` wide;
// at most a screen's worth of pixels.
struct LzwPicture {
  const uint8_t* pixels = nullptr;  // the rectangle's top-left pixel
  const uint8_t* shown = nullptr;   // the same pixel of the picture before, or null
  int stride = 0;
  int width = 0;
  int height = 0;
};

// The most bytes LzwCoder::code writes for a picture of `pixels` pixels: a
// code of at most 12 bits per pixel, the clear codes, the end code, a length
// byte per sub-block, the code size byte and the terminator.
constexpr std::size_t LzwMostBytes(std::size_t pixels) {
  const std::size_t codes = pixels + pixels / 3837 + 3;  // 3,837 new codes fill the table
  const std::size_t data = (codes * 12 + 7) / 8;
  return data + data / 255 + 1 + 2;
}

class LzwCoder {
 public:
  // Takes in the rectangle and returns an index that no changed pixel has
  // (a pixel that differs from `shown`), the lowest, to stand for the
  // unchanged ones; -1 when there is no `shown` or the changed pixels use all
  // 256 indices.
  int read(const LzwPicture& picture);

  // Writes the image data of the rectangle read (minimum code size 8,
  // sub-blocks, terminator) to `out`, which holds LzwMostBytes(width *
  // height) bytes, and returns the number of bytes written. With
  // `transparent` the index read() gave, unchanged pixels may be written as
  // it; with -1 every pixel is written as its own index.
  std::size_t code(int transparent, uint8_t* out);

 private:
  static constexpr int kCodes = 4096;  // 12-bit codes

  // Codes of strings other than runs: (prefix code << 8 | index) << 12 |
  // code, open addressing.
  static constexpr int kSlotBits = 13;
  std::array<uint32_t, std::size_t{1} << kSlotBits> table_{};
  // runs_[n][i]: the code of n pixels of index i, for n up to known_[i].
  std::array<std::array<uint16_t, 256>, kCodes> runs_;  // filled as runs are met, never read before
  std::array<uint16_t, 256> known_{};
  // The rectangle as one stream of indices, whether each pixel is unchanged
  // (0xFF) or not (0), and the indices with the unchanged pixels made
  // transparent.
  std::array<uint8_t, platform::kScreenPixels> indices_;
  std::array<uint8_t, platform::kScreenPixels> kept_;
  std::array<uint8_t, platform::kScreenPixels> as_transparent_;
  std::size_t pixels_ = 0;
};

}  // namespace flyover::host
