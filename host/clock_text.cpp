#include "host/clock_text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace flyover::host {

namespace {

// Reads one to `max_digits` digits at `pos`; false if there are none.
bool ReadDigits(std::string_view text, std::size_t& pos, std::size_t min_digits, std::size_t max_digits,
                int32_t& value) {
  std::size_t count = 0;
  value = 0;
  while (pos < text.size() && count < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  return count >= min_digits;
}

}  // namespace

std::optional<int32_t> ParseClockText(std::string_view text) {
  std::size_t pos = 0;
  int32_t h = 0, m = 0, s = 0, c = 0;
  if (!ReadDigits(text, pos, 1, 2, h)) return std::nullopt;
  if (pos >= text.size() || text[pos++] != ':' || !ReadDigits(text, pos, 1, 2, m)) return std::nullopt;
  if (pos < text.size()) {
    if (text[pos++] != ':' || !ReadDigits(text, pos, 1, 2, s)) return std::nullopt;
    if (pos < text.size()) {
      if (text[pos++] != '.' || !ReadDigits(text, pos, 2, 2, c)) return std::nullopt;
    }
  }
  if (pos != text.size() || h > 23 || m > 59 || s > 59) return std::nullopt;
  return ((h * 60 + m) * 60 + s) * 100 + c;
}

std::string FormatClockText(int32_t hundredths) {
  const int32_t t = ((hundredths % kDayHundredths) + kDayHundredths) % kDayHundredths;
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%02d:%02d:%02d.%02d", static_cast<int>(t / 360'000),
                static_cast<int>(t / 6'000 % 60), static_cast<int>(t / 100 % 60), static_cast<int>(t % 100));
  return std::string(text.data());
}

int32_t LocalTimeOfDay() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // to_time_t may round or truncate: take the hundredths from what is left
  // after the whole seconds it gave, kept in 0..99.
  const auto fraction = duration_cast<milliseconds>(now - system_clock::from_time_t(seconds)).count();
  const auto cs = static_cast<int32_t>(fraction < 0 ? 0 : (fraction > 999 ? 99 : fraction / 10));
  const int32_t second_of_day = (local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59);
  return second_of_day * 100 + cs;
}

}  // namespace flyover::host
