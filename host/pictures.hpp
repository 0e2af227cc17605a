// Pictures of the screen for people: a PNG of one screen, an animated GIF of
// a run. Both see the screen through the 6-bit palette.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/machine.hpp"

namespace flyover::host {

class OutputFile;

// 6-bit DAC value to 8 bits: 0 -> 0, 63 -> 255.
constexpr uint8_t Expand6(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Writes the 320x200 screen as an 8-bit indexed PNG with the palette expanded
// to 8 bits. The file appears complete or not at all (written to a temporary
// file beside it, then renamed). On failure returns false and says why.
bool WritePng(const std::string& path, const platform::Surface& screen, const platform::Palette& palette,
              std::string& error);
// The same picture into an open output file, which the caller puts in place.
bool WritePng(OutputFile& file, const platform::Surface& screen, const platform::Palette& palette, std::string& error);

// The 128x128 height map as an 8-bit greyscale PNG, its bytes row by row as
// the grey values, with text chunks naming the program (Software) and the
// clock the terrain was made from ("Terrain clock", as HH:MM:SS.CC).
bool WriteHeightMapPng(OutputFile& file, std::span<const uint8_t> heights, std::string_view software,
                       std::string_view terrain_clock, std::string& error);

// An animated GIF written picture by picture: the global colour map is the
// palette of the first picture, each picture shows the screen's indices as
// they stand for delay_cs hundredths of a second. The first picture is the
// whole screen; each later one is the rectangle that changed since the one
// before, laid over it, with the unchanged pixels in it free to be written
// as a transparent index (one no changed pixel has; without one, every pixel
// is written as it is), or the whole screen written as it is when that takes
// fewer bytes. Complete or absent: the pictures go to a temporary
// file that finish() renames into place.
class GifWriter {
 public:
  GifWriter() = default;
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  ~GifWriter();  // an unfinished file of its own is removed

  bool open(const std::string& path, std::string& error);
  // Writes into an open output file instead; finish() ends the GIF in it and
  // leaves putting it in place to the caller.
  bool open(OutputFile& file, std::string& error);
  bool add(const platform::Surface& screen, const platform::Palette& palette, int delay_cs, std::string& error);
  bool finish(std::string& error);

 private:
  struct State;
  void drop();  // closes an unfinished GIF; a file of its own is removed
  State* state_ = nullptr;
};

}  // namespace flyover::host
