/*
 * Turns settings given as names and values, from a settings file, environment variables or the
 * command line, into one WindowSettings, and writes the window's place back to the file. Every
 * source ends in SetWindowSetting, which checks one value and sets it; since a later single value
 * replaces an earlier one, the order in which a caller applies the sources decides which wins. The
 * command line is first split into pairs by ParseCommandLine and only set by ApplyCommandLine.
 * Writing reads the file again, so that its other lines survive, and replaces only the window's
 * own lines.
 */
#include "host/window_settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <sstream>

#include "host/clock_text.hpp"
#include "host/file_in_place.hpp"
#include "host/keymap.hpp"
#include "host/script_file.hpp"
#include "platform/quoted.hpp"

namespace flyover::host {

namespace {

// Only these exact lower-case words count, so "On" is refused; a refused word leaves the value as
// it was.
bool ReadSwitch(std::string_view text, bool& value) {
  if (text == "1" || text == "on" || text == "yes" || text == "true") {
    value = true;
    return true;
  }
  if (text == "0" || text == "off" || text == "no" || text == "false") {
    value = false;
    return true;
  }
  return false;
}

// The number has to be the whole text: "60x" stops before the end and is refused, as are "+5" and
// " 5", because from_chars takes neither a plus sign nor leading blanks. A number too large for an
// int comes back as an error code. The value changes only on success.
bool ReadInt(std::string_view text, int low, int high, int& value) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < low || n > high) return false;
  value = n;
  return true;
}

std::string Quoted(std::string_view text) { return platform::QuotedForMessage(text); }

// Carriage returns go too, because ForEachLine cuts at the line feed alone and a CRLF file leaves
// one on each line. The result is a view into the caller's text.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The window's own lines in the settings file, rewritten at every end.
constexpr const char* kPlaceNames[] = {"fullscreen", "window_x", "window_y", "window_width", "window_height"};
// What the settings file may set besides.
constexpr const char* kFileNames[] = {"fps",   "aspect", "integer_scale", "vsync", "screenshots", "mouse_sensitivity",
                                      "rumble"};

bool IsOneOf(std::string_view name, std::span<const char* const> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// Command-line options and the settings they set; a value of nullptr takes
// the next word.
const struct {
  const char* option;
  const char* name;
  const char* value;
} kOptions[] = {
    {"--fps", "fps", nullptr},
    {"--clock", "clock", nullptr},
    {"--record", "record", nullptr},
    {"--play", "play", nullptr},
    {"--scale", "scale", nullptr},
    {"--fullscreen", "fullscreen", "1"},
    {"--no-aspect", "aspect", "0"},
    {"--no-integer-scale", "integer_scale", "0"},
    {"--vsync", "vsync", "1"},
    {"--no-vsync", "vsync", "0"},
    {"--screenshots", "screenshots", nullptr},
};

}  // namespace

// The message names what was expected but not where the value came from; callers put the variable,
// the option or the line in front. A refused bind_ value may already have added some of its names,
// so a caller that carries on after a failure has to work on a copy, as ParseSettingsText does.
bool SetWindowSetting(std::string_view name, std::string_view value, WindowSettings& s, std::string& error) {
  const auto expected = [&](std::string_view what) {
    error = "expected " + std::string(what) + ", got " + Quoted(value);
    return false;
  };
  if (name == "fps") {
    if (!ReadInt(value, 0, kMaxFps, s.fps)) return expected("presentations per second, 0.." + std::to_string(kMaxFps));
  } else if (name == "clock") {
    s.clock = ParseClockText(value);
    if (!s.clock) return expected("HH:MM, HH:MM:SS or HH:MM:SS.CC");
  } else if (name == "record" || name == "play") {
    if (value.empty()) return expected("a file name");
    (name == "record" ? s.record_path : s.play_path) = std::string(value);
  } else if (name.starts_with("bind_")) {
    // bind_KEY = NAME[, NAME...]: names as the window gives a key's place,
    // checked when the window opens.
    const std::string_view key = name.substr(5);
    if (UsageOfProgramKey(key) == 0) return expected("bind_ and one of up, down, left, right, space, ctrl, m, esc");
    // Counts this value's names only, since the bindings may already hold those of earlier lines.
    // A value of nothing but commas and blanks leaves it at 0 and is refused.
    std::size_t added = 0;
    // With "Up, W" the first comma is at 2: "Up" is taken and three characters go, leaving " W".
    // No comma is found there, so the minimum makes it the size, 2, "W" is taken, and the rest
    // becomes empty, which ends the loop.
    for (std::string_view rest = value; !rest.empty();) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      const std::string_view one = Trimmed(rest.substr(0, comma));
      rest.remove_prefix(std::min(comma + 1, rest.size()));
      if (one.empty()) continue;
      // The limit is on all keys together, not on each one. Names are added to those already
      // there, so two lines for the same key both count.
      if (s.bindings.size() >= kMaxBindings) return expected("at most " + std::to_string(kMaxBindings) + " keys bound");
      s.bindings.emplace_back(std::string(key), std::string(one));
      ++added;
    }
    if (added == 0) return expected("key names, a comma between two");
  } else if (name == "mouse_sensitivity") {
    double f = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), f);
    // Written as a negated range so that NaN, which from_chars can read and which fails every
    // comparison, is refused as well.
    if (ec != std::errc() || end != value.data() + value.size() || !(f > 0 && f <= 100))
      return expected("a factor above 0, at most 100");
    s.mouse_sensitivity = f;
  } else if (name == "screenshots") {
    if (value.empty()) return expected("a folder");
    s.screenshots = std::string(value);
  } else if (name == "aspect" || name == "integer_scale" || name == "fullscreen" || name == "vsync" ||
             name == "rumble") {
    // The last arm takes whatever name is left, so a switch added to the condition above needs an
    // arm of its own here, or it would set integer_scale.
    bool* target = name == "aspect"       ? &s.shape.aspect_correction
                   : name == "fullscreen" ? &s.fullscreen
                   : name == "vsync"      ? &s.vsync
                   : name == "rumble"     ? &s.rumble
                                          : &s.shape.integer_scale;
    if (!ReadSwitch(value, *target)) return expected("0 or 1");
  } else if (name == "scale") {
    if (!ReadInt(value, 1, kMaxScale, s.scale))
      return expected("a whole multiple of the picture, 1.." + std::to_string(kMaxScale));
  } else if (name == "threads") {
    if (!ReadInt(value, 1, kMaxDrawingThreads, s.threads))
      return expected("drawing threads, 1.." + std::to_string(kMaxDrawingThreads));
  } else if (IsOneOf(name, kPlaceNames)) {
    // Each line carries one field, so it is filled into a copy of the place so far and stored only
    // once the value is good. The name "fullscreen" is among kPlaceNames but is taken by the
    // switches above and does not get here.
    WindowPlace place = s.place.value_or(WindowPlace{});
    const bool size = name == "window_width" || name == "window_height";
    int& field = name == "window_x"       ? place.x
                 : name == "window_y"     ? place.y
                 : name == "window_width" ? place.w
                                          : place.h;
    // Positions may be negative, as on a display left of or above the main one. The bound of
    // 1048576 keeps a sum such as x + w far inside an int.
    constexpr int kFar = 1 << 20;
    if (!ReadInt(value, size ? 1 : -kFar, kFar, field)) return expected(size ? "a size in pixels" : "a position");
    s.place = place;
  } else {
    error = "unknown setting " + Quoted(name);
    return false;
  }
  return true;
}

bool ReadWindowSettings(const Environment& env, WindowSettings& settings, std::string& error) {
  const struct {
    const char* variable;
    const char* name;
  } variables[] = {{"FLYOVER_FPS", "fps"},
                   {"FLYOVER_CLOCK", "clock"},
                   {"FLYOVER_RECORD", "record"},
                   {"FLYOVER_ASPECT", "aspect"},
                   {"FLYOVER_INTEGER_SCALE", "integer_scale"},
                   {"FLYOVER_THREADS", "threads"}};
  for (const auto& v : variables) {
    const char* value = env(v.variable);
    // A variable set to nothing counts as not set, so it raises no error for an empty value.
    if (value == nullptr || *value == '\0') continue;
    if (!SetWindowSetting(v.name, value, settings, error)) {
      error = std::string(v.variable) + ": " + error;
      return false;
    }
  }
  return true;
}

// Values are only collected here, in the order given; their ranges are checked in
// ApplyCommandLine. With "--fps=60 demo 5" the pair fps and "60" is stored, "demo" ends the
// options, and the program's words become "demo 5".
bool ParseCommandLine(std::span<const char* const> args, CommandLine& line, std::string& error) {
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view word = args[i];
    // The marker itself is dropped, so the program's own words may begin with a dash after it.
    if (word == "--") {
      ++i;
      break;
    }
    // A word that is not an option, or a negative number, starts the program's own words.
    if (word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9') || word[1] == '.') break;
    // The words after it are still read, so an unknown option later on fails the parse even when
    // help was asked for.
    if (word == "--help" || word == "-h") {
      line.help = true;
      continue;
    }
    if (word == "--version") {
      line.version = true;
      continue;
    }
    const std::size_t equals = word.find('=');
    const std::string_view option = word.substr(0, equals);
    bool known = false;
    // The loop runs on after a match, so option names in the table must stay unique: a second row
    // with the same name would store a second pair and might take another word.
    for (const auto& o : kOptions) {
      if (option != o.option) continue;
      known = true;
      std::string value;
      if (o.value != nullptr) {
        if (equals != std::string_view::npos) {
          error = std::string(option) + " takes no value";
          return false;
        }
        value = o.value;
      } else if (equals != std::string_view::npos) {
        value = std::string(word.substr(equals + 1));
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like: "--fps --vsync" makes "--vsync" the
        // value, which is then refused as a number when it is applied.
        value = args[++i];
      } else {
        error = std::string(option) + " needs a value";
        return false;
      }
      line.settings.push_back({std::string(option), o.name, value});
    }
    if (!known) {
      error = "unknown option " + Quoted(word) + " (flyover --help lists them)";
      return false;
    }
  }
  // Kept apart from the joined text because a single empty word gives an empty text too, yet was
  // given.
  line.program_words_given = i < args.size();
  for (std::size_t first = i; i < args.size(); ++i) {
    if (i > first) line.program_words += ' ';
    line.program_words += args[i];
  }
  return true;
}

// Pairs are set in the order they were typed, so "--vsync --no-vsync" ends with vsync off. The
// first failure stops it, with the earlier pairs already set.
bool ApplyCommandLine(const CommandLine& line, WindowSettings& settings, std::string& error) {
  for (const auto& s : line.settings) {
    if (!SetWindowSetting(s.name, s.value, settings, error)) {
      error = s.option + ": " + error;
      return false;
    }
  }
  return true;
}

// A folder that is not an absolute path is passed over, and the next choice is tried. The result
// is empty when neither variable gives one.
std::string SettingsFilePath(const Environment& env) {
  const char* config = env("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/flyover/flyover.conf";
  const char* home = env("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/flyover/flyover.conf";
  return {};
}

namespace {

// More than this is no settings file: nobody writes a mebibyte of settings.
constexpr std::size_t kMostSettingsBytes = std::size_t{1} << 20;

// Missing and Refused are kept apart because the writer starts a new file for the first but must
// leave the second alone.
enum class Read : unsigned char { Missing, Text, Refused };

// The settings file's bytes, read without waiting (a FIFO), without
// following a link someone else made, and within the size limit. A file that
// is not there is Missing; anything that is not a regular file of at most a
// mebibyte, or cannot be read, is Refused with a one-line reason.
Read ReadSettingsText(const std::string& path, std::string& text, std::string& why) {
  const auto refused = [&](std::string reason) {
    why = platform::NameForMessage(path) + ": " + std::move(reason);
    return Read::Refused;
  };
  // O_NONBLOCK lets the open of a FIFO with no writer return at once, so the check below can
  // refuse it; O_NOCTTY keeps a terminal opened by this name from becoming the controlling one.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) {
    // A link: followed only when it is the user's own.
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) return refused(std::strerror(errno));
    if (link.st_uid != ::geteuid()) return refused("a link that is not the user's");
    fd = ::open(path.c_str(), kFlags);
  }
  // The user's own link to a file that does not exist ends here as Missing too.
  if (fd < 0) return errno == ENOENT ? Read::Missing : refused(std::strerror(errno));
  struct stat info {};
  // Asked of the open descriptor rather than the path, so the file checked is the file read.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!regular || static_cast<std::size_t>(info.st_size) > kMostSettingsBytes) {
    ::close(fd);
    return refused(!regular ? "not a regular file" : "larger than 1 MiB");
  }
  text.clear();
  // The size is watched again while reading, since the file can grow after fstat. The callback
  // stops the reading once the limit is passed, and the test after it reports that.
  const int error = ReadPieces(fd, [&](std::string_view piece) {
    text.append(piece);
    return text.size() <= kMostSettingsBytes;
  });
  if (error != 0) return refused(std::strerror(error));
  if (text.size() > kMostSettingsBytes) return refused("larger than 1 MiB");
  return Read::Text;
}

// The lines of a text, the last one with or without its line end.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  // "a\nb" and "a\nb\n" both give two lines; a final line end does not add an empty one, and an
  // empty text gives none.
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    each(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

}  // namespace

bool ParseSettingsText(const std::string& name, std::string_view text, WindowSettings& settings, std::string& warning) {
  // Every line understood is used; each other one is named once, and stays
  // in the file as it stands when the file is rewritten.
  constexpr int kNamed = 3;  // lines named in the warning; the rest are counted
  // Blank lines and comments are counted in the number as well, so it matches the line an editor
  // shows.
  int number = 0, bad = 0;
  std::string named;
  ForEachLine(text, [&](std::string_view whole) {
    ++number;
    const std::string_view line = Trimmed(whole);
    if (line.empty() || line[0] == '#') return;
    std::string error;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = "expected \"name = value\"";
    } else {
      const std::string_view setting = Trimmed(line.substr(0, equals));
      // Tried on a copy, so a line that fails halfway, such as a bind_ with too many names, leaves
      // nothing behind.
      WindowSettings read = settings;
      // SetWindowSetting knows more names than a file may use: clock, record, play, scale and
      // threads are refused here.
      if (!IsOneOf(setting, kPlaceNames) && !IsOneOf(setting, kFileNames) && !setting.starts_with("bind_"))
        error = "unknown setting " + Quoted(setting);
      else if (SetWindowSetting(setting, Trimmed(line.substr(equals + 1)), read, error))
        settings = read;
    }
    if (error.empty()) return;
    // Only the first bad line carries the file's name; the next two follow as "; line N". With
    // five bad lines, three are named and the end reads "; and 2 lines more".
    if (++bad <= kNamed)
      named += (bad == 1 ? platform::NameForMessage(name) + ":" : std::string("; line ")) + std::to_string(number) +
               ": " + error;
  });
  // A place without its size is no place.
  if (settings.place && (settings.place->w <= 0 || settings.place->h <= 0)) settings.place.reset();
  if (bad == 0) return true;
  if (bad > kNamed) named += "; and " + std::to_string(bad - kNamed) + " lines more";
  warning = named + (bad == 1 ? " (the line is kept, not used)" : " (the lines are kept, not used)");
  return false;
}

// No earlier text means there is no file yet, and only then is the heading comment written. Old
// place lines are left out wherever they stand, and one fresh set goes at the end, so repeated
// saves do not pile them up.
std::string SettingsTextWithPlace(std::optional<std::string_view> earlier, const WindowPlace& place, bool fullscreen) {
  std::ostringstream out;
  if (!earlier) {
    out << "# flyover settings: fps, aspect, integer_scale and vsync may be set here too\n";
  } else {
    ForEachLine(*earlier, [&](std::string_view text) {
      const std::string_view line = Trimmed(text);
      const std::size_t equals = line.find('=');
      // The search for "=" has to come first: finding one proves the line is not empty, which
      // makes line[0] valid.
      if (equals != std::string_view::npos && line[0] != '#' && IsOneOf(Trimmed(line.substr(0, equals)), kPlaceNames))
        return;
      // The untrimmed text is written, which keeps indentation and carriage returns; a last line
      // without a line end gains one.
      out << text << '\n';
    });
  }
  out << "fullscreen = " << (fullscreen ? 1 : 0) << "\nwindow_x = " << place.x << "\nwindow_y = " << place.y
      << "\nwindow_width = " << place.w << "\nwindow_height = " << place.h << '\n';
  return out.str();
}

// A missing file is a success with no warning. Lines that were not understood also return true but
// fill the warning, so a caller has to look at it in both cases; false means that nothing was
// read.
bool ReadSettingsFile(const std::string& path, WindowSettings& settings, std::string& warning) {
  std::string text;
  warning.clear();
  switch (ReadSettingsText(path, text, warning)) {
    case Read::Missing:
      return true;
    case Read::Refused:
      return false;
    case Read::Text:
      break;
  }
  ParseSettingsText(path, text, settings, warning);
  return true;
}

bool WriteSettingsFile(const std::string& path, const WindowPlace& place, bool fullscreen, std::string& error) {
  // Takes its reason from errno, so it must be called straight after the call that failed; refuse
  // is for reasons that are not in errno.
  const auto fail = [&](const std::string& where) {
    error = platform::NameForMessage(where) + ": " + std::strerror(errno);
    return false;
  };
  const auto refuse = [&](std::string_view why) {
    error = platform::NameForMessage(path) + ": " + std::string(why);
    return false;
  };
  // The folders on the way, as a new folder of the user's.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    // The search starts at 1 to pass over the root's slash: "/home/u/.config/flyover/flyover.conf"
    // tries "/home", "/home/u" and so on, and stops before the file's own name.
    const std::string folder = path.substr(0, slash);
    // A folder already there is the usual case. A plain file in a folder's place gives EEXIST as
    // well, and is caught by the lstat below, which then fails with something other than ENOENT.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return fail(folder);
  }
  // Written through a link only to a regular file of the user's own; never
  // into a FIFO or a device.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    std::string target;
    if (S_ISLNK(info.st_mode)) {
      if (info.st_uid != ::geteuid()) return refuse("a link that is not the user's");
      if (const int why = FollowLinks(path, target); why != 0) return refuse(std::strerror(why));
      // This overwrites info with the target's, so the two tests after it judge the file at the
      // end of the link and not the link.
      if (::lstat(target.c_str(), &info) != 0) return refuse("a link to no file");
    }
    if (!S_ISREG(info.st_mode)) return refuse("not a regular file");
    if (info.st_uid != ::geteuid()) return refuse("not the user's file");
  } else if (errno != ENOENT) {
    return fail(path);
  }
  std::string earlier, why;
  // A view into the earlier text, which must stay unchanged until the new text has been built.
  std::optional<std::string_view> kept;
  switch (ReadSettingsText(path, earlier, why)) {
    case Read::Refused:
      // Going on without the old text would write a file that has lost the user's own lines, so
      // nothing is written.
      error = why;
      return false;
    case Read::Missing:
      break;
    case Read::Text:
      kept = earlier;
      break;
  }
  const std::string text = SettingsTextWithPlace(kept, place, fullscreen);

  // Written beside and put in place in one step: complete or not at all.
  OutputFile file;
  if (!file.open(path, error) || !file.write(text.data(), text.size(), error)) return false;
  Placement placement;
  OutputFile* const files[] = {&file};
  return placement.apply(files, error);
}

}  // namespace flyover::host
