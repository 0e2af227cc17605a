// Physical keys to set-1 scan codes. The table is keyed by the key's USB HID
// usage (keyboard page), which is what SDL calls a scancode: a key keeps its
// code whatever the keyboard layout says is printed on it.
#pragma once

#include <cstdint>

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

}  // namespace flyover::host
