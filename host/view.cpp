/*
 * Fits the picture into a window and turns relative mouse motion over it into screen pixels. The
 * rectangle's size sets the motion scale, so the same hand movement counts for less on a larger
 * picture.
 */
#include "host/view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/machine.hpp"

namespace flyover::host {

namespace {
// The 4:3 shape of 320x200 on a CRT: 320 wide, 240 tall.
constexpr int kAspectHeight = platform::kScreenWidth * 3 / 4;
}  // namespace

Rect FitPicture(int width, int height, PictureShape shape) {
  if (width <= 0 || height <= 0) return {};
  const int64_t base_w = platform::kScreenWidth;
  const int64_t base_h = shape.aspect_correction ? kAspectHeight : platform::kScreenHeight;
  int64_t w = 0;
  int64_t h = 0;
  // The tighter axis decides: 1000x700 at 320x240 gives min(3, 2) = 2, a 640x480 picture at (180,
  // 110).
  const int64_t multiple = std::min(width / base_w, height / base_h);
  if (shape.integer_scale && multiple >= 1) {
    w = multiple * base_w;
    // Compares the two shapes by cross-multiplying, so no rounding picks the wrong side; 64 bits
    // keep the products from overflowing.
    h = multiple * base_h;
  } else if (int64_t{width} * base_h <= int64_t{height} * base_w) {
    // Width-bound: bars above and below.
    w = width;
    h = std::max<int64_t>(1, w * base_h / base_w);
  } else {
    // Height-bound: bars left and right.
    h = height;
    w = std::max<int64_t>(1, h * base_w / base_h);
  }
  return Rect{static_cast<int>((width - w) / 2), static_cast<int>((height - h) / 2), static_cast<int>(w),
              static_cast<int>(h)};
}

Rect PictureUnit(PictureShape shape) {
  return Rect{0, 0, platform::kScreenWidth, shape.aspect_correction ? kAspectHeight : platform::kScreenHeight};
}

int LargestMultiple(int width, int height, PictureShape shape) {
  const Rect unit = PictureUnit(shape);
  return std::max(1, std::min(width / unit.w, height / unit.h));
}

void MotionGather::add(double xrel, double yrel, const Rect& picture) {
  if (picture.w <= 0 || picture.h <= 0) return;
  // On a 640 wide picture 3 window pixels add 1.5; take() then hands out 1 and leaves 0.5.
  x_ += xrel * platform::kScreenWidth / picture.w;
  y_ += yrel * platform::kScreenHeight / picture.h;
}

void MotionGather::take(int32_t& dx, int32_t& dy) {
  // Whole pixels toward zero, so motion back and forth gives back what it took.
  constexpr double kLimit = std::numeric_limits<int32_t>::max();
  // The clamp keeps the casts below in range; any excess stays gathered.
  const double wx = std::clamp(std::trunc(x_), -kLimit, kLimit);
  const double wy = std::clamp(std::trunc(y_), -kLimit, kLimit);
  x_ -= wx;
  y_ -= wy;
  dx = static_cast<int32_t>(wx);
  dy = static_cast<int32_t>(wy);
}

}  // namespace flyover::host
