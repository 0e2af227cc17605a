// The window host: the screen in a resizable window through the palette, the
// host's clock, the keyboard by physical key, the mouse in relative mode.
// Only sdl.cpp sees SDL; its objects never leave it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "host/window_settings.hpp"
#include "input/script.hpp"

namespace flyover::host {

class Recorder;

// An input script shown instead of live input: its events by iteration, Esc
// at iteration `frames` when it says where the session ended.
struct Playback {
  std::vector<input::ScriptEvent> events;  // stable-sorted by iteration
  std::optional<int32_t> frames;
};

// The window went away under the program (the display's connection lost,
// the window destroyed from outside) or a signal asked it to stop at once:
// thrown out of the host's calls, the program ends with `message`.
struct WindowLost {
  std::string message;
  int signal = 0;  // the signal that ended the session, if one did
};

// Called when the display's connection is lost: Xlib does not let the
// program go on from there, so this must end the process (with what the
// program keeps, such as a recording, saved) and never return.
using LastWords = void (*)(const char* message);

class SdlHost final : public Host {
 public:
  // Opens the window: at the remembered place, or `settings.scale` multiples
  // of the picture, or the largest multiple that fits the display, fullscreen
  // when asked. The session's input goes through `recorder`, which must
  // outlive the host; with `playback` (also to outlive it) the script is shown
  // instead and only Esc of the user's keys reaches the program. Nothing,
  // with the reason, when no display can be had.
  static std::unique_ptr<SdlHost> Open(const WindowSettings& settings, Recorder& recorder, const Playback* playback,
                                       LastWords last_words, std::string& error);

  // Where the window is (as a window, also while fullscreen), and whether it is fullscreen.
  WindowPlace place() const;
  bool fullscreen() const;

  // A line for the user (a warning, where a screenshot went) shown in the
  // title for a few seconds, so that it is seen without a terminal too.
  void tell(const std::string& line);

  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;
  ~SdlHost() override;

  void present(const platform::Surface& screen, const platform::Palette& palette) override;
  int32_t time_of_day() override;
  void deliver(input::Input& input, const platform::Surface& screen, const platform::Palette& palette,
               int32_t iteration) override;
  void wait(input::Input& input, const platform::Surface& screen, const platform::Palette& palette) override;
  void crater_blown() override;

 private:
  struct Window;
  explicit SdlHost(std::unique_ptr<Window> window);
  std::unique_ptr<Window> window_;
};

}  // namespace flyover::host
