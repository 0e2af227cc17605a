// Text a user gave, quoted for a message of one line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace flyover::platform {

// At most 80 bytes of the text in double quotes, each byte that is not
// printable ASCII (and the quote and backslash) as \xHH, "..." where it was
// cut, and the closing quote always there: a line, a NUL or a terminal's
// escape sequence in the text cannot break the message. `cut` says the text
// is already a part of something longer.
inline std::string QuotedForMessage(std::string_view text, bool cut = false) {
  constexpr std::size_t kMostShown = 80;
  std::string q = "\"";
  for (std::size_t i = 0; i < text.size() && i < kMostShown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      q += static_cast<char>(c);
    } else {
      char hex[5] = {};
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
      q += hex;
    }
  }
  if (cut || text.size() > kMostShown) q += "...";
  return q + "\"";
}

}  // namespace flyover::platform
