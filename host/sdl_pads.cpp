/*
 * Turns SDL's controller events into calls on one shared gamepad state, whichever pad they come
 * from, and keeps a handle for each pad it has opened. A pad's added event has to be handled
 * first, since SDL reports buttons and axes only for opened controllers; its removal closes the
 * handle and frees the slot for another pad.
 */
#include "host/sdl_pads.hpp"

#include <SDL.h>

#include "host/delivery.hpp"

namespace flyover::host {

// The handler casts SDL's button and axis numbers straight to these enums, so the numberings must
// agree; a few points of each are checked at compile time.
static_assert(SDL_CONTROLLER_BUTTON_A == static_cast<int>(PadButton::A) &&
              SDL_CONTROLLER_BUTTON_START == static_cast<int>(PadButton::Start) &&
              SDL_CONTROLLER_BUTTON_DPAD_RIGHT == static_cast<int>(PadButton::DpadRight));
static_assert(SDL_CONTROLLER_AXIS_LEFTX == static_cast<int>(PadAxis::LeftX) &&
              SDL_CONTROLLER_AXIS_TRIGGERRIGHT == static_cast<int>(PadAxis::TriggerRight));

SdlPads::~SdlPads() {
  for (SDL_GameController* c : open_)
    if (c != nullptr) SDL_GameControllerClose(c);
}

void SdlPads::rumble() {
  constexpr Uint16 kLow = 0xC000, kHigh = 0xFFFF;
  constexpr Uint32 kMs = 450;  // about as long as the blast throws the camera up
  for (SDL_GameController* c : open_)
    if (c != nullptr) SDL_GameControllerRumble(c, kLow, kHigh, kMs);
}

SdlPads::Result SdlPads::handle(const SDL_Event& e, Delivery& delivery, bool only_esc) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      for (SDL_GameController*& c : open_) {
        if (c != nullptr) continue;
        // A failed open returns null, so the slot stays free. With every slot taken, the new pad
        // is not opened.
        c = SDL_GameControllerOpen(e.cdevice.which);  // a device index here
        break;
      }
      return Result::Taken;
    case SDL_CONTROLLERDEVICEREMOVED:
      for (SDL_GameController*& c : open_) {
        // On removal the event carries an instance id, not a device index, so it is compared with
        // each open pad's own id.
        if (c == nullptr || SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) != e.cdevice.which) continue;
        SDL_GameControllerClose(c);
        c = nullptr;
        pad_.release(delivery);  // what it held goes up
      }
      return Result::Taken;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const auto button = static_cast<PadButton>(e.cbutton.button);
      if (e.cbutton.button > SDL_CONTROLLER_BUTTON_DPAD_RIGHT) return Result::Taken;
      if (only_esc && button != PadButton::Start && button != PadButton::Back) return Result::Taken;
      return pad_.button(button, e.type == SDL_CONTROLLERBUTTONDOWN, delivery) ? Result::Pause : Result::Taken;
    }
    case SDL_CONTROLLERAXISMOTION:
      if (!only_esc && e.caxis.axis < SDL_CONTROLLER_AXIS_MAX)
        pad_.axis(static_cast<PadAxis>(e.caxis.axis), e.caxis.value, delivery);
      return Result::Taken;
    default:
      return Result::None;
  }
}

}  // namespace flyover::host
