// What a user can set for the window, from FLYOVER_* environment variables:
//
//   FLYOVER_FPS=N           presentations per second (default 35; 0: as fast as it draws)
//   FLYOVER_CLOCK=HH:MM:SS.CC  the clock starts there instead of at the time of day
//   FLYOVER_RECORD=FILE     write the session's input as a replayable script
//   FLYOVER_ASPECT=0        square pixels instead of the 4:3 shape of the old screen
//   FLYOVER_INTEGER_SCALE=0 fill the window instead of whole multiples only
//
// An empty value counts as unset.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/view.hpp"

namespace flyover::host {

struct WindowSettings {
  int fps = 35;  // the camera moves per frame: 35 a second is a walking pace
  std::optional<int32_t> clock;
  std::string record_path;
  PictureShape shape;
  int threads = 1;  // drawing threads; the frames are the same with any number
};

inline constexpr int kMaxFps = 1000;
inline constexpr int kMaxDrawingThreads = 16;

// Looks a variable up by name; nullptr when it is not set.
using Environment = std::function<const char*(const char*)>;

// Fills `settings` from the environment. False with a message naming the
// variable when a value cannot be understood.
bool ReadWindowSettings(const Environment& env, WindowSettings& settings, std::string& error);

}  // namespace flyover::host
