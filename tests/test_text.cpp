// Text on the 40x25 grid: where items land, when a row ends early, how the
// window scrolls, what the glyphs put on the screen, the transcript of what was
// printed, and the number format.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/font.hpp"
#include "platform/machine.hpp"
#include "support/test_host.hpp"

namespace flyover::platform {
namespace {

// The character whose glyph, drawn in colour fg on colour 0, is exactly what
// the cell at (row, column) holds; '?' when none is.
char CellChar(const Machine& m, int row, int column, uint8_t fg) {
  // Codes are tried in ascending order and the first match is returned, so a cell holding only
  // colour 0 reads as a space. The match needs fg exactly: text drawn in another colour gives '?',
  // which is also what a real question mark gives.
  for (int c = 32; c <= 126; ++c) {
    const GlyphRows& g = Glyph(static_cast<char>(c));
    bool same = true;
    for (int y = 0; y < 8 && same; ++y)
      for (int x = 0; x < 8 && same; ++x) {
        // Bit 0x80 is the leftmost pixel of a glyph row, and each step of x moves one bit to the
        // right.
        const uint8_t want = (g[static_cast<std::size_t>(y)] & (0x80 >> x)) ? fg : 0;
        // Row and column count from 1, pixels from 0. Row 2, column 3 starts at 8 * 320 + 16 =
        // 2576.
        const std::size_t at = static_cast<std::size_t>((8 * (row - 1) + y) * kScreenWidth + 8 * (column - 1) + x);
        same = m.Screen.pixels[at] == want;
      }
    if (same) return static_cast<char>(c);
  }
  return '?';
}

std::string RowText(const Machine& m, int row, int first, int count, uint8_t fg = 127) {
  std::string text;
  for (int c = first; c < first + count; ++c) text.push_back(CellChar(m, row, c, fg));
  return text;
}

class Text : public ::testing::Test {
 protected:
  // Runs before the constructor of a derived fixture, so TextWindow can paint over a screen
  // already in graphics mode. Colour 127 is the default fg of RowText; a test that changes the
  // foreground must pass the new colour there.
  Text() {
    SetGraphicsMode(m);
    SetForeground(m, 127);
  }
  void ExpectCursor(int row, int column) {
    EXPECT_EQ(m.cursor.row, row);
    EXPECT_EQ(m.cursor.column, column);
  }
  // Must stay declared before m: members are built in declaration order, and m is constructed from
  // host.
  testing::TestHost host;
  Machine m{host};
};

// ---- cursor and wrap ----

TEST_F(Text, TextMovesTheCursorRightAndLocateRowKeepsTheColumn) {
  PrintText(m, "AB");
  ExpectCursor(1, 3);
  LocateRow(m, 5);
  ExpectCursor(5, 3);
  PrintText(m, "C");
  EXPECT_EQ(RowText(m, 1, 1, 2), "AB");
  EXPECT_EQ(RowText(m, 5, 3, 1), "C");
  ExpectCursor(5, 4);
}

TEST_F(Text, AnItemThatExactlyFillsTheRestOfTheRowStaysOnIt) {
  // Leaves the cursor in column 30, so 40 - 29 = 11 columns remain.
  PrintText(m, std::string(29, 'x'));
  PrintText(m, "ABCDEFGHIJK");  // columns 30..40
  EXPECT_EQ(RowText(m, 1, 30, 11), "ABCDEFGHIJK");
  // Column 41 is one past the grid. A full row does not end by itself; the line end waits until
  // the next item finds no room.
  ExpectCursor(1, 41);
  PrintText(m, "Z");  // nothing fits any more
  EXPECT_EQ(RowText(m, 2, 1, 1), "Z");
  ExpectCursor(2, 2);
}

TEST_F(Text, AnItemThatDoesNotFitStartsOnTheNextRow) {
  PrintText(m, std::string(29, 'x'));
  PrintText(m, "ABCDEFGHIJKL");  // one more than columns 30..40 hold
  // Blanks here show that the fit is decided for the whole item before its first glyph is drawn,
  // rather than character by character.
  EXPECT_EQ(RowText(m, 1, 30, 11), std::string(11, ' ')) << "nothing of it is left on the first row";
  EXPECT_EQ(RowText(m, 2, 1, 12), "ABCDEFGHIJKL");
  ExpectCursor(2, 13);
}

TEST_F(Text, ANumberIsOneItemWithItsBlanks) {
  // The number takes four columns with its blanks. The cursor then stands at (2, 1), not (1, 41),
  // because PrintInteger ends the line after the number.
  PrintText(m, std::string(36, 'x'));  // columns 37..40 are left: " 35 " fits
  PrintInteger(m, 35);
  EXPECT_EQ(RowText(m, 1, 37, 4), " 35 ");
  ExpectCursor(2, 1);

  // This goes on row 2, where the first number left the cursor. The second number moves down to
  // row 3 and its own line end leads to row 4.
  PrintText(m, std::string(37, 'y'));  // columns 38..40 are left: it does not
  PrintInteger(m, 35);
  EXPECT_EQ(RowText(m, 3, 1, 4), " 35 ");
  ExpectCursor(4, 1);
}

TEST_F(Text, AnItemTooLongForAWholeRowStartsWhereTheCursorIsInColumnOne) {
  LocateRow(m, 3);
  // Forty-five characters fit on no row, so moving down from column 1 would gain nothing and only
  // leave an empty row.
  PrintText(m, std::string(45, 'w'));
  EXPECT_EQ(RowText(m, 3, 1, 40), std::string(40, 'w'));
  EXPECT_EQ(m.transcript.view().substr(0, 40), std::string(40, 'w')) << "no line end before it";
}

TEST_F(Text, AverageFpsAndTheNumberShareOneRowWithTheNumbersBlankBetween) {
  LocateRow(m, 2);
  PrintText(m, "Average FPS:");
  PrintReal(m, 100.0 / 3.0);
  // The label has 12 characters and the number 19: a sign blank, 17 for digits and point, and a
  // trailing blank. That makes 31, with the sign blank as the only gap.
  EXPECT_EQ(RowText(m, 2, 1, 31), "Average FPS: 33.33333333333334 ");
  ExpectCursor(3, 1);
}

// ---- scrolling ----

class TextWindow : public Text {
 protected:
  // Text row r painted in colour r.
  TextWindow() {
    // Each row gets its own nonzero colour, so a row that moved, stayed or was cleared can be told
    // apart by its bytes.
    for (int r = 1; r <= kTextRows; ++r) {
      const auto top = static_cast<int16_t>(8 * (r - 1));
      FillBox(m, 0, top, 319, static_cast<int16_t>(top + 7), static_cast<int16_t>(r));
    }
  }
  // The 2560 bytes of text row r.
  std::string_view RowBytes(const Surface& s, int r) const {
    // The view points into the pixels of s and copies nothing, so s must outlive it.
    constexpr std::size_t kRowBytes = 8 * kScreenWidth;
    return {reinterpret_cast<const char*>(s.pixels.data()) + static_cast<std::size_t>(r - 1) * kRowBytes, kRowBytes};
  }
};

TEST_F(TextWindow, ALineEndAboveRow24MovesDownWithoutScrolling) {
  LocateRow(m, 23);
  PrintText(m, "AB");
  const Surface before = m.Screen;
  LineEnd(m);
  ExpectCursor(24, 1);
  EXPECT_TRUE(m.Screen.pixels == before.pixels);
}

TEST_F(TextWindow, ALineEndFromRow24ScrollsRows1To24AndClearsTheFreedRow) {
  LocateRow(m, 25);
  PrintText(m, "Q");  // row 25 lies outside the window
  LocateRow(m, 24);
  PrintText(m, "AB 7");  // from column 2: the row keeps its column
  const Surface before = m.Screen;
  LineEnd(m);
  ExpectCursor(24, 1);
  // Row r must now hold what row r + 1 held. The old row 1 is lost, and the loop stops at 23
  // because row 24 takes nothing from row 25.
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(RowBytes(m.Screen, r), RowBytes(before, r + 1)) << "text row " << r;
  // The freed row becomes colour 0, not the colour 24 it was painted with.
  EXPECT_EQ(RowBytes(m.Screen, 24), std::string(8 * kScreenWidth, '\0'));
  EXPECT_EQ(RowBytes(m.Screen, 25), RowBytes(before, 25)) << "row 25 is not scrolled";
  EXPECT_EQ(RowText(m, 23, 2, 4), "AB 7");
  EXPECT_EQ(RowText(m, 25, 1, 1), "Q");
}

TEST_F(TextWindow, ANumberPrintedOnRow24EndsUpOnRow23) {
  LocateRow(m, 24);
  // The line end that PrintInteger adds does the scrolling, so the number is already one row
  // higher when the call returns.
  PrintInteger(m, -7);
  EXPECT_EQ(RowText(m, 23, 1, 3), "-7 ");
  EXPECT_EQ(RowBytes(m.Screen, 24), std::string(8 * kScreenWidth, '\0'));
  ExpectCursor(24, 1);
}

// ---- glyphs ----

TEST_F(Text, GlyphPixelsTakeTheForegroundAndTheRestOfTheCellIsZero) {
  // A background of 200 separates pixels the glyph cells set to 0 from pixels never written.
  FillBox(m, 0, 0, 319, 199, 200);
  LocateRow(m, 3);
  PrintText(m, "Hg~");
  // The new colour applies to later glyphs only: columns 1 to 3 must keep 127 while column 4 gets
  // 40.
  SetForeground(m, 40);
  PrintText(m, "A");
  // Mismatches are counted over the whole screen, so one bad glyph gives one failure instead of a
  // flood, and stray writes outside the four cells count too.
  int wrong = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      int want = 200;
      const int column = x / 8 + 1;
      if (y / 8 + 1 == 3 && column <= 4) {
        const char c = "Hg~A"[column - 1];
        const uint8_t bits = Glyph(c)[static_cast<std::size_t>(y % 8)];
        want = (bits & (0x80 >> (x % 8))) ? (column == 4 ? 40 : 127) : 0;
      }
      if (m.Screen.pixels[static_cast<std::size_t>(y * kScreenWidth + x)] != want) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

// ---- transcript ----

TEST_F(Text, TheTranscriptHoldsWhatWasPrintedWithLineEnds) {
  PrintText(m, "Average FPS:");
  PrintReal(m, 100.0 / 3.0);
  EXPECT_EQ(m.transcript.view(), "Average FPS: 33.33333333333334 \n");
}

TEST_F(Text, TheTranscriptShowsTheLineEndOfAnItemThatDidNotFit) {
  PrintText(m, std::string(36, 'x'));
  PrintInteger(m, 12345);
  // Four columns are left and the number needs seven, so a line end that no caller asked for comes
  // before it and must be recorded as well.
  EXPECT_EQ(m.transcript.view(), std::string(36, 'x') + "\n 12345 \n");
}

// ---- number format ----

std::string Printed(Machine& m, double value) {
  // Rewinds the transcript so that the view holds this one number. The cursor is not reset, but
  // each print ends its line, so the next number starts in column 1 and gets no line end in front.
  m.transcript.length = 0;
  PrintReal(m, value);
  return std::string(m.transcript.view());
}

// The static type of the value picks the overload: an int32_t goes through PrintInteger, a double
// through PrintReal.
std::string Printed(Machine& m, int32_t value) {
  m.transcript.length = 0;
  PrintInteger(m, value);
  return std::string(m.transcript.view());
}

struct RealCase {
  double value;
  std::string_view text;  // without the line end
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in readable
// form.
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.value << " as \"" << c.text << "\""; }

class RealFormat : public Text, public ::testing::WithParamInterface<RealCase> {};

TEST_P(RealFormat, PrintsTheNumberWithItsSignBlankAndTrailingBlank) {
  EXPECT_EQ(Printed(m, GetParam().value), std::string(GetParam().text) + "\n") << GetParam().value;
}

// The values sit on both sides of the switch to a D exponent. 1e15 has sixteen digits and is
// written out, 1e16 would need seventeen. Below one, 1e-16 fits in sixteen decimals, but 1.5e-16
// would need seventeen and becomes 1.5D-16. Negative zero prints like zero.
INSTANTIATE_TEST_SUITE_P(
    Table, RealFormat,
    ::testing::Values(RealCase{35.0, " 35 "}, RealCase{0.0, " 0 "}, RealCase{-0.0, " 0 "}, RealCase{-7.0, "-7 "},
                      RealCase{0.25, " .25 "}, RealCase{-0.25, "-.25 "}, RealCase{1.5, " 1.5 "},
                      RealCase{100.0, " 100 "}, RealCase{1.0 / 3.0, " .3333333333333333 "},
                      RealCase{2.0 / 3.0, " .6666666666666666 "}, RealCase{100.0 / 3.0, " 33.33333333333334 "},
                      RealCase{0.1 + 0.2, " .3 "},  // sixteen digits, not seventeen
                      RealCase{1.5e20, " 1.5D+20 "}, RealCase{-1.5e20, "-1.5D+20 "},
                      RealCase{1e15, " 1000000000000000 "}, RealCase{1234567890123456.0, " 1234567890123456 "},
                      RealCase{1e16, " 1D+16 "}, RealCase{1e17, " 1D+17 "},
                      RealCase{123456789012345678.0, " 1.234567890123457D+17 "}, RealCase{0.0001, " .0001 "},
                      RealCase{2.5e-5, " .000025 "}, RealCase{1e-16, " .0000000000000001 "}, RealCase{1e-17, " 1D-17 "},
                      RealCase{-1e-17, "-1D-17 "}, RealCase{1.5e-16, " 1.5D-16 "}, RealCase{1e100, " 1D+100 "},
                      RealCase{1e-100, " 1D-100 "}));

struct IntegerCase {
  int32_t value;
  std::string_view text;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.value << " as \"" << c.text << "\""; }

class IntegerFormat : public Text, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IntegerFormat, PrintsTheIntegerExactly) {
  EXPECT_EQ(Printed(m, GetParam().value), std::string(GetParam().text) + "\n") << GetParam().value;
}

// Covers both sides of the 16-bit limit and both ends of the 32-bit range. The lowest value is
// written as a subtraction because 2147483648 on its own does not fit an int.
INSTANTIATE_TEST_SUITE_P(Table, IntegerFormat,
                         ::testing::Values(IntegerCase{35, " 35 "}, IntegerCase{0, " 0 "}, IntegerCase{-7, "-7 "},
                                           IntegerCase{100, " 100 "}, IntegerCase{32767, " 32767 "},
                                           IntegerCase{32768, " 32768 "}, IntegerCase{40000, " 40000 "},
                                           IntegerCase{-32769, "-32769 "}, IntegerCase{1000000000, " 1000000000 "},
                                           IntegerCase{2147483647, " 2147483647 "},
                                           IntegerCase{-2147483647 - 1, "-2147483648 "}));

}  // namespace
}  // namespace flyover::platform
