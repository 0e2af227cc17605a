/*
 * Checks the glyph table by its pixels: which characters have ink, which stay blank, the free
 * margins, that shapes differ, and that a few known shapes stand at their own codes.
 */
#include "platform/font.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace flyover::platform {
namespace {

// The space comes first, at index 0, so substr(1) on this string starts at '!'.
std::string Printable() {
  std::string all;
  for (int c = 32; c <= 126; ++c) all.push_back(static_cast<char>(c));
  return all;
}

bool HasInk(const GlyphRows& g) {
  for (uint8_t row : g) {
    if (row != 0) return true;
  }
  return false;
}

TEST(Font, EveryPrintableCharacterButTheSpaceHasInk) {
  EXPECT_FALSE(HasInk(Glyph(' ')));
  for (char c : Printable().substr(1)) EXPECT_TRUE(HasInk(Glyph(c))) << "'" << c << "'";
}

TEST(Font, CharactersOutsidePrintableAsciiDrawAsBlanks) {
  // 0x1f and 0x7f are the codes right next to the range 32 to 126, so an off-by-one bound shows up
  // here.
  for (char c : {'\0', '\t', '\n', '\x1f', '\x7f', static_cast<char>(0x80), static_cast<char>(0xff)}) {
    // Going through unsigned char prints 0x80 as 128 even where char is signed.
    EXPECT_FALSE(HasInk(Glyph(c))) << "code " << static_cast<int>(static_cast<unsigned char>(c));
  }
}

TEST(Font, NeighbouringCellsNeverTouch) {
  // The right column stays blank; the bottom row too, apart from the tails.
  constexpr std::string_view kTails = "gjpqy,_";
  for (char c : Printable()) {
    const GlyphRows& g = Glyph(c);
    // Bit 0 is the rightmost pixel of a row.
    for (int row = 0; row < 8; ++row) EXPECT_EQ(g[row] & 0x01, 0) << "'" << c << "' row " << row;
    if (kTails.find(c) == std::string_view::npos) {
      EXPECT_EQ(g[7], 0) << "'" << c << "'";
    }
  }
}

TEST(Font, NoTwoCharactersLookAlike) {
  const std::string all = Printable();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Starting at i + 1 compares each pair once and never a glyph with itself.
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      EXPECT_NE(Glyph(all[i]), Glyph(all[j])) << "'" << all[i] << "' and '" << all[j] << "'";
    }
  }
}

TEST(Font, GlyphsStandAtTheirOwnCodes) {
  // A drawing out of step with the codes would put these shapes elsewhere.
  const GlyphRows& minus = Glyph('-');
  int inked_rows = 0;
  for (int row = 0; row < 8; ++row) inked_rows += minus[row] != 0 ? 1 : 0;
  EXPECT_EQ(inked_rows, 1);
  EXPECT_NE(minus[3], 0) << "the minus bar crosses the middle";

  const GlyphRows& underscore = Glyph('_');
  for (int row = 0; row < 7; ++row) EXPECT_EQ(underscore[row], 0);
  EXPECT_NE(underscore[7], 0);

  const GlyphRows& point = Glyph('.');
  // Only the upper half is checked; the ink test covers a wholly empty point.
  for (int row = 0; row < 4; ++row) EXPECT_EQ(point[row], 0) << "the point sits low";
}

}  // namespace
}  // namespace flyover::platform
