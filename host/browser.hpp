// The browser host: the screen on the page's canvas through the palette, the
// browser's clock, the keyboard by physical key, the mouse through pointer
// lock, touch as the keys and mouse it stands in for and standard gamepads,
// all queued by the page as they happen and taken at delivery; the page's
// pause holds the loop and its clock. The page (web/page.js) is the other
// half: what it offers the host is Module.page. Only browser.cpp sees
// Emscripten.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "host/pacer.hpp"
#include "host/page_input.hpp"
#include "host/page_options.hpp"
#include "input/script.hpp"
#include "platform/machine.hpp"

namespace flyover::host {

class Recorder;

class BrowserHost final : public Host {
 public:
  // When `playing`, `script` (in file order) is played instead of the page's
  // own input; `recorder` takes the page's input and must outlive the host.
  BrowserHost(const PageOptions& options, std::vector<input::ScriptEvent> script, bool playing, Recorder& recorder);
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  void present(const platform::Surface& screen, const platform::Palette& palette) override;
  int32_t time_of_day() override;
  void deliver(input::Input& input, const platform::Surface& screen, const platform::Palette& palette,
               int32_t iteration) override;
  void wait(input::Input& input, const platform::Surface& screen, const platform::Palette& palette) override;

 private:
  // What the page and the host tell each other in the module's memory, in
  // this order of 32-bit words (web/page.js names them the same): the page
  // writes the first four whenever they change, the host the last two.
  struct Shared {
    int32_t paused = 0;    // the page is paused
    int32_t watching = 0;  // someone looks at the canvas after every presentation
    int32_t queued = 0;    // events wait in the page's queue
    int32_t pads = 0;      // a gamepad is plugged in: it is read at every presentation and delivery
    int32_t presentations = 0;
    int32_t iteration = 0;  // of the last delivery
  };

  // `screen` is what the canvas shows at the next flush(); until the end of
  // this call of the host it is the program's own, then settle() keeps a copy
  // of it only when the next presentation flushes before it changes.
  void show(const platform::Surface& screen, const platform::Palette& palette);
  void settle();
  void flush();
  void take_page_input(input::Input& input, PagePhase phase, int32_t iteration);
  // While the page is paused: nothing runs, and the clock skips the pause.
  void hold_while_paused();

  PageOptions options_;
  std::vector<input::ScriptEvent> script_;
  bool playing_;  // a script drives the program; the page's own input is set aside
  std::size_t next_event_ = 0;
  Recorder& recorder_;
  Pacer pacer_;
  PageInput page_input_;
  Shared shared_;
  bool final_phase_ = false;
  std::string recording_path_;  // as the page was last told it

  std::optional<int32_t> clock_start_;  // the first reading: it seeded the terrain
  int32_t virtual_clock_ = 0;           // with frame-cs: advanced at every presentation
  Pacer::Clock::time_point clock_origin_{};
  Pacer::Clock::time_point last_yield_{};
  bool turn_due_ = true;  // unpaced: the next presentation gives the page its turn
  Pacer::Clock::time_point last_reading_{};
  int reading_stride_ = 1;  // unpaced: presentations from one reading of the clock to the next
  int until_reading_ = 1;

  // What the canvas is to show next (the program's screen while the host has
  // it, else the copy kept), then the canvas's pixels (red, green, blue,
  // alpha in memory order).
  const platform::Surface* unshown_ = nullptr;
  const platform::Palette* unshown_palette_ = nullptr;
  platform::Surface kept_{};
  platform::Palette kept_palette_{};
  std::array<uint32_t, 256> colours_{};
  std::array<uint32_t, platform::kScreenPixels> pixels_{};
};

// The page around the run. The script to play: a file the page was handed
// (chosen or dropped, read from the page's memory) or, without one, the
// address `url` (relative to the page; empty for none). Open gives the
// script's name for messages; Read its next bytes into `into`, as a file is
// read: how many, 0 at its end, -1 when it cannot be read. Each gives the
// reason in `error` when it fails.
enum class PageScript { None, Open, Failed };
PageScript OpenPageScript(const std::string& url, std::string& name, std::string& error);
long ReadPageScript(std::span<char> into, std::string& error);
// The run started, failed (one line), or ended with its closing words and its
// recording's file.
void ShowPageRunning();
void ShowPageFailed(const std::string& message);
void ShowPageEnded(const std::string& closing_words, const std::string& recording);

}  // namespace flyover::host
