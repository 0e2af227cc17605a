// flyover: the program in a window.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "control/program.hpp"
#include "host/recorder.hpp"
#include "host/sdl.hpp"
#include "host/window_settings.hpp"
#include "platform/fatal.hpp"

namespace {

constexpr const char* kUsage =
    "usage: flyover [MODE]\n"
    "\n"
    "A fly-over of a fractal landscape. MODE draws the ground as boxes (0, the\n"
    "default), flat triangles (1) or textured triangles (2).\n"
    "\n"
    "Controls:\n"
    "  Up, Down          walk forward, back (right mouse button: forward)\n"
    "  Left, Right       turn (mouse: left and right turns, up and down tilts the view)\n"
    "  Space             jump\n"
    "  Ctrl              fire yourself across the land\n"
    "  M                 map on or off\n"
    "  Esc               quit (then any key to close)\n"
    "  Alt+Enter, F11    fullscreen on or off\n"
    "  F12               screenshot: flyover-YYYYMMDD-HHMMSS.png in the current folder\n"
    "  click             take the mouse back after switching away\n"
    "\n"
    "Environment:\n"
    "  FLYOVER_FPS=N              frames per second (default 35; 0: as fast as it draws)\n"
    "  FLYOVER_CLOCK=HH:MM:SS.CC  start the clock there; the clock chooses the landscape\n"
    "  FLYOVER_RECORD=FILE        record the session's input for flyover-headless --input\n"
    "  FLYOVER_ASPECT=0           square pixels instead of the 4:3 shape of the old screen\n"
    "  FLYOVER_INTEGER_SCALE=0    fill the window instead of whole multiples only\n"
    "  FLYOVER_THREADS=N          draw on N threads, 1..16 (default 1; the frames are the same)\n"
    "\n"
    "The clock reading that chose the landscape is printed at start (\"terrain clock\").\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace flyover;
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The command line the program sees: the words after the name, one blank apart.
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }

  host::WindowSettings settings;
  std::string error;
  if (!host::ReadWindowSettings([](const char* name) { return std::getenv(name); }, settings, error)) {
    std::fprintf(stderr, "flyover: %s\n", error.c_str());
    return 2;
  }
  host::Recorder recorder;
  if (!settings.record_path.empty() && !recorder.open(settings.record_path, command_line, error)) {
    std::fprintf(stderr, "flyover: cannot record: %s\n", error.c_str());
    return 2;
  }
  std::unique_ptr<host::SdlHost> window = host::SdlHost::Open(settings, recorder, error);
  if (!window) {
    std::fprintf(stderr, "flyover: cannot open a window: %s\n", error.c_str());
    return 1;
  }

  auto program = std::make_unique<control::Program>(*window, command_line);
  static_assert(host::kMaxDrawingThreads == render::kMaxThreads);
  render::StartBands(program->renderer.bands, settings.threads);
  int status = 0;
  try {
    control::RunProgram(*program);
  } catch (const platform::Fatal& fatal) {
    const std::string_view message = platform::FatalMessage(fatal.kind);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    status = 1;
  }
  // The window closes before the closing words are printed.
  const std::string closing_words(program->machine.transcript.view());
  program.reset();
  window.reset();

  if (!recorder.finish(error)) {
    std::fprintf(stderr, "flyover: cannot record: %s\n", error.c_str());
    if (status == 0) status = 2;
  }
  if (status == 0) {
    std::fputs(closing_words.c_str(), stdout);
    if (!closing_words.empty() && closing_words.back() != '\n') std::fputc('\n', stdout);
  }
  return status;
}
