// The keyboard state table and the mouse driver, fed by the host's events.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.hpp"

namespace flyover::input {

// Set-1 scan codes the program looks at.
namespace scan {
inline constexpr uint8_t kEsc = 1;
inline constexpr uint8_t kCtrl = 29;
inline constexpr uint8_t kM = 50;
inline constexpr uint8_t kSpace = 57;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kEnter = 28;
}  // namespace scan

struct Keyboard {
  std::array<int16_t, 128> KeyState{};  // 1 while the key is down
  int16_t installed = 0;                // -1 once the hook has been installed; removal keeps it
  bool hooked = false;                  // the keyboard interrupt currently reaches KeyState
};

// The mouse driver in the 320x200 mode: x 0..639 in driver units (two per
// pixel), y 0..199, buttons as bits (bit 0 left, bit 1 right).
struct MouseDriver {
  static constexpr int16_t kMaxX = 639;
  static constexpr int16_t kMaxY = 199;
  int16_t x = 320;
  int16_t y = 100;
  uint16_t buttons = 0;
};

enum class MouseButton : uint8_t { Left, Right };

struct Input {
  explicit Input(platform::KeyQueue& queue) : system_queue(&queue) {}
  Keyboard keyboard;
  MouseDriver mouse;
  platform::KeyQueue* system_queue;  // where keys go while the hook is not installed
};

// ---- keyboard ----
void InstallKeyboardHook(Keyboard& k);
void RemoveKeyboardHook(Keyboard& k);
// A physical key went down or up. While the hook is installed it only sets
// KeyState; otherwise a key going down is queued for PollKey with its character.
void KeyEvent(Input& in, uint8_t scancode, bool down, uint8_t character);

// ---- mouse ----
struct MouseState {
  int16_t left = 0, right = 0;  // -1 pressed, 0 not
  int16_t x = 0, y = 0;         // pixels: x 0..319, y 0..199
};
int16_t MouseReset(MouseDriver& d);
MouseState MouseGetState(const MouseDriver& d);
void MouseSetPosition(MouseDriver& d, int16_t x, int16_t y);
// The pointer moved by dx pixels (2 dx driver units) and dy rows, clamped to the driver's range.
void MouseMove(MouseDriver& d, int32_t dx, int32_t dy);
void MouseButtonEvent(MouseDriver& d, MouseButton button, bool down);

}  // namespace flyover::input
