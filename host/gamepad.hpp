// A gamepad as the keyboard and mouse it stands in for, so that it is
// delivered, recorded and replayed like them:
//
//   left stick, d-pad   the arrows          A                Space (jump)
//   right stick         mouse: turn, tilt   B, right trigger Ctrl (fire)
//   Start               Esc                 Y                M (map)
//   Back                the window's pause
//
// Buttons and axes are numbered as in SDL's game controller API (SDL itself
// is not seen here). Several pads act as one.
#pragma once

#include <array>
#include <cstdint>

namespace flyover::host {

class Delivery;

// SDL_GameControllerButton's numbers.
enum class PadButton : uint8_t {
  A = 0,
  B = 1,
  X = 2,
  Y = 3,
  Back = 4,
  Guide = 5,
  Start = 6,
  LeftStick = 7,
  RightStick = 8,
  LeftShoulder = 9,
  RightShoulder = 10,
  DpadUp = 11,
  DpadDown = 12,
  DpadLeft = 13,
  DpadRight = 14,
};
// SDL_GameControllerAxis's numbers: sticks -32768..32767, triggers 0..32767.
enum class PadAxis : uint8_t { LeftX = 0, LeftY = 1, RightX = 2, RightY = 3, TriggerLeft = 4, TriggerRight = 5 };

class Gamepad {
 public:
  // True when the button is the window's pause (Back going down).
  bool button(PadButton button, bool down, Delivery& delivery);
  void axis(PadAxis axis, int16_t value, Delivery& delivery);
  // A pad went away: what it held goes up.
  void release(Delivery& delivery);
  // The right stick's motion over one frame-loop iteration, into the delivery.
  void deliver(Delivery& delivery);

  // Full tilt of the right stick moves the pointer this many pixels (turn)
  // and rows (tilt) per iteration; the arrows turn 2 steps.
  static constexpr double kStickPixels = 4.0;

 private:
  // Keys the pad can hold, each by one or more of its controls.
  enum Key : uint8_t { Up, Down, Left, Right, Jump, Fire, Map, Quit, kKeys };
  enum Source : uint8_t { kButton = 1, kStick = 2, kTrigger = 4 };
  void hold(Key key, Source source, bool down, Delivery& delivery);

  std::array<uint8_t, kKeys> held_{};  // the sources holding each key
  int16_t right_x_ = 0, right_y_ = 0;
  double x_ = 0, y_ = 0;  // motion gathered, fractions kept
};

}  // namespace flyover::host
