// Physical keys to set-1 scan codes. The table is keyed by the key's USB HID
// usage (keyboard page), which is what SDL calls a scancode: a key keeps its
// code whatever the keyboard layout says is printed on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace flyover::host {

// The set-1 make code a physical key sends (0 for keys the PC keyboard has no
// code for) and the character the system's key queue stores for it unshifted
// (0 for keys without one).
struct KeyCode {
  uint8_t scancode = 0;
  uint8_t character = 0;
};

inline constexpr int kUsageCount = 232;  // up to and including right GUI (E7h)

// The code of one USB HID keyboard usage; {0, 0} for usages outside the table.
KeyCode KeyCodeOfUsage(int usage);

// The program's keys a binding may add keys for, by the names input scripts
// use (up down left right space ctrl m esc): the usage of the key each is.
int UsageOfProgramKey(std::string_view name);

// Extra keys for the program's keys: for each usage, the usage of the key it
// stands for (0: itself). Built from (program key, key name) pairs, the
// names looked up by `usage_of_name` (a key's place, as the window names
// it; 0 when unknown); a name it does not know is named in `warning`.
using KeyAliases = std::array<uint8_t, kUsageCount>;
KeyAliases BuildKeyAliases(const std::vector<std::pair<std::string, std::string>>& bindings,
                           const std::function<int(const std::string&)>& usage_of_name, std::string& warning);

}  // namespace flyover::host
