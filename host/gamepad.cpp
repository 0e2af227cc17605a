/*
 * Turns changes of a pad's buttons and axes into key presses and mouse motion for a Delivery.
 * Buttons, the left stick and the right trigger meet in hold(), which tracks in held_ which
 * sources keep each key down. The right stick takes another path: axis() only stores its position,
 * and each deliver() call adds motion from it, so a stick held still keeps moving the pointer.
 */
#include "host/gamepad.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/delivery.hpp"
#include "input/input.hpp"

namespace flyover::host {

namespace {

// A stick is pressed past this, and let go below the smaller value, so that
// a stick held near the edge does not flicker.
constexpr int kPress = 16'000;
constexpr int kLetGo = 12'000;
// The right stick's dead zone: a pad at rest does not drift.
constexpr int kDeadZone = 8'000;

struct KeyCode {
  uint8_t scancode;
  uint8_t character;
};
// Indexed by Key, so the entries must stay in that enum's order.
constexpr KeyCode kCodes[] = {{input::scan::kUp, 0},    {input::scan::kDown, 0},    {input::scan::kLeft, 0},
                              {input::scan::kRight, 0}, {input::scan::kSpace, ' '}, {input::scan::kCtrl, 0},
                              {input::scan::kM, 'm'},   {input::scan::kEsc, 27}};

double Tilt(int value) {
  const int magnitude = std::abs(value);
  if (magnitude <= kDeadZone) return 0;
  // Counts from the dead zone's edge, so motion starts from zero: 20,000 gives 12,000 / 24,767,
  // about 0.48. The clamp below is for -32,768, which would come out just over 1.
  const double t = static_cast<double>(magnitude - kDeadZone) / (32'767 - kDeadZone);
  return value < 0 ? -std::min(t, 1.0) : std::min(t, 1.0);
}

}  // namespace

void Gamepad::hold(Key key, Source source, bool down, Delivery& delivery) {
  const uint8_t before = held_[key];
  held_[key] = static_cast<uint8_t>(down ? before | source : before & ~source);
  // Only the first source down and the last one up reach the delivery: with B and the trigger both
  // held, letting go of B sends nothing.
  if ((before != 0) != (held_[key] != 0)) delivery.key(kCodes[key].scancode, held_[key] != 0, kCodes[key].character);
}

bool Gamepad::button(PadButton button, bool down, Delivery& delivery) {
  static constexpr struct {
    PadButton button;
    Key key;
  } kButtons[] = {{PadButton::DpadUp, Up},       {PadButton::DpadDown, Down}, {PadButton::DpadLeft, Left},
                  {PadButton::DpadRight, Right}, {PadButton::A, Jump},        {PadButton::B, Fire},
                  {PadButton::Y, Map},           {PadButton::Start, Quit}};
  for (const auto& b : kButtons)
    if (b.button == button) hold(b.key, kButton, down, delivery);
  return button == PadButton::Back && down;
}

void Gamepad::axis(PadAxis axis, int16_t value, Delivery& delivery) {
  // Pressed past kPress; once pressed, held until back under kLetGo.
  const auto stick = [&](Key negative, Key positive) {
    // Looks at the stick's own bit, so a d-pad press does not lower the stick's threshold. At
    // -13,000 a stick already holding the key keeps it, but one at rest does not press it.
    const bool neg = value <= -((held_[negative] & kStick) != 0 ? kLetGo : kPress);
    const bool pos = value >= ((held_[positive] & kStick) != 0 ? kLetGo : kPress);
    hold(negative, kStick, neg, delivery);
    hold(positive, kStick, pos, delivery);
  };
  switch (axis) {
    case PadAxis::LeftX:
      stick(Left, Right);
      break;
    case PadAxis::LeftY:
      stick(Up, Down);
      break;  // up is negative
    case PadAxis::RightX:
      right_x_ = value;
      break;
    case PadAxis::RightY:
      right_y_ = value;
      break;
    case PadAxis::TriggerRight:
      hold(Fire, kTrigger, value >= ((held_[Fire] & kTrigger) != 0 ? kLetGo : kPress), delivery);
      break;
    case PadAxis::TriggerLeft:
      break;
  }
}

void Gamepad::release(Delivery& delivery) {
  for (uint8_t k = 0; k < kKeys; ++k)
    for (const Source s : {kButton, kStick, kTrigger}) hold(static_cast<Key>(k), s, false, delivery);
  right_x_ = right_y_ = 0;
}

void Gamepad::deliver(Delivery& delivery) {
  x_ += Tilt(right_x_) * kStickPixels;
  y_ += Tilt(right_y_) * kStickPixels;
  // Whole pixels go out and the fraction stays for the next call: a tilt of 0.48 adds about 1.94,
  // so 1 is sent first, then 2.
  const double dx = std::trunc(x_), dy = std::trunc(y_);
  x_ -= dx;
  y_ -= dy;
  if (dx != 0 || dy != 0) delivery.motion(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
}

}  // namespace flyover::host
