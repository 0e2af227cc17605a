/*
 * Turns name=value words into a PageOptions, stopping at the first word it cannot use with a
 * one-line error. Each word is split at its first equals sign, its name looked up in a table and
 * checked for repetition, and its value then parsed by the branch for that name. Options are
 * filled in as the words are read, so after a failure they may hold values from earlier words.
 */
#include "host/page_options.hpp"

#include <charconv>

#include "host/clock_text.hpp"
#include "host/window_settings.hpp"
#include "platform/quoted.hpp"

namespace flyover::host {

namespace {

std::string Quoted(std::string_view text) { return platform::QuotedForMessage(text); }

// A whole number lowest..highest written in plain digits.
std::optional<int32_t> Count(std::string_view text, int32_t lowest, int32_t highest) {
  bool digits = !text.empty();
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digit test is needed because from_chars itself takes a minus sign; ec catches overflow, so
  // 2147483648 is refused, while 007 gives 7.
  if (!digits || ec != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
    return std::nullopt;
  return value;
}

// The mode is handed to the program as its command line, which reads any
// number; a whole number, perhaps signed, is what the page accepts.
bool WholeNumber(std::string_view text) {
  // One sign at most is dropped: -5 passes, but a lone - or +-5 does not. Size is not checked.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  bool digits = !text.empty();
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  return digits;
}

constexpr int32_t kMost = 2'147'483'647;

}  // namespace

bool ParsePageOptions(std::span<const std::string_view> words, PageOptions& options, std::string& error) {
  constexpr std::string_view kNames[] = {"mode", "clock", "frame-cs", "frames", "input", "fps"};
  bool seen[std::size(kNames)] = {};
  for (const std::string_view word : words) {
    const std::size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    // Without an equals sign the value is empty, which every branch here that parses numbers
    // refuses; later equals signs stay in the value, so input=a?b=c gives a?b=c.
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
    std::size_t which = 0;
    while (which < std::size(kNames) && kNames[which] != name) ++which;
    if (which == std::size(kNames)) {
      error = "unknown option " + Quoted(name) + " (mode, clock, frame-cs, frames, input, fps)";
      return false;
    }
    if (seen[which]) {
      error = std::string(name) + " is given twice";
      return false;
    }
    seen[which] = true;
    const auto bad = [&](std::string_view expected) {
      error = std::string(name) + ": expected " + std::string(expected) + ", got " + Quoted(value);
      return false;
    };
    if (name == "mode") {
      if (!WholeNumber(value)) return bad("a number: 0 boxes, 1 flat triangles, 2 textured triangles");
      options.command_line = std::string(value);
    } else if (name == "clock") {
      options.clock = ParseClockText(value);
      if (!options.clock) return bad("HH:MM, HH:MM:SS or HH:MM:SS.CC");
    } else if (name == "frame-cs") {
      options.frame_cs = Count(value, 1, kMost);
      if (!options.frame_cs) return bad("hundredths per presentation, 1 or more");
    } else if (name == "frames") {
      options.frames = Count(value, 0, kMost);
      if (!options.frames) return bad("a frame-loop iteration, 0 or more");
    } else if (name == "input") {
      if (value.empty()) return bad("the address of a script");
      options.input = std::string(value);
    } else {
      // Only fps is left here, so a name added to kNames needs its own branch above. The local
      // result keeps options.fps unchanged when the value is refused.
      const auto fps = Count(value, 0, kMaxFps);
      if (!fps) return bad("presentations per second, 0.." + std::to_string(kMaxFps) + " (0 unpaced)");
      options.fps = *fps;
    }
  }
  return true;
}

}  // namespace flyover::host
