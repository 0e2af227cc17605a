#include "host/page_input.hpp"

#include "host/keymap.hpp"

namespace flyover::host {

void PageInput::push(const PageEvent& e, PagePhase phase) {
  switch (e.kind) {
    case PageEvent::Kind::Key: {
      // Auto-repeat would only write 1 again.
      if (e.repeat) return;
      const KeyCode code = KeyCodeOfUsage(e.usage);
      if (code.scancode != 0) delivery_.key(code.scancode, e.down, code.character);
      return;
    }
    case PageEvent::Kind::Motion:
      if (phase == PagePhase::Loop) motion_.add(e.dx, e.dy, e.picture);
      return;
    case PageEvent::Kind::Button:
      if (phase == PagePhase::Loop) delivery_.button(e.button, e.down);
      return;
    case PageEvent::Kind::PadButton:
      // Back is the page's pause, which the page keeps for itself.
      if (e.control >= 0 && e.control <= static_cast<int>(PadButton::DpadRight))
        gamepad_.button(static_cast<PadButton>(e.control), e.down, delivery_);
      return;
    case PageEvent::Kind::PadAxis:
      if (phase == PagePhase::Loop && e.control >= 0 && e.control <= static_cast<int>(PadAxis::TriggerRight))
        gamepad_.axis(static_cast<PadAxis>(e.control), e.value, delivery_);
      return;
    case PageEvent::Kind::PadGone:
      gamepad_.release(delivery_);
      return;
  }
}

void PageInput::deliver(input::Input& in, PagePhase phase, int32_t iteration, Recorder& recorder) {
  if (phase == PagePhase::Final) {
    // Keys the loop did not take come first: a key typed after Esc ends the wait.
    delivery_.deliver(in, 0, unrecorded_);
    return;
  }
  int32_t dx = 0, dy = 0;
  motion_.take(dx, dy);
  delivery_.motion(dx, dy);
  gamepad_.deliver(delivery_);
  delivery_.deliver(in, iteration, recorder);
}

}  // namespace flyover::host
