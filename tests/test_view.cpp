/*
 * Checks the arithmetic that places a 320x200 screen in a window and turns hand motion back into
 * screen pixels, on plain numbers with no window opened. A shape fixes the unit picture, and the
 * fitting, the largest multiple and the first window's place are all measured in that unit. Motion
 * is then scaled by the size of the picture it crosses. The gatherer is the one piece with state:
 * motions are added, a take hands out the whole pixels due so far, and the fraction stays for the
 * next take until it is cleared.
 */
#include "host/view.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace flyover::host {
namespace {

struct FitCase {
  const char* what;
  int width, height;
  PictureShape shape;
  // Left, top, width and height in window pixels; the bars are what the window has left over
  // around it.
  Rect expected;
};

// The first flag stretches the unit from 320x200 to 320x240, the second allows only whole
// multiples of it. The default behaves as if both were on.
constexpr PictureShape kDefault{};
constexpr PictureShape kSquarePixels{false, true};
constexpr PictureShape kAnySize{true, false};
constexpr PictureShape kSquareAnySize{false, false};

// Divisions round down. At 1000x700 the default takes min(1000/320, 700/240) = 2, so 640x480 at
// ((1000 - 640)/2, (700 - 480)/2) = (180, 110). At 300x200 no multiple fits, so the height
// decides: 200 * 4/3 = 266 wide, with 34/2 = 17 to the left. At 1x1 three quarters of a pixel
// would round to no height, so a side is held at 1.
const FitCase kFits[] = {
    {"the default window is three times 320x240", 960, 720, kDefault, {0, 0, 960, 720}},
    {"a 5:4 screen letterboxes four times 320x240", 1280, 1024, kDefault, {0, 32, 1280, 960}},
    {"a wide screen gets bars on all sides", 1920, 1080, kDefault, {320, 60, 1280, 960}},
    {"the smaller fitting multiple decides", 1000, 700, kDefault, {180, 110, 640, 480}},
    {"exactly one multiple fits", 320, 240, kDefault, {0, 0, 320, 240}},
    {"below one multiple the picture shrinks at 4:3", 300, 200, kDefault, {17, 0, 266, 200}},
    {"below one multiple, width-bound", 200, 400, kDefault, {0, 125, 200, 150}},
    {"square pixels keep 16:10", 960, 720, kSquarePixels, {0, 60, 960, 600}},
    {"square pixels, whole multiples", 1920, 1080, kSquarePixels, {160, 40, 1600, 1000}},
    {"filling the window, height-bound", 1000, 700, kAnySize, {33, 0, 933, 700}},
    {"filling the window, width-bound", 1000, 1000, kAnySize, {0, 125, 1000, 750}},
    {"filling the window with square pixels", 1000, 700, kSquareAnySize, {0, 37, 1000, 625}},
    {"an empty window has no picture", 0, 720, kDefault, {0, 0, 0, 0}},
    {"a window of no height has no picture", 960, -1, kDefault, {0, 0, 0, 0}},
    {"a sliver of a window still shows a pixel", 1, 1, kDefault, {0, 0, 1, 1}},
};

TEST(FitPicture, ThePictureIsTheLargestFittingShapeCentred) {
  for (const FitCase& c : kFits) EXPECT_EQ(FitPicture(c.width, c.height, c.shape), c.expected) << c.what;
}

TEST(FitPicture, ThePictureNeverLeavesTheWindow) {
  for (const PictureShape shape : {kDefault, kSquarePixels, kAnySize, kSquareAnySize}) {
    // The uneven steps reach windows below one unit as well as those holding one or two, so both
    // the shrinking and the whole-multiple path run.
    for (int w = 1; w <= 700; w += 37) {
      for (int h = 1; h <= 700; h += 29) {
        const Rect r = FitPicture(w, h, shape);
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.w, w) << w << "x" << h;
        EXPECT_LE(r.y + r.h, h) << w << "x" << h;
        // Centred: the bars on either side differ by at most one pixel.
        EXPECT_LE(w - r.w - 2 * r.x, 1);
        EXPECT_LE(h - r.h - 2 * r.y, 1);
      }
    }
  }
}

TEST(LargestMultiple, TheFirstWindowFitsTheDisplayAndIsNeverSmallerThanOneMultiple) {
  const struct {
    int width, height;
    PictureShape shape;
    int multiple;
  } cases[] = {
      {1280, 1024, kDefault, 4}, {1280, 1000, kDefault, 4},      {1279, 1024, kDefault, 3},
      {1920, 1050, kDefault, 4}, {1920, 1050, kSquarePixels, 5}, {1024, 768, kDefault, 3},
      {640, 479, kDefault, 1},   {200, 100, kDefault, 1},        {0, 0, kSquarePixels, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LargestMultiple(c.width, c.height, c.shape), c.multiple) << c.width << "x" << c.height;
    const Rect unit = PictureUnit(c.shape);
    // The result is held at 1 even where one unit does not fit, as at 200x100, so only larger
    // multiples can be required to fit.
    if (c.multiple > 1) {
      EXPECT_LE(c.multiple * unit.w, c.width);
      EXPECT_LE(c.multiple * unit.h, c.height);
    }
  }
}

const Rect kDefaultPicture{0, 0, 960, 720};  // 3 window pixels per screen pixel, 3.6 per row

// The first window and its frame on the display's usable area.
TEST(PlaceFirstWindow, TheWindowAndItsFrameFitTheUsableArea) {
  // As the expected places show, 20 is taken off the top, 5 off the bottom and 1 off each side.
  const Frame openbox{20, 1, 5, 1};
  const Rect full{0, 0, 1280, 1024};
  const Rect small{0, 0, 1024, 768};
  const Rect panel{0, 30, 1920, 1050};    // a panel above
  const Rect second{1920, 0, 1024, 768};  // a display to the right
  const struct {
    const char* what;
    std::optional<Rect> remembered;
    // 0 asks for no particular multiple; a larger number is a wish, cut down to what fits.
    int scale;
    Rect usable;
    Frame frame;
    // The window without its frame, so its top edge lies at least 20 below the usable area's when
    // that frame is given and the window fits.
    Rect place;
    // 0 when the remembered window is used instead of a multiple, even if it was moved or enlarged
    // to one unit.
    int multiple;
  } cases[] = {
      {"no frame: four multiples", std::nullopt, 0, full, {}, {0, 32, 1280, 960}, 4},
      {"a frame takes a multiple", std::nullopt, 0, full, openbox, {160, 159, 960, 720}, 3},
      {"below a panel", std::nullopt, 0, panel, openbox, {320, 82, 1280, 960}, 4},
      {"--scale 2", std::nullopt, 2, small, openbox, {192, 151, 640, 480}, 2},
      {"--scale beyond the display", std::nullopt, 10, small, openbox, {32, 31, 960, 720}, 3},
      {"--scale 52", std::nullopt, 52, small, {}, {32, 24, 960, 720}, 3},
      {"a display too small for one", std::nullopt, 0, Rect{0, 0, 300, 200}, {}, {-10, -20, 320, 240}, 1},
      {"remembered, exactly", Rect{100, 150, 700, 560}, 0, full, openbox, {100, 150, 700, 560}, 0},
      {"remembered under the top edge", Rect{100, 5, 700, 560}, 0, full, openbox, {100, 20, 700, 560}, 0},
      {"remembered below the display", Rect{100, 900, 700, 560}, 0, full, openbox, {100, 459, 700, 560}, 0},
      {"remembered too large for a smaller display", Rect{0, 40, 1280, 960}, 0, small, openbox, {1, 40, 960, 720}, 3},
      {"remembered smaller than a picture", Rect{50, 60, 150, 90}, 0, full, {}, {50, 60, 320, 240}, 0},
      {"remembered on the second display", Rect{2000, 100, 640, 480}, 0, second, openbox, {2000, 100, 640, 480}, 0},
      {"remembered off the second display", Rect{3000, 700, 640, 480}, 0, second, openbox, {2303, 283, 640, 480}, 0},
      {"--scale wins over the remembered", Rect{0, 0, 700, 560}, 2, small, {}, {192, 144, 640, 480}, 2},
  };
  // With the frame, 1280x1024 leaves 1278x999: four units need 1280 columns, so three are taken,
  // at x = 1 + (1278 - 960)/2 = 160 and y = 20 + (999 - 720)/2 = 159. A remembered y of 900 is
  // pulled up to 1024 - 5 - 560 = 459.
  for (const auto& c : cases) {
    const FirstWindow first =
        PlaceFirstWindow(c.remembered ? &*c.remembered : nullptr, c.scale, c.usable, c.frame, PictureShape{});
    EXPECT_EQ(first.place, c.place) << c.what << ": " << first.place.w << "x" << first.place.h << "+" << first.place.x
                                    << "+" << first.place.y;
    EXPECT_EQ(first.multiple, c.multiple) << c.what;
  }
}

TEST(MotionGather, AHandMotionAcrossThePictureIsTheScreensWidthAndHeight) {
  MotionGather m;
  // Vertical motion is measured against the 200 screen rows, not the 240 of the unit picture: 720
  // / 3.6 = 200.
  m.add(960, 720, kDefaultPicture);
  int32_t dx = 0, dy = 0;
  m.take(dx, dy);
  EXPECT_EQ(dx, 320);
  EXPECT_EQ(dy, 200);
}

TEST(MotionGather, SmallMotionsAddUpThroughTheirFractions) {
  MotionGather m;
  int32_t dx = 0, dy = 0;
  m.add(2, 3, kDefaultPicture);
  m.take(dx, dy);
  EXPECT_EQ(dx, 0);  // 2/3 of a pixel
  EXPECT_EQ(dy, 0);  // 3/3.6 of a row
  m.add(2, 3, kDefaultPicture);
  m.take(dx, dy);
  EXPECT_EQ(dx, 1);  // 4/3
  EXPECT_EQ(dy, 1);  // 6/3.6
  m.add(4, 1, kDefaultPicture);
  m.take(dx, dy);
  EXPECT_EQ(dx, 1);  // 8/3: 2 in all
  EXPECT_EQ(dy, 0);  // 7/3.6: still 1 in all
}

TEST(MotionGather, MotionBackAndForthGivesBackWhatItTook) {
  MotionGather m;
  int32_t total_x = 0, total_y = 0;
  // The steps sum to 0 but pass through 5 and -2: x gives 1 and then takes it back, so the
  // fractions must survive each take in both directions.
  for (const int step : {5, -7, 4, -2, -1, 1}) {
    m.add(step, -step, kDefaultPicture);
    int32_t dx = 0, dy = 0;
    m.take(dx, dy);
    total_x += dx;
    total_y += dy;
  }
  EXPECT_EQ(total_x, 0);
  EXPECT_EQ(total_y, 0);
  // Rounding is towards zero; rounding down would turn -2/3 into -1 and make a small leftward
  // motion jump a pixel.
  m.add(-2, -2, kDefaultPicture);
  int32_t dx = 0, dy = 0;
  m.take(dx, dy);
  EXPECT_EQ(dx, 0);  // two thirds of a pixel leftwards is not yet a pixel
  EXPECT_EQ(dy, 0);
}

TEST(MotionGather, TheScaleFollowsThePictureAndClearForgetsFractions) {
  MotionGather m;
  int32_t dx = 0, dy = 0;
  m.add(8, 10, Rect{0, 0, 1280, 1000});  // 4 px per pixel, 5 per row
  m.take(dx, dy);
  EXPECT_EQ(dx, 2);
  EXPECT_EQ(dy, 2);
  // Without the clear, 3 + 1 = 4 and 4 + 1 = 5 would each complete a pixel, so the zeros below
  // show that the fractions were dropped.
  m.add(3, 4, Rect{0, 0, 1280, 1000});
  m.clear();
  m.add(1, 1, Rect{0, 0, 1280, 1000});
  m.take(dx, dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  m.add(100, 100, Rect{});  // no picture: nothing to measure against
  m.take(dx, dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

}  // namespace
}  // namespace flyover::host
