// What a user can set for the window, from three places, each winning over
// the one before:
//
//   the settings file  $XDG_CONFIG_HOME/flyover/flyover.conf ("name = value"
//                      lines: fps, aspect, integer_scale, vsync, screenshots,
//                      bind_KEY, mouse_sensitivity, rumble, and the window's
//                      fullscreen, window_x, window_y, window_width,
//                      window_height, which the window writes back at the end)
//   the environment    FLYOVER_FPS, FLYOVER_CLOCK, FLYOVER_RECORD,
//                      FLYOVER_ASPECT, FLYOVER_INTEGER_SCALE, FLYOVER_THREADS
//   the command line   --fps N, --clock HH:MM:SS.CC, --record FILE, --play FILE,
//                      --scale N, --fullscreen, --no-aspect, --no-integer-scale,
//                      --vsync, --no-vsync, --screenshots DIR
//
// An empty value in the environment counts as unset.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/view.hpp"

namespace flyover::host {

// Where the window was and how large, in the display's coordinates.
struct WindowPlace {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const WindowPlace&) const = default;
};

struct WindowSettings {
  int fps = 35;  // the camera moves per frame: 35 a second is a walking pace
  std::optional<int32_t> clock;
  std::string record_path;
  std::string play_path;  // an input script to show instead of live input
  PictureShape shape;
  bool fullscreen = false;
  int scale = 0;                     // the window this many whole multiples of the picture; 0: the largest that fits
  std::optional<WindowPlace> place;  // where the window was at the end of the last run
  int threads = 1;                   // drawing threads; the frames are the same with any number
  bool vsync = true;                 // presents wait for the display's refresh (never below the pace)
  std::string screenshots;           // the folder F12 saves into; empty: the pictures folder's Flyover
  // Keys added for the program's keys: (up|down|left|right|space|ctrl|m|esc, a key's name).
  std::vector<std::pair<std::string, std::string>> bindings;
  double mouse_sensitivity = 1;  // the pointer's motion times this
  bool rumble = true;            // gamepads rumble when the crater blows
};

inline constexpr int kMaxFps = 1000;
inline constexpr int kMaxScale = 64;
inline constexpr int kMaxDrawingThreads = 16;
inline constexpr std::size_t kMaxBindings = 64;

// One setting by its name in the settings file (fps, clock, record, play,
// aspect, integer_scale, fullscreen, scale, threads, vsync, screenshots, window_x, window_y, window_width,
// window_height). False with the reason when the name is unknown or the value
// cannot be understood.
bool SetWindowSetting(std::string_view name, std::string_view value, WindowSettings& settings, std::string& error);

// Looks a variable up by name; nullptr when it is not set.
using Environment = std::function<const char*(const char*)>;

// Fills `settings` from the environment. False with a message naming the
// variable when a value cannot be understood.
bool ReadWindowSettings(const Environment& env, WindowSettings& settings, std::string& error);

// The command line: options first, then the program's own words (after
// "--", or from the first word that is not an option; a word such as -5 is
// a number for the program, not an option).
struct CommandLine {
  bool help = false;
  bool version = false;
  struct Setting {
    std::string option, name, value;
  };
  std::vector<Setting> settings;  // in the order given
  std::string program_words;      // one blank apart
  bool program_words_given = false;
};

// False with a one-line message for an unknown option or a missing value.
bool ParseCommandLine(std::span<const char* const> args, CommandLine& line, std::string& error);

// Applies the options over what the file and the environment set.
bool ApplyCommandLine(const CommandLine& line, WindowSettings& settings, std::string& error);

// ---- the settings file ----

// $XDG_CONFIG_HOME/flyover/flyover.conf, or ~/.config/flyover/flyover.conf
// when XDG_CONFIG_HOME is unset or not absolute; empty when neither can be had.
std::string SettingsFilePath(const Environment& env);

// Reads "name = value" lines ('#' starts a comment) into `settings`. A file
// that does not exist sets nothing and is no error. A link is followed only
// when it is the user's own; anything but a regular file (a FIFO, a device)
// or a file above 1 MiB is not read: false with a one-line warning naming the
// file, and `settings` as it was. A file read is true: every line understood
// is used, and `warning` names (file and line) those that were not, or is
// empty.
bool ReadSettingsFile(const std::string& path, WindowSettings& settings, std::string& warning);

// The settings file's lines as ReadSettingsFile reads them; `name` is the
// file's, for the warning. False, with the one-line warning, when some line
// was not understood; the others are used all the same.
bool ParseSettingsText(const std::string& name, std::string_view text, WindowSettings& settings, std::string& warning);

// A settings file's text with the window's place and fullscreen state: the
// earlier text's lines kept but the window's own, which come last; no
// earlier text gives a comment line first.
std::string SettingsTextWithPlace(std::optional<std::string_view> earlier, const WindowPlace& place, bool fullscreen);

// The file with the window's place and fullscreen state: the lines the user
// wrote are kept, the window's own lines replaced. Written beside and moved
// into place, so it is complete or as it was, with the mode it had. Through
// a link only when the link and the regular file it leads to are the
// user's; never into a FIFO or a device, nor a file the reader refuses.
bool WriteSettingsFile(const std::string& path, const WindowPlace& place, bool fullscreen, std::string& error);

}  // namespace flyover::host
