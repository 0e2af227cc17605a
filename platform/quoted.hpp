// Text a user gave, quoted for a message of one line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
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

// A word for a POSIX shell: as it is when it holds only characters no shell
// treats specially, otherwise in single quotes, or as $'...' with escapes when
// it holds control characters (a newline would end the line it stands on):
// control characters, quotes and backslashes as three octal digits, which no
// following character can lengthen. A shell gives back the exact bytes.
inline std::string ShellWord(std::string_view text) {
  const auto harmless = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("_-.,/:=@%+", c) != nullptr);
  };
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
  bool plain = !text.empty();
  bool any_control = false;
  for (char c : text) {
    plain = plain && harmless(c);
    any_control = any_control || control(c);
  }
  if (plain) return std::string(text);
  if (any_control) {
    std::string word = "$'";
    for (char c : text) {
      if (control(c) || c == '\'' || c == '\\') {
        std::array<char, 5> octal{};
        std::snprintf(octal.data(), octal.size(), "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
        word += octal.data();
      } else {
        word += c;
      }
    }
    return word + "'";
  }
  std::string word = "'";
  for (char c : text) {
    if (c == '\'')
      word += "'\\''";  // close the quotes, an escaped quote, open them again
    else
      word += c;
  }
  return word + "'";
}

// A file's name in a message of one line: as the shell would take it
// (ShellWord), its first 80 bytes at most, "..." after it where it was cut.
inline std::string NameForMessage(std::string_view name) {
  constexpr std::size_t kMostShown = 80;
  if (name.size() <= kMostShown) return ShellWord(name);
  return ShellWord(name.substr(0, kMostShown)) + "...";
}

}  // namespace flyover::platform
