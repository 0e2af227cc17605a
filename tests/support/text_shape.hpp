// Whether a text has a given shape: in the shape, '#' stands for one digit and
// '*' for one or more, everything else for itself. Lighter to build than
// std::regex, which is all the tests need of it.
#pragma once

#include <string_view>

namespace flyover::testing {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool HasShape(std::string_view text, std::string_view shape) {
  std::size_t t = 0;
  for (const char s : shape) {
    if (s == '#' || s == '*') {
      if (t >= text.size() || !IsDigit(text[t])) return false;
      ++t;
      if (s == '*')
        while (t < text.size() && IsDigit(text[t])) ++t;
    } else {
      if (t >= text.size() || text[t] != s) return false;
      ++t;
    }
  }
  return t == text.size();
}

static_assert(HasShape("12.345 s", "*.### s"));
static_assert(HasShape("7.000 s", "*.### s"));
static_assert(!HasShape("12.34 s", "*.### s"));
static_assert(!HasShape(".345 s", "*.### s"));
static_assert(!HasShape("12.345 s!", "*.### s"));
static_assert(HasShape("09:30:00.05", "##:##:##.##"));
static_assert(!HasShape("9:30:00.05", "##:##:##.##"));

}  // namespace flyover::testing
