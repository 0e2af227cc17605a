/*
 * Turns the browser's key names into USB HID usages by searching one compile-time table from the
 * top, and hands out the list of names. The list is built from the same table, so the two cannot
 * disagree, and compilation stops if a row is out of usage order.
 */
#include "host/key_names.hpp"

#include <array>
#include <iterator>

namespace flyover::host {

namespace {

struct Name {
  std::string_view code;
  int usage;
};

// One line per name, in the order of the usages. The browser calls the key
// left of Z (ISO) "IntlBackslash" and the ISO key beside Enter "Backslash",
// like the ANSI backslash; older browsers named the GUI keys "OS".
// clang-format off
constexpr Name kNames[] = {
    {"KeyA", 0x04}, {"KeyB", 0x05}, {"KeyC", 0x06}, {"KeyD", 0x07}, {"KeyE", 0x08}, {"KeyF", 0x09},
    {"KeyG", 0x0A}, {"KeyH", 0x0B}, {"KeyI", 0x0C}, {"KeyJ", 0x0D}, {"KeyK", 0x0E}, {"KeyL", 0x0F},
    {"KeyM", 0x10}, {"KeyN", 0x11}, {"KeyO", 0x12}, {"KeyP", 0x13}, {"KeyQ", 0x14}, {"KeyR", 0x15},
    {"KeyS", 0x16}, {"KeyT", 0x17}, {"KeyU", 0x18}, {"KeyV", 0x19}, {"KeyW", 0x1A}, {"KeyX", 0x1B},
    {"KeyY", 0x1C}, {"KeyZ", 0x1D},
    {"Digit1", 0x1E}, {"Digit2", 0x1F}, {"Digit3", 0x20}, {"Digit4", 0x21}, {"Digit5", 0x22},
    {"Digit6", 0x23}, {"Digit7", 0x24}, {"Digit8", 0x25}, {"Digit9", 0x26}, {"Digit0", 0x27},
    {"Enter", 0x28}, {"Escape", 0x29}, {"Backspace", 0x2A}, {"Tab", 0x2B}, {"Space", 0x2C},
    {"Minus", 0x2D}, {"Equal", 0x2E}, {"BracketLeft", 0x2F}, {"BracketRight", 0x30}, {"Backslash", 0x31},
    {"Semicolon", 0x33}, {"Quote", 0x34}, {"Backquote", 0x35}, {"Comma", 0x36}, {"Period", 0x37},
    {"Slash", 0x38}, {"CapsLock", 0x39},
    {"F1", 0x3A}, {"F2", 0x3B}, {"F3", 0x3C}, {"F4", 0x3D}, {"F5", 0x3E}, {"F6", 0x3F},
    {"F7", 0x40}, {"F8", 0x41}, {"F9", 0x42}, {"F10", 0x43}, {"F11", 0x44}, {"F12", 0x45},
    {"PrintScreen", 0x46}, {"ScrollLock", 0x47}, {"Pause", 0x48},
    {"Insert", 0x49}, {"Home", 0x4A}, {"PageUp", 0x4B}, {"Delete", 0x4C}, {"End", 0x4D}, {"PageDown", 0x4E},
    {"ArrowRight", 0x4F}, {"ArrowLeft", 0x50}, {"ArrowDown", 0x51}, {"ArrowUp", 0x52},
    {"NumLock", 0x53}, {"NumpadDivide", 0x54}, {"NumpadMultiply", 0x55}, {"NumpadSubtract", 0x56},
    {"NumpadAdd", 0x57}, {"NumpadEnter", 0x58},
    {"Numpad1", 0x59}, {"Numpad2", 0x5A}, {"Numpad3", 0x5B}, {"Numpad4", 0x5C}, {"Numpad5", 0x5D},
    {"Numpad6", 0x5E}, {"Numpad7", 0x5F}, {"Numpad8", 0x60}, {"Numpad9", 0x61}, {"Numpad0", 0x62},
    {"NumpadDecimal", 0x63}, {"IntlBackslash", 0x64}, {"ContextMenu", 0x65},
    {"ControlLeft", 0xE0}, {"ShiftLeft", 0xE1}, {"AltLeft", 0xE2}, {"MetaLeft", 0xE3}, {"OSLeft", 0xE3},
    {"ControlRight", 0xE4}, {"ShiftRight", 0xE5}, {"AltRight", 0xE6}, {"MetaRight", 0xE7}, {"OSRight", 0xE7},
};
// clang-format on

constexpr auto kCodes = [] {
  // Sized and filled from the table, so a new row needs no second edit here.
  std::array<std::string_view, std::size(kNames)> codes{};
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = kNames[i].code;
  return codes;
}();

constexpr bool NamesInUsageOrder() {
  int previous = 0;
  for (const Name& n : kNames) {
    // Equal neighbours pass because two names may share a usage: MetaLeft and OSLeft are both
    // 0xE3. A step down, such as 0x05 before 0x04, fails.
    if (n.usage < previous) return false;
    previous = n.usage;
  }
  return true;
}
static_assert(NamesInUsageOrder(), "one line per name, in the order of the usages");

}  // namespace

// The match is exact, case included. A usage found here need not have a scan code: PrintScreen
// gives 0x46, for which KeyCodeOfUsage returns zeros, and PageInput::push then drops the key.
int UsageOfKeyName(std::string_view code) {
  for (const Name& n : kNames)
    if (n.code == code) return n.usage;
  // KeyCodeOfUsage answers a negative usage with zeros, so the result can be passed on unchecked.
  return -1;
}

// The span views a constant with static storage, so it stays valid after the call.
std::span<const std::string_view> KeyNames() { return kCodes; }

}  // namespace flyover::host
