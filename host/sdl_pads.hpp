// Gamepads through SDL's game controller API, plugged in and out while the
// program runs, fed into the delivery as the keys and mouse they stand for
// (host/gamepad.hpp). Only sdl_pads.cpp and sdl.cpp see SDL.
#pragma once

#include <array>

#include "host/gamepad.hpp"

union SDL_Event;
struct _SDL_GameController;

namespace flyover::host {

class Delivery;

class SdlPads {
 public:
  SdlPads() = default;
  SdlPads(const SdlPads&) = delete;
  SdlPads& operator=(const SdlPads&) = delete;
  ~SdlPads();  // closes the pads still open

  // What a controller event means; other events are left alone. With
  // `only_esc`, a recording is being shown: only Start (Esc) and Back count.
  enum class Result { None, Taken, Pause };
  Result handle(const SDL_Event& e, Delivery& delivery, bool only_esc);

  // Every pad open rumbles for a moment (where it can).
  void rumble();

  // The right stick's share of this iteration's motion.
  void deliver(Delivery& delivery) { pad_.deliver(delivery); }

  static constexpr int kMaxPads = 4;

 private:
  Gamepad pad_;
  std::array<_SDL_GameController*, kMaxPads> open_{};
};

}  // namespace flyover::host
