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

}  // namespace

bool ReadWindowSettings(const Environment& env, WindowSettings& settings, std::string& error) {
  if (const std::string_view fps = Value(env, "FLYOVER_FPS"); !fps.empty()) {
    int n = 0;
    const auto [end, ec] = std::from_chars(fps.data(), fps.data() + fps.size(), n);
    if (ec != std::errc() || end != fps.data() + fps.size() || n < 0 || n > kMaxFps) {
      error = "FLYOVER_FPS: expected presentations per second, 0.." + std::to_string(kMaxFps) + ", got " + Quoted(fps);
      return false;
    }
    settings.fps = n;
  }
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
