// What the page's address can ask for, the page's counterpart of
// flyover-headless's options, one name=value word each (the browser has
// already undone the address's %-escapes):
//
//   mode=N           the program's command line: 0 boxes, 1 flat, 2 textured
//   clock=HH:MM:SS.CC  the clock at start-up: it chooses the landscape
//   frame-cs=N       a virtual clock advancing N hundredths at every presentation
//   frames=N         Esc goes down before iteration N; the final wait ends by itself
//   input=URL        a script to play, fetched from that address
//   fps=N            presentations per second (default 35, 0 unpaced)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace flyover::host {

struct PageOptions {
  std::string command_line;         // mode's value, as the program reads it; empty for none
  std::optional<int32_t> clock;     // hundredths since midnight; none: the time of day now
  std::optional<int32_t> frame_cs;  // none: the clock runs with the browser's
  std::optional<int32_t> frames;    // none: the user quits
  std::string input;                // an address, as given (relative to the page)
  int fps = 35;
};

// Reads the words; false with one line saying what is wrong (and nothing is
// to run) for an unknown name, a name given twice or a value it cannot use.
bool ParsePageOptions(std::span<const std::string_view> words, PageOptions& options, std::string& error);

}  // namespace flyover::host
