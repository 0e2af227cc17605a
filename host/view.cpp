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

FirstWindow PlaceFirstWindow(const Rect* remembered, int scale, const Rect& usable, const Frame& frame,
                             PictureShape shape) {
  const Rect unit = PictureUnit(shape);
  // The room the window's inside has once its frame is in the area.
  const int room_w = usable.w - frame.left - frame.right;
  const int room_h = usable.h - frame.top - frame.bottom;
  const int largest = LargestMultiple(room_w, room_h, shape);
  FirstWindow first;
  Rect& p = first.place;
  if (remembered != nullptr && scale == 0) {
    p = *remembered;
    p.w = std::max(p.w, unit.w);
    p.h = std::max(p.h, unit.h);
    if (p.w > room_w || p.h > room_h) {
      first.multiple = largest;
      p.w = largest * unit.w;
      p.h = largest * unit.h;
    }
    // The frame on the area: its left and top edges win where it cannot be whole.
    p.x = std::max(usable.x + frame.left, std::min(p.x, usable.x + usable.w - frame.right - p.w));
    p.y = std::max(usable.y + frame.top, std::min(p.y, usable.y + usable.h - frame.bottom - p.h));
    return first;
  }
  first.multiple = scale > 0 ? std::min(scale, largest) : largest;
  p.w = first.multiple * unit.w;
  p.h = first.multiple * unit.h;
  p.x = usable.x + frame.left + (room_w - p.w) / 2;
  p.y = usable.y + frame.top + (room_h - p.h) / 2;
  return first;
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
