// What the page's keyboard and mouse did, as the page queued it, and how it
// reaches the program: keys by physical position through the key table,
// pointer motion gathered into screen pixels, the driver's two buttons, all
// through the one delivery every host uses (a tap is never lost). Nothing
// here knows the browser; the browser host feeds it.
#pragma once

#include <cstdint>

#include "host/delivery.hpp"
#include "host/recorder.hpp"
#include "host/view.hpp"
#include "input/input.hpp"

namespace flyover::host {

struct PageEvent {
  enum class Kind : uint8_t { Key, Motion, Button };
  Kind kind = Kind::Key;
  int usage = -1;       // Key: USB HID usage of the physical key (-1 unknown)
  bool down = false;    // Key, Button
  bool repeat = false;  // Key: the browser's auto-repeat
  input::MouseButton button = input::MouseButton::Left;
  double dx = 0, dy = 0;  // Motion, in page pixels
  Rect picture;           // Motion: the canvas on the page, in the same pixels
};

// During the frame loop keys, buttons and motion reach the program (and the
// recording) by iteration; in the final wait only a key, for the key queue.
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
  Delivery delivery_;
  Recorder unrecorded_;
};

}  // namespace flyover::host
