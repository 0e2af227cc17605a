// flyover: the program in a window.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "control/program.hpp"
#include "host/file_in_place.hpp"
#include "host/recorder.hpp"
#include "host/script_file.hpp"
#include "host/sdl.hpp"
#include "host/window_settings.hpp"
#include "platform/fatal.hpp"
#include "platform/version.hpp"

namespace {

constexpr const char* kUsage =
    "usage: flyover [OPTIONS] [--] [MODE]\n"
    "\n"
    "A fly-over of a fractal landscape. MODE draws the ground as boxes (0, the\n"
    "default), flat triangles (1) or textured triangles (2).\n"
    "\n"
    "Options (each also settable as shown in brackets; the option wins):\n"
    "  --fps N              frames per second (default 35; 0: as fast as it draws) [FLYOVER_FPS]\n"
    "  --clock HH:MM:SS.CC  start the clock there; the clock chooses the landscape [FLYOVER_CLOCK]\n"
    "  --record FILE        record the session's input for flyover-headless --input [FLYOVER_RECORD]\n"
    "  --play FILE          show a recording (or any input script) in the window\n"
    "  --fullscreen         start fullscreen\n"
    "  --scale N            a window N whole multiples of the picture (default, and at most: the largest\n"
    "                       that fits)\n"
    "  --screenshots DIR    F12 saves into DIR\n"
    "  --vsync              presents wait for the display's refresh: no tearing (the default)\n"
    "  --no-vsync           presents at once\n"
    "  --no-aspect          square pixels instead of the 4:3 shape of the old screen [FLYOVER_ASPECT=0]\n"
    "  --no-integer-scale   fill the window instead of whole multiples only [FLYOVER_INTEGER_SCALE=0]\n"
    "  --version            print the version\n"
    "  --help               print this\n"
    "\n"
    "Controls (keys by their place on a US keyboard):\n"
    "  Up, Down          walk forward, back (right mouse button: forward)\n"
    "  Left, Right       turn (mouse: left and right turns, up and down tilts the view)\n"
    "  Space             jump\n"
    "  Ctrl              fire yourself across the land\n"
    "  M                 map on or off\n"
    "  Esc               quit (then any key to close)\n"
    "  Pause, P          pause and go on\n"
    "  Alt+Enter, F11    fullscreen on or off\n"
    "  F12               screenshot: flyover-YYYYMMDD-HHMMSS.png in the pictures folder's Flyover\n"
    "                    folder (xdg-user-dir PICTURES), else the current folder\n"
    "  F9                start or stop a video of what is shown: flyover-YYYYMMDD-HHMMSS.mp4\n"
    "                    (H.264, 1280x960) in the screenshots' folder\n"
    "  click             take the mouse back after switching away\n"
    "A gamepad works too: sticks or d-pad to walk, turn and look, A jump, B or\n"
    "right trigger fire, Y map, Start quit, Back pause; any button closes the closing screen.\n"
    "It rumbles when the crater blows (rumble = 0 in the settings file: never).\n"
    "\n"
    "Window size, place and fullscreen are kept in $XDG_CONFIG_HOME/flyover/flyover.conf,\n"
    "which may also set fps, aspect, integer_scale, vsync, screenshots, mouse_sensitivity = F\n"
    "and keys for the program's keys (bind_up = W, bind_ctrl = Return, ...).\n"
    "FLYOVER_THREADS=N draws on N threads, 1..16 (default 1; the frames are the same).\n"
    "The clock reading that chose the landscape is printed at start (\"terrain clock\").\n";

// Points at main's recorder so that LastWords, which is handed nothing but a message, can finish
// it. It is null before the recording is opened and again once main has finished it, and null
// tells LastWords there is nothing to keep.
flyover::host::Recorder* g_recorder = nullptr;

// The two parts are printed back to back, so what must bring its own colon and blank, and is empty
// when detail is already a whole message.
void Complain(const char* what, const std::string& detail) {
  std::fprintf(stderr, "flyover: %s%s\n", what, detail.c_str());
}

// The display is gone and Xlib ends the process: the recording is kept first.
void LastWords(const char* message) {
  std::fprintf(stderr, "flyover: %s\n", message);
  std::string error;
  if (g_recorder != nullptr && !g_recorder->finish(error)) Complain("cannot record: ", error);
  // _exit below runs no destructors or exit handlers, so nothing reaches for the lost display
  // again; it does not flush stdio either, so that is done here.
  std::fflush(nullptr);
  _exit(1);
}

// The script to show, and what its comments say about the session.
bool LoadPlayback(const std::string& path, flyover::host::Playback& playback, flyover::host::RecordingFacts& facts) {
  using namespace flyover;
  std::string error, text;
  if (!host::ReadScriptFile(path, playback.events, error, &text)) {
    // "cannot read FILE: why" or "FILE:LINE: what is wrong", within the scripts' limits.
    Complain("", error);
    return false;
  }
  // Events of one iteration must keep the file's order, which a plain sort would not promise:
  // iterations 7, 3, 3 become 3, 3, 7 with the two threes still in the order written, so a key's
  // down stays before its up.
  std::stable_sort(playback.events.begin(), playback.events.end(),
                   [](const input::ScriptEvent& a, const input::ScriptEvent& b) { return a.iteration < b.iteration; });
  facts = host::ReadRecordingFacts(text);
  playback.frames = facts.frames;
  return true;
}

}  // namespace

// Returns 0 after a normal end, 2 for bad options, settings, scripts or recordings, and 1 when the
// window cannot be opened or is lost or the program ends on a fatal error. A loss that came with a
// signal raises that signal at the end instead of returning.
int main(int argc, char** argv) {
  // Before anything is opened: no file may become standard output by chance.
  flyover::host::OpenClosedStandardDescriptors();
  using namespace flyover;
  host::CommandLine line;
  std::string error;
  // Without the test an argc of 0 would give -1, which turns into a huge size; with argc 3 the
  // parser sees two words.
  if (!host::ParseCommandLine({argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)}, line, error)) {
    Complain("", error);
    return 2;
  }
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line.version) {
    std::printf("flyover %s\n", kVersion);
    return 0;
  }

  // The settings file, then the environment, then the options.
  const host::Environment env = [](const char* name) { return std::getenv(name); };
  host::WindowSettings settings;
  const std::string settings_path = host::SettingsFilePath(env);
  // Decides both whether the file is read and whether it is written at the end; an empty path, a
  // failed read or a lost window turns it off.
  bool keep_settings = !settings_path.empty();
  std::string settings_warning;  // also shown in the title, for a launch without a terminal
  if (keep_settings && !host::ReadSettingsFile(settings_path, settings, settings_warning)) {
    settings_warning += " (the defaults are used)";
    settings = host::WindowSettings{};
    keep_settings = false;  // the file stays as the user wrote it
  }
  if (!settings_warning.empty()) Complain("warning: ", settings_warning);
  if (!host::ReadWindowSettings(env, settings, error) || !host::ApplyCommandLine(line, settings, error)) {
    Complain("", error);
    return 2;
  }

  // Words given by the user win over the recorded ones: playing a recording made with mode 1 while
  // giving 2 shows mode 2. program_words_given is tested and not the text itself, so only their
  // absence lets the recorded words in.
  std::string command_line = line.program_words;
  host::Playback playback;
  if (!settings.play_path.empty()) {
    host::RecordingFacts facts;
    if (!LoadPlayback(settings.play_path, playback, facts)) return 2;
    if (!line.program_words_given && facts.command_line) command_line = *facts.command_line;
    // The recorded clock replaces the one settled so far, because it chooses the landscape the
    // recorded input was walked on.
    if (facts.clock) settings.clock = facts.clock;
  }

  host::Recorder recorder;
  // Opened after the playback is read, since the recording is given the command line that may have
  // come from it.
  if (!settings.record_path.empty() && !recorder.open(settings.record_path, command_line, error)) {
    Complain("cannot record: ", error);
    return 2;
  }
  // Set before the window is opened, because LastWords is handed to Open and may need the recorder
  // from then on.
  g_recorder = &recorder;
  std::unique_ptr<host::SdlHost> window;
  std::unique_ptr<control::Program> program;
  {
    // Every thread SDL or the drawing makes is made with the ending signals
    // blocked: they are taken by this thread alone, which keeps the recording.
    const host::EndingSignalsHeld held;
    window =
        host::SdlHost::Open(settings, recorder, settings.play_path.empty() ? nullptr : &playback, LastWords, error);
    if (window) {
      program = std::make_unique<control::Program>(*window, command_line);
      // The settings' limit and the renderer's are two constants; the build stops if they part,
      // since settings.threads goes to StartBands unchanged.
      static_assert(host::kMaxDrawingThreads == render::kMaxThreads);
      render::StartBands(program->renderer.bands, settings.threads);
    }
  }
  if (!window) {
    Complain("cannot open a window: ", error);
    return 1;
  }
  if (!settings_warning.empty()) window->tell("warning: " + settings_warning);
  int status = 0;
  int ending_signal = 0;
  bool started = false;
  bool window_lost = false;
  try {
    control::StartUp(*program);
    started = true;
    control::FrameLoop(*program);
    control::ShutDown(*program);
  } catch (const platform::Fatal& fatal) {
    const std::string_view message = platform::FatalMessage(fatal.kind);
    // At start-up the one number that can overflow is the mode.
    const char* why = !started && fatal.kind == platform::FatalKind::Overflow
                          ? ": the mode must be a number from -32768 to 32767"
                          : "";
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(message.size()), message.data(), why);
    status = 1;
  } catch (const host::WindowLost& lost) {
    Complain("", lost.message);
    status = 1;
    window_lost = true;
    ending_signal = lost.signal;
  }
  // The window closes before the closing words are printed.
  const std::string closing_words(program->machine.transcript.view());
  // The recording is complete before anything of the window is taken down.
  if (!recorder.finish(error)) {
    Complain("cannot record: ", error);
    // An earlier failure keeps its status of 1; a run that was good so far becomes 2, which also
    // keeps the closing words from being printed.
    if (status == 0) status = 2;
  }
  // From here LastWords must not finish the recording a second time.
  g_recorder = nullptr;
  keep_settings = keep_settings && !window_lost;
  // Place and fullscreen are read while the window still exists; a place that will not be written
  // is not asked for.
  const host::WindowPlace place = keep_settings ? window->place() : host::WindowPlace{};
  const bool fullscreen = window->fullscreen();
  // The program was built on *window, so it goes first.
  program.reset();
  window.reset();

  if (keep_settings && !host::WriteSettingsFile(settings_path, place, fullscreen, error))
    Complain("cannot keep the window's settings: ", error);
  if (status == 0) {
    std::fputs(closing_words.c_str(), stdout);
    if (!closing_words.empty() && closing_words.back() != '\n') std::fputc('\n', stdout);
  }
  if (ending_signal != 0) {
    // The recording kept, the signal ends the program as it would have.
    std::fflush(nullptr);
    // The default action is restored before the signal is unblocked, so that one already pending
    // cannot reach an older handler. raise then ends the process by the signal, and whoever
    // started it sees that instead of an exit status.
    std::signal(ending_signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, ending_signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(ending_signal);
  }
  return status;
}
