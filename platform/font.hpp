// The 8x8 text glyphs: one byte per row, top row first, bit 7 the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>

namespace flyover::platform {

using GlyphRows = std::array<uint8_t, 8>;

// The glyph of a character; characters outside printable ASCII draw as blanks.
const GlyphRows& Glyph(char c);

}  // namespace flyover::platform
