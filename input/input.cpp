#include "input/input.hpp"

#include <algorithm>

namespace flyover::input {

void InstallKeyboardHook(Keyboard& k) {
  if (k.installed != 0) return;
  k.hooked = true;
  k.installed = -1;
}

void RemoveKeyboardHook(Keyboard& k) {
  // The system's handler is back, but the flag keeps its value: the hook is
  // never installed a second time.
  if (k.installed == -1) k.hooked = false;
}

void KeyEvent(Input& in, uint8_t scancode, bool down, uint8_t character) {
  if (in.keyboard.hooked) {
    // Only the low byte is written; auto-repeat re-writes 1.
    in.keyboard.KeyState[scancode & 127] = down ? 1 : 0;
    return;
  }
  if (down) platform::QueueKey(*in.system_queue, character, scancode);
}

int16_t MouseReset(MouseDriver& d) {
  d = MouseDriver{};  // pointer in the middle of the screen, buttons up
  return -1;          // a driver answers
}

MouseState MouseGetState(const MouseDriver& d) {
  MouseState s;
  s.left = (d.buttons & 1) ? -1 : 0;
  s.right = (d.buttons & 2) ? -1 : 0;
  s.x = static_cast<int16_t>(d.x / 2);
  s.y = d.y;
  return s;
}

void MouseSetPosition(MouseDriver& d, int16_t x, int16_t y) {
  // The driver keeps the pointer inside its range whatever it is told.
  d.x = static_cast<int16_t>(std::clamp<int32_t>(int32_t{x} * 2, 0, MouseDriver::kMaxX));
  d.y = static_cast<int16_t>(std::clamp<int32_t>(y, 0, MouseDriver::kMaxY));
}

void MouseMove(MouseDriver& d, int32_t dx, int32_t dy) {
  const int64_t x = int64_t{d.x} + 2 * int64_t{dx};
  const int64_t y = int64_t{d.y} + int64_t{dy};
  d.x = static_cast<int16_t>(std::clamp<int64_t>(x, 0, MouseDriver::kMaxX));
  d.y = static_cast<int16_t>(std::clamp<int64_t>(y, 0, MouseDriver::kMaxY));
}

void MouseButtonEvent(MouseDriver& d, MouseButton button, bool down) {
  const uint16_t bit = button == MouseButton::Left ? 1 : 2;
  d.buttons = static_cast<uint16_t>(down ? (d.buttons | bit) : (d.buttons & ~bit));
}

}  // namespace flyover::input
