#include "host/keymap.hpp"

#include <array>

namespace flyover::host {

namespace {

struct Entry {
  int usage;
  uint8_t scancode;
  uint8_t character;
};

// One line per physical key: USB usage, set-1 code, unshifted character.
// Grey keys land on their keypad twins: the keyboard sends them behind an E0h
// prefix which the hook's "AND 127" indexing cannot tell apart.
// clang-format off
constexpr Entry kEntries[] = {
    // Letters: usages 04h..1Dh in alphabetical order, codes in keyboard rows.
    {0x04, 30, 'a'}, {0x05, 48, 'b'}, {0x06, 46, 'c'}, {0x07, 32, 'd'}, {0x08, 18, 'e'}, {0x09, 33, 'f'},
    {0x0A, 34, 'g'}, {0x0B, 35, 'h'}, {0x0C, 23, 'i'}, {0x0D, 36, 'j'}, {0x0E, 37, 'k'}, {0x0F, 38, 'l'},
    {0x10, 50, 'm'}, {0x11, 49, 'n'}, {0x12, 24, 'o'}, {0x13, 25, 'p'}, {0x14, 16, 'q'}, {0x15, 19, 'r'},
    {0x16, 31, 's'}, {0x17, 20, 't'}, {0x18, 22, 'u'}, {0x19, 47, 'v'}, {0x1A, 17, 'w'}, {0x1B, 45, 'x'},
    {0x1C, 21, 'y'}, {0x1D, 44, 'z'},
    // Digit row 1..9, 0.
    {0x1E, 2, '1'}, {0x1F, 3, '2'}, {0x20, 4, '3'}, {0x21, 5, '4'}, {0x22, 6, '5'}, {0x23, 7, '6'},
    {0x24, 8, '7'}, {0x25, 9, '8'}, {0x26, 10, '9'}, {0x27, 11, '0'},
    // Enter, Esc, Backspace, Tab, Space.
    {0x28, 28, 13}, {0x29, 1, 27}, {0x2A, 14, 8}, {0x2B, 15, 9}, {0x2C, 57, ' '},
    // Punctuation: - = [ ] \ (ISO #) ; ' ` , . /
    {0x2D, 12, '-'}, {0x2E, 13, '='}, {0x2F, 26, '['}, {0x30, 27, ']'}, {0x31, 43, '\\'}, {0x32, 43, '\\'},
    {0x33, 39, ';'}, {0x34, 40, '\''}, {0x35, 41, '`'}, {0x36, 51, ','}, {0x37, 52, '.'}, {0x38, 53, '/'},
    // Caps Lock, F1..F12 (F11 and F12 are 87 and 88: they came after the keypad).
    {0x39, 58, 0}, {0x3A, 59, 0}, {0x3B, 60, 0}, {0x3C, 61, 0}, {0x3D, 62, 0}, {0x3E, 63, 0}, {0x3F, 64, 0},
    {0x40, 65, 0}, {0x41, 66, 0}, {0x42, 67, 0}, {0x43, 68, 0}, {0x44, 87, 0}, {0x45, 88, 0},
    // Scroll Lock (Print Screen and Pause send multi-byte sequences and have no entry).
    {0x47, 70, 0},
    // Grey Insert, Home, Page Up, Delete, End, Page Down, Right, Left, Down, Up.
    {0x49, 82, 0}, {0x4A, 71, 0}, {0x4B, 73, 0}, {0x4C, 83, 0}, {0x4D, 79, 0}, {0x4E, 81, 0},
    {0x4F, 77, 0}, {0x50, 75, 0}, {0x51, 80, 0}, {0x52, 72, 0},
    // Num Lock, keypad / * - + Enter.
    {0x53, 69, 0}, {0x54, 53, '/'}, {0x55, 55, '*'}, {0x56, 74, '-'}, {0x57, 78, '+'}, {0x58, 28, 13},
    // Keypad 1..9, 0, '.' (their characters depend on Num Lock: none is given).
    {0x59, 79, 0}, {0x5A, 80, 0}, {0x5B, 81, 0}, {0x5C, 75, 0}, {0x5D, 76, 0}, {0x5E, 77, 0},
    {0x5F, 71, 0}, {0x60, 72, 0}, {0x61, 73, 0}, {0x62, 82, 0}, {0x63, 83, 0},
    // The extra key of the 102-key (ISO) keyboard, left of Z; the menu key.
    {0x64, 86, '\\'}, {0x65, 93, 0},
    // Left Ctrl, Shift, Alt, GUI; right Ctrl, Shift, Alt, GUI.
    {0xE0, 29, 0}, {0xE1, 42, 0}, {0xE2, 56, 0}, {0xE3, 91, 0},
    {0xE4, 29, 0}, {0xE5, 54, 0}, {0xE6, 56, 0}, {0xE7, 92, 0},
};
// clang-format on

constexpr std::array<KeyCode, kUsageCount> BuildTable() {
  std::array<KeyCode, kUsageCount> table{};
  for (const Entry& e : kEntries) table[static_cast<std::size_t>(e.usage)] = KeyCode{e.scancode, e.character};
  return table;
}

constexpr std::array<KeyCode, kUsageCount> kTable = BuildTable();

constexpr bool UsagesAscendAndFit() {
  int previous = -1;
  for (const Entry& e : kEntries) {
    if (e.usage <= previous || e.usage >= kUsageCount || e.scancode == 0 || e.scancode > 127) return false;
    previous = e.usage;
  }
  return true;
}
static_assert(UsagesAscendAndFit(), "one line per usage, in order, each with a set-1 code below 128");

}  // namespace

KeyCode KeyCodeOfUsage(int usage) {
  if (usage < 0 || usage >= kUsageCount) return {};
  return kTable[static_cast<std::size_t>(usage)];
}

int UsageOfProgramKey(std::string_view name) {
  constexpr std::pair<std::string_view, int> kKeys[] = {
      {"up", 0x52},    {"down", 0x51}, {"left", 0x50}, {"right", 0x4F},
      {"space", 0x2C}, {"ctrl", 0xE0}, {"m", 0x10},    {"esc", 0x29},
  };
  for (const auto& [key, usage] : kKeys)
    if (key == name) return usage;
  return 0;
}

KeyAliases BuildKeyAliases(const std::vector<std::pair<std::string, std::string>>& bindings,
                           const std::function<int(const std::string&)>& usage_of_name, std::string& warning) {
  KeyAliases aliases{};
  for (const auto& [key, name] : bindings) {
    const int target = UsageOfProgramKey(key);
    const int usage = usage_of_name(name);
    if (target == 0 || usage <= 0 || usage >= kUsageCount || KeyCodeOfUsage(usage).scancode == 0) {
      if (warning.empty()) warning = "no key is called \"" + name + "\" (bind_" + key + ")";
      continue;
    }
    aliases[static_cast<std::size_t>(usage)] = static_cast<uint8_t>(target);
  }
  return aliases;
}

}  // namespace flyover::host
