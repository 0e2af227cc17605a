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
  void show(const platform::Surface& screen, const platform::Palette& palette);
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
  int32_t presentations_ = 0;
  bool final_phase_ = false;

  std::optional<int32_t> clock_start_;  // the first reading: it seeded the terrain
  int32_t virtual_clock_ = 0;           // with frame-cs: advanced at every presentation
  Pacer::Clock::time_point clock_origin_{};
  Pacer::Clock::time_point last_yield_{};

  // What the canvas is to show next, kept until it can be seen or read, then
  // the canvas's pixels (red, green, blue, alpha in memory order).
  platform::Surface shown_{};
  platform::Palette shown_palette_{};
  bool unshown_ = false;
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
