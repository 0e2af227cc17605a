// The browser's names for physical keys (KeyboardEvent.code: "KeyA",
// "ArrowUp", "ControlLeft") to the USB HID usages the key table is keyed by,
// so the page reaches the same set-1 codes as the window: by position on the
// keyboard, whatever the layout prints on the key.
#pragma once

#include <span>
#include <string_view>

namespace flyover::host {

// The USB HID keyboard usage of a key named as KeyboardEvent.code names it;
// -1 for names the table does not know (media keys, "Unidentified").
int UsageOfKeyName(std::string_view code);

// Every name the table knows, in the order of their usages.
std::span<const std::string_view> KeyNames();

}  // namespace flyover::host
