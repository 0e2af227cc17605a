// Recorded input: one event a line, by frame-loop iteration.
//
//   ITERATION key NAME down|up
//   ITERATION mouse move DX DY
//   ITERATION mouse left|right down|up
//
// '#' starts a comment, on a line of its own or after an event; blank lines
// are skipped, and a UTF-8 byte-order mark at the start is passed over. NAME
// is esc, up, down, left, right, space, ctrl or m (any case), or a scan code
// 0..127.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/input.hpp"

namespace flyover::input {

struct ScriptEvent {
  enum class Kind : uint8_t { Key, MouseMove, MouseButton };
  int32_t iteration = 0;
  Kind kind = Kind::Key;
  uint8_t scancode = 0;  // Key
  bool down = false;     // Key, MouseButton
  MouseButton button = MouseButton::Left;
  int32_t dx = 0, dy = 0;  // MouseMove

  static ScriptEvent Key(int32_t iteration, uint8_t scancode, bool down) {
    ScriptEvent e;
    e.iteration = iteration;
    e.kind = Kind::Key;
    e.scancode = scancode;
    e.down = down;
    return e;
  }
  static ScriptEvent Move(int32_t iteration, int32_t dx, int32_t dy) {
    ScriptEvent e;
    e.iteration = iteration;
    e.kind = Kind::MouseMove;
    e.dx = dx;
    e.dy = dy;
    return e;
  }
  static ScriptEvent Button(int32_t iteration, MouseButton button, bool down) {
    ScriptEvent e;
    e.iteration = iteration;
    e.kind = Kind::MouseButton;
    e.button = button;
    e.down = down;
    return e;
  }
};

struct ScriptError {
  int line = 0;  // 1-based
  std::string message;
};

// How much a script may hold: a file that never ends (/dev/zero) is an
// error, not a machine out of memory.
struct ScriptLimits {
  std::size_t bytes = std::size_t{1} << 30;  // 1 GiB
  std::size_t events = 10'000'000;
  std::size_t line_bytes = 64 * 1024;  // room for a recording's replay line with a long quoted path
};

// Reads a script as its bytes come, holding no more than the line being read.
// After an error it takes nothing more; the events are then cleared.
class ScriptReader {
 public:
  explicit ScriptReader(std::vector<ScriptEvent>& events, ScriptLimits limits = {});
  std::optional<ScriptError> feed(std::string_view bytes);
  // The end of the file: the last line, if it has no line end.
  std::optional<ScriptError> end();

 private:
  std::optional<ScriptError> line(std::string_view text);
  std::optional<ScriptError> fail(std::string message);

  std::vector<ScriptEvent>& events_;
  ScriptLimits limits_;
  std::string partial_;  // the line so far
  std::size_t bytes_ = 0;
  int line_number_ = 0;
  bool failed_ = false;
};

// Parses a whole script; on success the events are in file order.
std::optional<ScriptError> ParseScript(std::string_view text, std::vector<ScriptEvent>& events,
                                       ScriptLimits limits = {});

// One line of the script format, without the line end: into a buffer of the
// caller's (nothing allocated, for recording as it happens), or as a string.
inline constexpr std::size_t kEventTextMax = 64;
std::string_view FormatEvent(const ScriptEvent& event, std::span<char, kEventTextMax> out);
std::string FormatEvent(const ScriptEvent& event);

// Applies one event to the devices, as the host would deliver it.
void ApplyEvent(Input& input, const ScriptEvent& event);

}  // namespace flyover::input
