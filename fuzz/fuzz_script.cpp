// The input script parser: any bytes give events or one error of one line;
// the events, formatted and parsed again, are the same events; read piece by
// piece the script gives what it gives whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "input/script.hpp"

namespace {

using flyover::fuzz::Expect;
using flyover::input::ScriptEvent;

bool Same(const ScriptEvent& a, const ScriptEvent& b) {
  if (a.iteration != b.iteration || a.kind != b.kind) return false;
  switch (a.kind) {
    case ScriptEvent::Kind::Key:
      return a.scancode == b.scancode && a.down == b.down;
    case ScriptEvent::Kind::MouseMove:
      return a.dx == b.dx && a.dy == b.dy;
    case ScriptEvent::Kind::MouseButton:
      return a.button == b.button && a.down == b.down;
  }
  return false;
}

bool SameEvents(const std::vector<ScriptEvent>& a, const std::vector<ScriptEvent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!Same(a[i], b[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text = flyover::fuzz::Text(data, size);
  flyover::input::ScriptLimits limits;
  limits.line_bytes = 512;  // small limits, so that the fuzzer reaches them
  limits.events = 64;

  std::vector<ScriptEvent> events;
  const auto error = flyover::input::ParseScript(text, events, limits);
  if (error) {
    Expect(events.empty(), "a bad script gives events");
    Expect(error->line >= 1, "an error without its line");
    Expect(error->message.find('\n') == std::string::npos, "an error of more than one line");
    for (char c : error->message) Expect(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "an unprintable error");
  }

  // Piece by piece, in pieces of a size the input chooses.
  const std::size_t piece = size > 0 ? 1 + data[0] % 17 : 1;
  std::vector<ScriptEvent> pieced;
  flyover::input::ScriptReader reader(pieced, limits);
  std::optional<flyover::input::ScriptError> pieced_error;
  for (std::size_t at = 0; at < text.size() && !pieced_error; at += piece)
    pieced_error = reader.feed(text.substr(at, piece));
  if (!pieced_error) pieced_error = reader.end();
  Expect(pieced_error.has_value() == error.has_value(), "pieces and the whole disagree on an error");
  if (error)
    Expect(pieced_error->line == error->line && pieced_error->message == error->message, "another error in pieces");
  Expect(SameEvents(pieced, events), "pieces and the whole give other events");

  // Formatted and read back: the same events.
  std::string again;
  for (const ScriptEvent& e : events) again += flyover::input::FormatEvent(e) + "\n";
  std::vector<ScriptEvent> back;
  Expect(!flyover::input::ParseScript(again, back).has_value(), "a formatted event does not read back");
  Expect(SameEvents(back, events), "formatted events read back as others");
  return 0;
}
