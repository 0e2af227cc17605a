// The screen surface: box fill with its colour rules and clipping, pixel read,
// block capture and block copy, and the services that refuse an argument out
// of range.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/fatal.hpp"
#include "platform/machine.hpp"
#include "support/fatal.hpp"
#include "support/test_host.hpp"

namespace flyover::platform {
namespace {

using testing::FatalOf;

// Starts each test with its own machine, already in graphics mode: a blank screen, foreground 15
// and the cursor at row 1, column 1.
class Screen : public ::testing::Test {
 protected:
  Screen() { SetGraphicsMode(m); }

  // Reads the surface directly and not through ReadPixel, so the drawing tests do not rest on the
  // function tested further down.
  uint8_t At(int x, int y) const { return m.Screen.pixels[static_cast<std::size_t>(y * kScreenWidth + x)]; }

  // Every pixel a different-looking value, so that a copy from the wrong
  // place shows.
  void Paint() {
    // Neighbours differ by 7 across and by 13 down, so a copy that is off by a column or a row
    // shows. Values do repeat within a row after 256 columns.
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        m.Screen.pixels[static_cast<std::size_t>(y * kScreenWidth + x)] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
  }

  // Must be declared before the machine, which is built from it: members are constructed in the
  // order of declaration and destroyed in reverse.
  testing::TestHost host;
  Machine m{host};
};

// ---- FillBox: colours ----

TEST_F(Screen, ColourMinusOneFillsTheForegroundBeforeAndAfterItIsSet) {
  // No foreground has been set yet, so -1 has to give the 15 that graphics mode starts with.
  FillBox(m, 0, 0, 0, 0, -1);
  EXPECT_EQ(At(0, 0), 15);
  SetForeground(m, 127);
  FillBox(m, 1, 0, 1, 0, -1);
  EXPECT_EQ(At(1, 0), 127);
  EXPECT_EQ(At(0, 0), 15) << "changing the foreground repaints nothing";
}

// A colour as passed in and the byte expected on the screen.
struct ColourCase {
  int16_t colour;
  uint8_t filled;
};

// googletest finds this by the type of its argument and uses it to print the parameter; otherwise
// it would show the raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << "colour " << c.colour; }

class FillBoxColour : public Screen, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(FillBoxColour, AnyOtherColourIsReducedToItsLowByte) {
  // None of the expected bytes is 127, so a colour wrongly taken for the foreground, as -1 is,
  // would show.
  SetForeground(m, 127);
  FillBox(m, 10, 20, 12, 21, GetParam().colour);
  for (int y = 20; y <= 21; ++y)
    for (int x = 10; x <= 12; ++x) EXPECT_EQ(At(x, y), GetParam().filled) << "colour " << GetParam().colour;
}

// The low byte of the 16-bit value is what counts: 300 is 256 + 44 and gives 44, -2 is 0xFFFE and
// gives 254, and -32768 is 0x8000 and gives 0.
INSTANTIATE_TEST_SUITE_P(LowByte, FillBoxColour,
                         ::testing::Values(ColourCase{0, 0}, ColourCase{255, 255}, ColourCase{-2, 254},
                                           ColourCase{256, 0}, ColourCase{300, 44}, ColourCase{-64, 192},
                                           ColourCase{-255, 1}, ColourCase{-256, 0}, ColourCase{32767, 255},
                                           ColourCase{-32768, 0}));

// ---- FillBox: corners and clipping ----

struct Rect {
  // All four edges are inclusive, as in FillBox, so a single pixel has left equal to right and top
  // equal to bottom.
  int left, top, right, bottom;
};

struct ClipCase {
  int16_t x1, y1, x2, y2;
  std::optional<Rect> filled;  // none: nothing drawn
};

void PrintTo(const ClipCase& c, std::ostream* os) {
  *os << "FillBox(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")";
}

class FillBoxClip : public Screen, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(FillBoxClip, FillsTheRectangleMovedIntoTheScreenAndNothingElse) {
  const ClipCase& c = GetParam();
  // The whole screen is first set to 7, so that pixels outside the box can be told both from the
  // fill of 200 and from a blank screen.
  FillBox(m, 0, 0, 319, 199, 7);
  FillBox(m, c.x1, c.y1, c.x2, c.y2, 200);
  // Mistakes are counted and reported once, as a check per pixel could print up to 64,000 failures
  // for one wrong edge.
  int wrong = 0;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      // An empty optional stops the expression before it is dereferenced and leaves no pixel
      // inside, so the whole screen must still be 7.
      const bool inside =
          c.filled && x >= c.filled->left && x <= c.filled->right && y >= c.filled->top && y <= c.filled->bottom;
      if (At(x, y) != (inside ? 200 : 7)) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "FillBox(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")";
}

// The cases with -32768 and 32767 span 65,536 columns, more than 16 bits can count, so a width
// worked out in int16_t would go wrong. The last case has its corners swapped and begins one pixel
// beyond the bottom-right corner.
INSTANTIATE_TEST_SUITE_P(
    Corners, FillBoxClip,
    ::testing::Values(ClipCase{5, 5, 10, 10, Rect{5, 5, 10, 10}},              // the 6 x 6 square
                      ClipCase{10, 10, 5, 5, Rect{5, 5, 10, 10}},              // the same square, corners swapped
                      ClipCase{10, 5, 5, 10, Rect{5, 5, 10, 10}},              // and crosswise
                      ClipCase{319, 199, 319, 199, Rect{319, 199, 319, 199}},  // the last pixel
                      ClipCase{-5, -5, 3, 2, Rect{0, 0, 3, 2}}, ClipCase{315, 195, 400, 300, Rect{315, 195, 319, 199}},
                      ClipCase{-10, 50, 500, 50, Rect{0, 50, 319, 50}},
                      ClipCase{-32768, -32768, 32767, 32767, Rect{0, 0, 319, 199}},
                      ClipCase{-10, -10, -1, -1, std::nullopt},  // wholly above and left
                      ClipCase{320, 0, 400, 10, std::nullopt},   // wholly right
                      ClipCase{0, 200, 10, 250, std::nullopt},   // wholly below
                      ClipCase{100, -5, 100, -1, std::nullopt},  // above, within the columns
                      ClipCase{-3, 100, -1, 150, std::nullopt},  // left, within the rows
                      ClipCase{400, 300, 320, 200, std::nullopt}));

// ---- ReadPixel ----

TEST_F(Screen, ReadPixelGivesTheColourOnTheScreenAndMinusOneOffIt) {
  // Colour 255 is the telling one: read as a signed byte it would be -1, the answer for a point
  // off the screen.
  FillBox(m, 0, 0, 319, 199, 255);
  EXPECT_EQ(ReadPixel(m, 0, 0), 255);
  EXPECT_EQ(ReadPixel(m, 319, 199), 255);
  FillBox(m, 17, 9, 17, 9, 3);
  EXPECT_EQ(ReadPixel(m, 17, 9), 3);
  // The first four points lie one step outside each edge; the last is at the ends of the 16-bit
  // range.
  for (auto [x, y] : std::vector<std::array<int16_t, 2>>{{320, 0}, {0, -1}, {-1, 0}, {0, 200}, {-32768, 32767}})
    EXPECT_EQ(ReadPixel(m, x, y), -1) << "(" << x << ", " << y << ")";
}

// ---- CaptureBlock ----

TEST_F(Screen, CaptureOfTheBlankTextureSquareGivesHeader128By16AndZeros) {
  std::array<uint8_t, BlockBytes(16, 16)> block;
  // Filled with a value other than zero, so that zeros found afterwards were written by the
  // capture.
  block.fill(0xAA);
  CaptureBlock(m, 0, 0, 15, 15, block);
  // The header holds two 16-bit numbers, low byte first: the width in bits, 16 * 8 = 128, and then
  // the height in rows, 16. The pixels follow from byte 4.
  EXPECT_EQ(block[0], 128);
  EXPECT_EQ(block[1], 0);
  EXPECT_EQ(block[2], 16);
  EXPECT_EQ(block[3], 0);
  EXPECT_TRUE(std::all_of(block.begin() + 4, block.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Screen, CaptureWritesRowsTopFirstWhateverTheCornerOrder) {
  Paint();
  // Three by two pixels take 4 + 6 = 10 bytes, so bytes 10 and 11 are guards that the capture must
  // not reach.
  std::array<uint8_t, BlockBytes(3, 2) + 2> block;
  block.fill(0xEE);
  // The bottom-right corner is given first, yet the rows must still come out from the top and from
  // the left.
  CaptureBlock(m, 102, 41, 100, 40, block);
  EXPECT_EQ(block[0], 24);
  EXPECT_EQ(block[1], 0);
  EXPECT_EQ(block[2], 2);
  EXPECT_EQ(block[3], 0);
  const std::array<uint8_t, 6> expected = {At(100, 40), At(101, 40), At(102, 40),
                                           At(100, 41), At(101, 41), At(102, 41)};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), block.begin() + 4));
  EXPECT_EQ(block[10], 0xEE) << "bytes behind the block are left alone";
  EXPECT_EQ(block[11], 0xEE);
}

TEST_F(Screen, CaptureOfTheWholeScreenHasHeader2560By200) {
  std::vector<uint8_t> block(BlockBytes(320, 200));
  ASSERT_EQ(block.size(), 64'004u);
  CaptureBlock(m, 0, 0, 319, 199, block);
  // 320 pixels make 2560 bits, which is 0x0A00, so here the width needs its high byte: the two
  // bytes are 0 and 10.
  EXPECT_EQ(block[0] | (block[1] << 8), 2560);
  EXPECT_EQ(block[2] | (block[3] << 8), 200);
}

TEST_F(Screen, ADestinationOfExactlyTheBlockSizeSufficesAndOneByteShortIsIllegal) {
  std::vector<uint8_t> exact(BlockBytes(16, 16));
  // FatalOf gives the kind of fatal error the call raised, or nullopt when it returned normally.
  EXPECT_EQ(FatalOf([&] { CaptureBlock(m, 0, 0, 15, 15, exact); }), std::nullopt);
  std::vector<uint8_t> short_by_one(BlockBytes(16, 16) - 1);
  EXPECT_EQ(FatalOf([&] { CaptureBlock(m, 0, 0, 15, 15, short_by_one); }), FatalKind::IllegalFunctionCall);
  // A single pixel still needs one byte behind the header, so room for the header alone is not
  // enough.
  std::vector<uint8_t> header_only(kBlockHeaderBytes);
  EXPECT_EQ(FatalOf([&] { CaptureBlock(m, 5, 5, 5, 5, header_only); }), FatalKind::IllegalFunctionCall);
}

TEST_F(Screen, CaptureOfARectangleReachingOffTheScreenIsIllegal) {
  // Larger than any rectangle below needs, so a refusal can come just from the coordinates and not
  // from a short buffer.
  std::vector<uint8_t> block(BlockBytes(330, 210));
  for (const auto& r : std::vector<std::array<int16_t, 4>>{
           {0, 0, 320, 10}, {-1, 0, 5, 5}, {0, 0, 5, 200}, {10, -1, 20, 5}, {319, 199, 320, 199}})
    EXPECT_EQ(FatalOf([&] { CaptureBlock(m, r[0], r[1], r[2], r[3], block); }), FatalKind::IllegalFunctionCall)
        << "(" << r[0] << ", " << r[1] << ")-(" << r[2] << ", " << r[3] << ")";
}

// ---- PutBlock ----

TEST_F(Screen, AWholeScreenBlockFitsAtTheOriginAndRestoresTheScreen) {
  Paint();
  const Surface before = m.Screen;
  std::vector<uint8_t> block(BlockBytes(320, 200));
  CaptureBlock(m, 0, 0, 319, 199, block);
  // The screen is wiped in between, so the picture compared at the end can have come just from the
  // block.
  ClearScreen(m);
  EXPECT_EQ(FatalOf([&] { PutBlock(m, 0, 0, block); }), std::nullopt);
  EXPECT_TRUE(m.Screen.pixels == before.pixels);
}

TEST_F(Screen, AFullWidthStripReplacesExactlyItsRows) {
  Paint();
  std::vector<uint8_t> block(BlockBytes(320, 3));
  CaptureBlock(m, 0, 50, 319, 52, block);  // rows 50..52, put back at 10..12
  const Surface before = m.Screen;
  PutBlock(m, 0, 10, block);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      // Rows 10 to 12 must show what rows 50 to 52 held, and the others what they held before. In
      // the painted pattern, rows 40 apart differ by 40 * 13 = 520, which is 8 as a byte, so an
      // unmoved row is noticed.
      const int from = (y >= 10 && y <= 12) ? y + 40 : y;
      ASSERT_EQ(m.Screen.pixels[static_cast<std::size_t>(y * kScreenWidth + x)],
                before.pixels[static_cast<std::size_t>(from * kScreenWidth + x)])
          << "(" << x << ", " << y << ")";
    }
}

TEST_F(Screen, AWholeScreenBlockOneColumnOrRowInIsIllegalAndDrawsNothing) {
  std::vector<uint8_t> block(BlockBytes(320, 200));
  CaptureBlock(m, 0, 0, 319, 199, block);  // all zeros
  // Painted after the capture, so that even a partly drawn block of zeros would leave a mark on
  // the screen.
  Paint();
  const Surface before = m.Screen;
  EXPECT_EQ(FatalOf([&] { PutBlock(m, 1, 0, block); }), FatalKind::IllegalFunctionCall);
  EXPECT_EQ(FatalOf([&] { PutBlock(m, 0, 1, block); }), FatalKind::IllegalFunctionCall);
  EXPECT_TRUE(m.Screen.pixels == before.pixels) << "nothing is drawn";
}

TEST_F(Screen, ABlockReplacesWhatIsUnderItAndMustLieWhollyOnTheScreen) {
  Paint();
  std::array<uint8_t, BlockBytes(16, 16)> block{};
  // The header is written by hand: 128 bits for 16 columns, then 16 rows. The high bytes are
  // already 0 from the initialiser.
  block[0] = 128;
  block[2] = 16;
  block[4] = 9;  // top-left pixel 9, the rest 0: zeros are drawn too
  const Surface before = m.Screen;
  // The last position that fits, since 304 + 16 = 320 and 184 + 16 = 200. The loop at the end
  // moves one step beyond it each way and is refused.
  PutBlock(m, 304, 184, block);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kScreenWidth + x);
      const int expected = (x >= 304 && y >= 184) ? ((x == 304 && y == 184) ? 9 : 0) : before.pixels[i];
      ASSERT_EQ(m.Screen.pixels[i], expected) << "(" << x << ", " << y << ")";
    }
  for (const auto& at : std::vector<std::array<int16_t, 2>>{{305, 184}, {304, 185}, {-1, 0}, {0, -1}, {320, 0}})
    EXPECT_EQ(FatalOf([&] { PutBlock(m, at[0], at[1], block); }), FatalKind::IllegalFunctionCall)
        << "(" << at[0] << ", " << at[1] << ")";
}

// ---- arguments out of range ----

TEST_F(Screen, SetForegroundTakesOnly0To255) {
  EXPECT_EQ(FatalOf([&] { SetForeground(m, 0); }), std::nullopt);
  EXPECT_EQ(FatalOf([&] { SetForeground(m, 255); }), std::nullopt);
  // FillBox accepts -1 as a request for the current foreground, but it cannot itself be set as
  // one. Nor is 256 reduced to its low byte here, as FillBox would do.
  EXPECT_EQ(FatalOf([&] { SetForeground(m, -1); }), FatalKind::IllegalFunctionCall);
  EXPECT_EQ(FatalOf([&] { SetForeground(m, 256); }), FatalKind::IllegalFunctionCall);
}

TEST_F(Screen, LocateRowTakesOnly1To25) {
  EXPECT_EQ(FatalOf([&] { LocateRow(m, 1); }), std::nullopt);
  EXPECT_EQ(FatalOf([&] { LocateRow(m, 25); }), std::nullopt);
  // Rows count from 1, so 0 is refused just as 26 is.
  EXPECT_EQ(FatalOf([&] { LocateRow(m, 0); }), FatalKind::IllegalFunctionCall);
  EXPECT_EQ(FatalOf([&] { LocateRow(m, 26); }), FatalKind::IllegalFunctionCall);
}

TEST(FatalMessage, NamesTheConditionInTheSystemsOwnWords) {
  EXPECT_EQ(FatalMessage(FatalKind::IllegalFunctionCall), "Illegal function call");
  EXPECT_EQ(FatalMessage(FatalKind::Overflow), "Overflow");
}

// ---- graphics mode and clearing ----

TEST_F(Screen, GraphicsModeAndClearScreenBlankEveryPixelAndHomeTheCursor) {
  // The screen, the foreground and the cursor are all moved off their starting values first, so
  // the checks below cannot pass on a state left untouched.
  Paint();
  SetForeground(m, 127);
  PrintText(m, "xyz");
  SetGraphicsMode(m);
  EXPECT_TRUE(std::all_of(m.Screen.pixels.begin(), m.Screen.pixels.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(m.foreground, 15);
  EXPECT_EQ(m.cursor.row, 1);
  EXPECT_EQ(m.cursor.column, 1);

  Paint();
  // ClearScreen is tested from a row other than 1, so returning the cursor home is a visible
  // change.
  LocateRow(m, 7);
  PrintText(m, "abc");
  ClearScreen(m);
  EXPECT_TRUE(std::all_of(m.Screen.pixels.begin(), m.Screen.pixels.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(m.cursor.row, 1);
  EXPECT_EQ(m.cursor.column, 1);
}

}  // namespace
}  // namespace flyover::platform
