// The seam between the program and the outside world. A host presents the
// screen through the palette, tells the time of day, delivers key and mouse
// events and waits; nothing else of the outside reaches the program.
#pragma once

#include <cstdint>

namespace flyover::platform {
struct Surface;
struct Palette;
}  // namespace flyover::platform

namespace flyover::input {
struct Input;
}

namespace flyover::host {

class Host {
 public:
  virtual ~Host() = default;

  // A presentation: the frame has just been copied to the screen.
  virtual void present(const platform::Surface& screen, const platform::Palette& palette) = 0;

  // Hundredths of a second since midnight, 0..8,639,999.
  virtual int32_t time_of_day() = 0;

  // Called at the top of every frame-loop iteration, before it draws: apply
  // the key and mouse events that arrived since the last call. The screen as
  // it now stands (last frame and its frame-rate figure) is what a person sees.
  virtual void deliver(input::Input& input, const platform::Surface& screen, const platform::Palette& palette,
                       int32_t iteration) = 0;

  // The fire sequence's crater has just been blown: a host may let the
  // player feel it (a gamepad's rumble). Nothing drawn or recorded depends
  // on it.
  virtual void crater_blown() {}

  // Nothing waits in the key queue at the end: wait a little for input and
  // apply it (a key typed now ends the final wait).
  virtual void wait(input::Input& input, const platform::Surface& screen, const platform::Palette& palette) = 0;
};

}  // namespace flyover::host
