#include "host/window_settings.hpp"

#include <charconv>
#include <string_view>

#include "host/clock_text.hpp"

namespace flyover::host {

namespace {

std::string_view Value(const Environment& env, const char* name) {
  const char* v = env(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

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

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A whole number lo..hi, when the variable is set.
bool ReadWhole(const Environment& env, const char* name, const char* what, int lo, int hi, int& out,
               std::string& error) {
  const std::string_view text = Value(env, name);
  if (text.empty()) return true;
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi) {
    error = std::string(name) + ": expected " + what + ", " + std::to_string(lo) + ".." + std::to_string(hi) +
            ", got " + Quoted(text);
    return false;
  }
  out = n;
  return true;
}

}  // namespace

bool ReadWindowSettings(const Environment& env, WindowSettings& settings, std::string& error) {
  if (!ReadWhole(env, "FLYOVER_FPS", "presentations per second", 0, kMaxFps, settings.fps, error)) return false;
  if (!ReadWhole(env, "FLYOVER_THREADS", "drawing threads", 1, kMaxDrawingThreads, settings.threads, error))
    return false;
  if (const std::string_view clock = Value(env, "FLYOVER_CLOCK"); !clock.empty()) {
    settings.clock = ParseClockText(clock);
    if (!settings.clock) {
      error = "FLYOVER_CLOCK: expected HH:MM, HH:MM:SS or HH:MM:SS.CC, got " + Quoted(clock);
      return false;
    }
  }
  settings.record_path = std::string(Value(env, "FLYOVER_RECORD"));
  const struct {
    const char* name;
    bool* value;
  } switches[] = {{"FLYOVER_ASPECT", &settings.shape.aspect_correction},
                  {"FLYOVER_INTEGER_SCALE", &settings.shape.integer_scale}};
  for (const auto& s : switches) {
    const std::string_view text = Value(env, s.name);
    if (!text.empty() && !ReadSwitch(text, *s.value)) {
      error = std::string(s.name) + ": expected 0 or 1, got " + Quoted(text);
      return false;
    }
  }
  return true;
}

}  // namespace flyover::host
