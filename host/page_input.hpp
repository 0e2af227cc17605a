// What the page's keyboard, mouse and gamepads did, as the page queued it,
// and how it reaches the program: keys by physical position through the key
// table, pointer motion gathered into screen pixels, the driver's two
// buttons, a pad as the keys and motion it stands in for, all through the one
// delivery every host uses (a tap is never lost). Nothing here knows the
// browser; the browser host feeds it.
#pragma once

#include <cstdint>

#include "host/delivery.hpp"
#include "host/gamepad.hpp"
#include "host/recorder.hpp"
#include "host/view.hpp"
#include "input/input.hpp"

namespace flyover::host {

struct PageEvent {
  // PadButton and PadAxis: a control of the page's gamepads (several act as
  // one) changed; PadGone: a pad went away, what it held goes up.
  enum class Kind : uint8_t { Key, Motion, Button, PadButton, PadAxis, PadGone };
  Kind kind = Kind::Key;
  int usage = -1;       // Key: USB HID usage of the physical key (-1 unknown)
  bool down = false;    // Key, Button
  bool repeat = false;  // Key: the browser's auto-repeat
  input::MouseButton button = input::MouseButton::Left;
  double dx = 0, dy = 0;  // Motion, in page pixels
  Rect picture;           // Motion: the canvas on the page, in the same pixels
  int control = 0;        // PadButton, PadAxis: numbered as PadButton and PadAxis are
  int16_t value = 0;      // PadAxis: -32768..32767, triggers 0..32767
};

// During the frame loop keys, buttons and motion reach the program (and the
// recording) by iteration; in the final wait only a key (or a pad's button),
// for the key queue.
enum class PagePhase { Loop, Final };

class PageInput {
 public:
  // One event as the page saw it; it waits for the next delivery.
  void push(const PageEvent& e, PagePhase phase);
  // Applies what is due to `in` for frame-loop iteration `iteration`, each
  // event also to `recorder`; in the final wait nothing is recorded.
  void deliver(input::Input& in, PagePhase phase, int32_t iteration, Recorder& recorder);

 private:
  MotionGather motion_;
  Gamepad gamepad_;
  Delivery delivery_;
  Recorder unrecorded_;
};

}  // namespace flyover::host
