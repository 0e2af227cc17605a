// What the page's keyboard and mouse did, as the page queued it, and how it
// reaches the program: keys by physical position through the key table,
// pointer motion gathered into screen pixels, the two buttons of the driver.
// Nothing here knows the browser; the browser host feeds it.
#pragma once

#include <cstdint>

#include "host/view.hpp"
#include "input/input.hpp"

namespace flyover::host {

class Recorder;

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

// During the frame loop input is applied (and recorded) by iteration; in the
// final wait a key only has to reach the key queue.
enum class PagePhase { Loop, Final };

class PageInput {
 public:
  void apply(const PageEvent& e, input::Input& in, PagePhase phase, int32_t iteration, Recorder& recorder);
  // The end of a delivery: the motion it gathered, as one move of whole pixels.
  void finish_delivery(input::Input& in, int32_t iteration, Recorder& recorder);

 private:
  MotionGather motion_;
};

}  // namespace flyover::host
