// The window host: the screen in a resizable window through the palette, the
// host's clock, the keyboard by physical key, the mouse in relative mode.
// Only sdl.cpp sees SDL; its objects never leave it.
#pragma once

#include <memory>
#include <string>

#include "host/host.hpp"
#include "host/window_settings.hpp"

namespace flyover::host {

class Recorder;

class SdlHost final : public Host {
 public:
  // Opens the window (960x720, the screen at three times its 4:3 size). The
  // session's input goes through `recorder`, which must outlive the host.
  // Nothing, with the reason, when no display can be had.
  static std::unique_ptr<SdlHost> Open(const WindowSettings& settings, Recorder& recorder, std::string& error);

  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;
  ~SdlHost() override;

  void present(const platform::Surface& screen, const platform::Palette& palette) override;
  int32_t time_of_day() override;
  void deliver(input::Input& input, const platform::Surface& screen, const platform::Palette& palette,
               int32_t iteration) override;
  void wait(input::Input& input, const platform::Surface& screen, const platform::Palette& palette) override;

 private:
  struct Window;
  explicit SdlHost(std::unique_ptr<Window> window);
  std::unique_ptr<Window> window_;
};

}  // namespace flyover::host
