// Where the 320x200 screen sits in a window, and how hand motion over that
// picture becomes screen pixels for the mouse driver.
#pragma once

#include <cstdint>

namespace flyover::host {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct PictureShape {
  // The 320x200 mode filled a 4:3 tube: its pixels were taller than wide.
  bool aspect_correction = true;
  // Every screen pixel the same whole number of window pixels (per axis of
  // the 320x240 or 320x200 shape), when at least one multiple fits.
  bool integer_scale = true;
};

// The picture rectangle inside an output of width x height pixels: as large
// as fits, centred, the rest left as black bars. Empty for an empty output.
Rect FitPicture(int width, int height, PictureShape shape);

// The picture's own size at one multiple: 320x240 at the 4:3 shape, else 320x200.
Rect PictureUnit(PictureShape shape);

// The largest whole multiple of the picture that fits an area of width x
// height (a display's usable area), at least 1.
int LargestMultiple(int width, int height, PictureShape shape);

// The frame a window manager puts around a window, in the display's units.
struct Frame {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// Where the first window goes (its inside, in the display's coordinates) and
// at how many multiples of the picture (0: the remembered size as it was).
struct FirstWindow {
  Rect place;
  int multiple = 0;
};

// The first window inside `usable` (a display's usable area), its frame
// included: a remembered place and size where they still fit (the size at
// least one picture; a size that does not fit becomes the largest multiple
// that does), else `scale` multiples (0: the largest that fits; more than
// fits: the largest that fits), centred.
FirstWindow PlaceFirstWindow(const Rect* remembered, int scale, const Rect& usable, const Frame& frame,
                             PictureShape shape);

// Relative motion in window pixels, gathered into whole screen pixels. The
// scale is the picture's: a hand motion across the picture's width is 320
// pixels, across its height 200 rows. Fractions are kept for later motion.
class MotionGather {
 public:
  void add(double xrel, double yrel, const Rect& picture);
  // The whole pixels gathered so far, taken away; the fractions stay.
  void take(int32_t& dx, int32_t& dy);
  void clear() { x_ = y_ = 0; }

 private:
  double x_ = 0, y_ = 0;
};

}  // namespace flyover::host
