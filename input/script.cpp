/*
 * Turns script text into ScriptEvents, writes them back as text and applies them to an Input.
 * ScriptReader takes the bytes in pieces of any size: feed() joins them into lines, line() drops
 * comments and splits words, ParseEvent() reads the words, and the event goes onto the caller's
 * vector. end() must follow the last feed(), or a final line without a newline is lost. The
 * parsing helpers that return an optional string give nothing on success and the message on
 * failure; the first failure empties the vector and stops the reader.
 */
#include "input/script.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

#include "platform/quoted.hpp"

namespace flyover::input {
namespace {

struct KeyName {
  std::string_view name;
  uint8_t scancode;
};

// The keys a script names; any other key goes by its scan code.
constexpr std::array<KeyName, 8> kKeyNames{{
    {"esc", scan::kEsc},
    {"up", scan::kUp},
    {"down", scan::kDown},
    {"left", scan::kLeft},
    {"right", scan::kRight},
    {"space", scan::kSpace},
    {"ctrl", scan::kCtrl},
    {"m", scan::kM},
}};

// KeyState has 128 entries and KeyEvent masks the code with 127, so a code of 200 would land on
// 72, the up key.
constexpr int kHighestScanCode = 127;

// Changes A to Z alone, whatever the locale; other bytes, UTF-8 among them, must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The carriage return counts as a blank, which is how the CR of a CRLF line end disappears. The
// newline is absent because feed() has already cut the lines there.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The words of one line, split at blanks. A line holds at most a few words;
// anything past the last slot is kept only to be reported.
struct Words {
  // The longest event, a mouse move, has five words; the sixth slot holds the first word too many,
  // for the message.
  static constexpr std::size_t kSlots = 6;
  std::array<std::string_view, kSlots> word{};
  std::size_t count = 0;
  // A word past the end reads as empty, so the parsers can ask for w[3] or w[4] unchecked and take
  // an empty word as a missing one.
  std::string_view operator[](std::size_t i) const { return i < count ? word[i] : std::string_view{}; }
};

Words SplitWords(std::string_view line) {
  Words w;
  std::size_t i = 0;
  while (i < line.size() && w.count < Words::kSlots) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    w.word[w.count++] = line.substr(start, i - start);
  }
  return w;
}

std::string Quoted(std::string_view s) { return platform::QuotedForMessage(s); }

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A decimal integer with an optional sign, all of the word.
enum class Number { Ok, NotANumber, OutOfRange };
Number ParseSigned(std::string_view s, int32_t& out) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Refuses the empty word, a lone sign and a doubled one such as "+-5", so s.front() below has a
  // character to read.
  if (!AllDigits(digits)) return Number::NotANumber;
  // from_chars takes a minus sign but not a plus sign.
  const char* first = s.front() == '+' ? s.data() + 1 : s.data();
  const char* last = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(first, last, out);
  if (ec == std::errc::result_out_of_range) return Number::OutOfRange;
  return (ec == std::errc{} && ptr == last) ? Number::Ok : Number::NotANumber;
}

// Up or down, for keys and buttons.
std::optional<std::string> ParseDirection(std::string_view word, std::string_view after, bool& down) {
  if (word.empty()) return "expected \"down\" or \"up\" after " + std::string(after);
  if (SameWord(word, "down")) {
    down = true;
    return std::nullopt;
  }
  if (SameWord(word, "up")) {
    down = false;
    return std::nullopt;
  }
  return "expected \"down\" or \"up\", found " + Quoted(word);
}

std::optional<std::string> ParseKeyName(std::string_view word, uint8_t& scancode) {
  if (word.empty()) return std::string("expected a key name after \"key\"");
  for (const auto& k : kKeyNames) {
    if (SameWord(word, k.name)) {
      scancode = k.scancode;
      return std::nullopt;
    }
  }
  // Codes may carry leading zeros: "072" is 72, the same key as "up". A number too large for
  // int32_t fails in from_chars and gets the same range message as 128.
  if (AllDigits(word)) {
    int32_t code = 0;
    const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), code);
    if (ec == std::errc{} && ptr == word.data() + word.size() && code <= kHighestScanCode) {
      scancode = static_cast<uint8_t>(code);
      return std::nullopt;
    }
    return "scan code " + std::string(word) + " is out of range 0..127";
  }
  return "unknown key " + Quoted(word) + ": expected esc, up, down, left, right, space, ctrl, m or a scan code 0..127";
}

std::optional<std::string> ParseMoveAmount(std::string_view word, std::string_view what, int32_t& out) {
  if (word.empty()) return "expected DX and DY after \"move\"";
  switch (ParseSigned(word, out)) {
    case Number::Ok:
      return std::nullopt;
    case Number::OutOfRange:
      return std::string(what) + " " + std::string(word) + " is out of range";
    case Number::NotANumber:
      break;
  }
  return "expected an integer " + std::string(what) + ", found " + Quoted(word);
}

// One event line (not blank, not a comment); the number of words it uses on success.
std::optional<std::string> ParseEvent(const Words& w, ScriptEvent& e, std::size_t& used) {
  const std::string_view iteration = w[0];
  // A sign is refused here, so "-1" is no iteration number, and a failure of from_chars below can
  // only mean that the number is too large.
  if (!AllDigits(iteration)) return "expected an iteration number (0 or more), found " + Quoted(iteration);
  const auto [ptr, ec] = std::from_chars(iteration.data(), iteration.data() + iteration.size(), e.iteration);
  if (ec != std::errc{} || ptr != iteration.data() + iteration.size())
    return "iteration " + std::string(iteration) + " is out of range";

  const std::string_view device = w[1];
  if (device.empty()) return std::string("expected \"key\" or \"mouse\" after the iteration");

  if (SameWord(device, "key")) {
    e.kind = ScriptEvent::Kind::Key;
    if (auto err = ParseKeyName(w[2], e.scancode)) return err;
    if (auto err = ParseDirection(w[3], "the key name", e.down)) return err;
    // The words this event is made of, the iteration included; line() reports whatever comes after
    // them.
    used = 4;
    return std::nullopt;
  }

  if (SameWord(device, "mouse")) {
    const std::string_view action = w[2];
    if (SameWord(action, "move")) {
      e.kind = ScriptEvent::Kind::MouseMove;
      if (auto err = ParseMoveAmount(w[3], "DX", e.dx)) return err;
      if (auto err = ParseMoveAmount(w[4], "DY", e.dy)) return err;
      used = 5;
      return std::nullopt;
    }
    if (SameWord(action, "left") || SameWord(action, "right")) {
      e.kind = ScriptEvent::Kind::MouseButton;
      e.button = SameWord(action, "left") ? MouseButton::Left : MouseButton::Right;
      if (auto err = ParseDirection(w[3], "the button", e.down)) return err;
      used = 4;
      return std::nullopt;
    }
    if (action.empty()) return std::string("expected \"move\", \"left\" or \"right\" after \"mouse\"");
    return "expected \"move\", \"left\" or \"right\" after \"mouse\", found " + Quoted(action);
  }

  return "expected \"key\" or \"mouse\", found " + Quoted(device);
}

// Empty for a key without a name. Enter is one: its code 28 is written as a number, which
// ParseKeyName reads back.
std::string_view KeyNameOf(uint8_t scancode) {
  for (const auto& k : kKeyNames)
    if (k.scancode == scancode) return k.name;
  return {};
}

// The character a key types, as the system's handler would queue it.
uint8_t KeyCharacter(uint8_t scancode) {
  switch (scancode) {
    case scan::kEsc:
      return 27;
    case scan::kEnter:
      return 13;
    case scan::kSpace:
      return ' ';
    case scan::kM:
      return 'm';
    default:
      // The arrows, ctrl and the other keys queue a character of 0, and their scan code tells them
      // apart.
      return 0;
  }
}

}  // namespace

ScriptReader::ScriptReader(std::vector<ScriptEvent>& events, ScriptLimits limits) : events_(events), limits_(limits) {
  events_.clear();
}

// The vector is emptied so that half a script is not taken for a whole one. Afterwards feed() and
// end() return nothing, so the error comes once and the caller must keep it.
std::optional<ScriptError> ScriptReader::fail(std::string message) {
  failed_ = true;
  events_.clear();
  // line() may be reading partial_ itself when it fails, so the message must already be a string
  // of its own, not a view into it.
  partial_.clear();
  return ScriptError{line_number_, std::move(message)};
}

// Each turn takes the bytes up to the next newline. Both limits are checked before anything is
// stored or parsed, so partial_ cannot grow past the line limit plus one CR, however the bytes are
// cut.
std::optional<ScriptError> ScriptReader::feed(std::string_view bytes) {
  while (!failed_ && !bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    const bool complete = end != std::string_view::npos;
    bytes_ += piece.size() + (complete ? 1 : 0);
    if (bytes_ > limits_.bytes) {
      ++line_number_;
      return fail("the script is longer than " + std::to_string(limits_.bytes) + " bytes");
    }
    // The limit leaves the line end out: a CR that ends the bytes so far may
    // be the first half of a CRLF.
    const std::size_t so_far = partial_.size() + piece.size();
    // When the piece is empty, as when a CRLF is split between two calls, the last character so
    // far is in partial_.
    const char last = !piece.empty() ? piece.back() : !partial_.empty() ? partial_.back() : '\0';
    // With a limit of 100, 100 characters and a CR pass as 101. If another character follows
    // instead of the newline, the line has 102, no longer ends in a CR, and fails.
    if (so_far > limits_.line_bytes + (last == '\r' ? 1 : 0)) {
      ++line_number_;
      // Enough of the line to show, and no more.
      const std::size_t shown = std::min<std::size_t>(limits_.line_bytes, 80);
      if (partial_.size() < shown) partial_.append(piece.substr(0, shown - partial_.size()));
      return fail("the line is longer than " + std::to_string(limits_.line_bytes) +
                  " bytes: " + platform::QuotedForMessage(std::string_view(partial_).substr(0, shown), true));
    }
    if (!complete) {
      partial_.append(piece);
      break;
    }
    std::optional<ScriptError> error;
    // A line that lies wholly in these bytes is parsed where it is, without a copy; one begun in
    // an earlier call is joined first.
    if (partial_.empty()) {
      error = line(piece);
    } else {
      partial_.append(piece);
      error = line(partial_);
      partial_.clear();
    }
    if (error) return error;
    bytes.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<ScriptError> ScriptReader::end() {
  // A script that ends in a newline has nothing left over, so no empty last line is counted.
  if (failed_ || partial_.empty()) return std::nullopt;
  // Moved out first because line() can fail, and fail() clears partial_. The clear() after the
  // move is needed since a moved-from string has no promised content.
  const std::string last = std::move(partial_);
  partial_.clear();
  return line(last);
}

std::optional<ScriptError> ScriptReader::line(std::string_view text) {
  ++line_number_;
  // Some editors put this mark at the start of a file; left in, it would stick to the first
  // iteration number and make it unreadable.
  if (line_number_ == 1 && text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  // A comment runs from '#' to the end of the line.
  text = text.substr(0, text.find('#'));

  const Words w = SplitWords(text);
  // Blank and comment lines give no event but have been counted, so messages name the line an
  // editor shows.
  if (w.count == 0) return std::nullopt;

  ScriptEvent e;
  std::size_t used = 0;
  if (auto err = ParseEvent(w, e, used)) return fail(std::move(*err));
  // In "5 key up down now" there are five words and used is 4, so w[4], "now", is reported.
  if (w.count > used) return fail("unexpected " + Quoted(w[used]) + " after the event");
  // Checked before adding, so exactly limits_.events events are accepted and the next one fails.
  if (events_.size() == limits_.events) return fail("more than " + std::to_string(limits_.events) + " events");
  events_.push_back(e);
  return std::nullopt;
}

std::optional<ScriptError> ParseScript(std::string_view text, std::vector<ScriptEvent>& events, ScriptLimits limits) {
  ScriptReader reader(events, limits);
  if (auto error = reader.feed(text)) return error;
  return reader.end();
}

// The view returned points into `out` and lasts no longer than it. A move with a ten-digit
// iteration and two amounts of -2147483648 takes 45 characters, and snprintf adds a closing zero,
// so kEventTextMax must be at least 46 for the events a script can hold.
std::string_view FormatEvent(const ScriptEvent& event, std::span<char, kEventTextMax> out) {
  int n = 0;
  switch (event.kind) {
    case ScriptEvent::Kind::Key: {
      const std::string_view name = KeyNameOf(event.scancode);
      if (name.empty()) {
        n = std::snprintf(out.data(), out.size(), "%d key %d %s", static_cast<int>(event.iteration),
                          static_cast<int>(event.scancode), event.down ? "down" : "up");
      } else {
        // The precision bounds the name, since a string_view does not promise a closing zero.
        n = std::snprintf(out.data(), out.size(), "%d key %.*s %s", static_cast<int>(event.iteration),
                          static_cast<int>(name.size()), name.data(), event.down ? "down" : "up");
      }
      break;
    }
    case ScriptEvent::Kind::MouseMove:
      n = std::snprintf(out.data(), out.size(), "%d mouse move %d %d", static_cast<int>(event.iteration),
                        static_cast<int>(event.dx), static_cast<int>(event.dy));
      break;
    case ScriptEvent::Kind::MouseButton:
      n = std::snprintf(out.data(), out.size(), "%d mouse %s %s", static_cast<int>(event.iteration),
                        event.button == MouseButton::Left ? "left" : "right", event.down ? "down" : "up");
      break;
  }
  // snprintf's count leaves the closing zero out, and so does the view; a negative count, its sign
  // of an error, gives an empty one.
  return {out.data(), n > 0 ? static_cast<std::size_t>(n) : 0};
}

std::string FormatEvent(const ScriptEvent& event) {
  std::array<char, kEventTextMax> buffer{};
  // Copied into a string because the buffer ends with this function.
  return std::string(FormatEvent(event, buffer));
}

// Does not look at event.iteration: calling this at the right iteration, and in the script's
// order, is up to the caller.
void ApplyEvent(Input& input, const ScriptEvent& event) {
  switch (event.kind) {
    case ScriptEvent::Kind::Key:
      // KeyEvent uses the character for a key going down while the hook is not installed;
      // otherwise it is ignored.
      KeyEvent(input, event.scancode, event.down, KeyCharacter(event.scancode));
      break;
    case ScriptEvent::Kind::MouseMove:
      MouseMove(input.mouse, event.dx, event.dy);
      break;
    case ScriptEvent::Kind::MouseButton:
      MouseButtonEvent(input.mouse, event.button, event.down);
      break;
  }
}

}  // namespace flyover::input
