// The command line of flyover-headless, read into what a run needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/headless.hpp"
#include "render/render.hpp"

namespace flyover::app {

struct HeadlessCommand {
  host::HeadlessOptions options;
  bool clock_given = false;
  bool help = false;
  bool version = false;
  int32_t threads = 1;  // drawing threads
  render::RendererKind renderer = render::RendererKind::kFast;
  std::string input;
  std::string tail;                // the program's command line
  std::vector<std::string> notes;  // one line each for standard error: an option given after --
};

// Reads the words after the program's name. False with a message for the
// user when they cannot be understood.
bool ParseHeadlessCommand(int argc, const char* const* argv, HeadlessCommand& command, std::string& error);

}  // namespace flyover::app
