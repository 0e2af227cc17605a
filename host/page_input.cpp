#include "host/page_input.hpp"

#include "host/keymap.hpp"
#include "host/recorder.hpp"
#include "input/script.hpp"

namespace flyover::host {

namespace {
uint16_t MouseBit(input::MouseButton b) { return b == input::MouseButton::Left ? 1 : 2; }
}  // namespace

void PageInput::apply(const PageEvent& e, input::Input& in, PagePhase phase, int32_t iteration, Recorder& recorder) {
  switch (e.kind) {
    case PageEvent::Kind::Key: {
      // Auto-repeat would only write 1 again.
      if (e.repeat) return;
      const KeyCode code = KeyCodeOfUsage(e.usage);
      if (code.scancode == 0) return;
      if (phase == PagePhase::Final) {
        input::KeyEvent(in, code.scancode, e.down, e.down ? code.character : 0);
        return;
      }
      DeliverEvent(in, input::ScriptEvent::Key(iteration, code.scancode, e.down), code.character, recorder);
      return;
    }
    case PageEvent::Kind::Motion:
      if (phase == PagePhase::Loop) motion_.add(e.dx, e.dy, e.picture);
      return;
    case PageEvent::Kind::Button:
      if (phase == PagePhase::Final) return;
      // A release the driver already knows of (the button went up with the mouse) is dropped.
      if (!e.down && (in.mouse.buttons & MouseBit(e.button)) == 0) return;
      DeliverEvent(in, input::ScriptEvent::Button(iteration, e.button, e.down), 0, recorder);
      return;
  }
}

void PageInput::finish_delivery(input::Input& in, int32_t iteration, Recorder& recorder) {
  auto move = input::ScriptEvent::Move(iteration, 0, 0);
  motion_.take(move.dx, move.dy);
  if (move.dx != 0 || move.dy != 0) DeliverEvent(in, move, 0, recorder);
}

}  // namespace flyover::host
