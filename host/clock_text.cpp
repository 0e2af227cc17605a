/*
 * Converts between clock text and hundredths of a second since midnight, and reads the local time
 * in the same unit. Parsing first cuts the text at the dot and the colons, then checks the digits
 * of each part, then the ranges, so the reason given is that of the first check to fail.
 * Formatting takes the count apart again by division. The functions share no state.
 */
#include "host/clock_text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/quoted.hpp"

namespace flyover::host {

namespace {

// One field of digits, `min_digits` to two of them.
bool ReadField(std::string_view text, std::size_t min_digits, int32_t& out) {
  // With at most two digits the value stays within 0..99 and cannot overflow; an empty field fails
  // here too.
  if (text.size() < min_digits || text.size() > 2) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::optional<int32_t> ParseClockText(std::string_view text, std::string* why) {
  auto fail = [&](std::string_view reason) -> std::optional<int32_t> {
    if (why) *why = "bad clock " + platform::QuotedForMessage(text) + ": " + std::string(reason);
    return std::nullopt;
  };

  // HH:MM, then optionally :SS, then optionally .CC.
  std::string_view rest = text;
  std::string_view hundredths;
  const std::size_t dot = text.find('.');
  const bool has_hundredths = dot != std::string_view::npos;
  if (has_hundredths) {
    rest = text.substr(0, dot);
    hundredths = text.substr(dot + 1);
  }
  std::array<std::string_view, 3> fields{};  // hours, minutes, seconds
  std::size_t count = 0;
  for (;;) {
    // Tested before the store, so a fourth part is refused instead of written past the array.
    if (count == fields.size()) return fail("too many parts (HH:MM:SS.CC)");
    const std::size_t colon = rest.find(':');
    // Without a colon the length is npos, which takes all that is left. A trailing colon, as in
    // "12:30:", leaves an empty third field that ReadField refuses.
    fields[count++] = rest.substr(0, colon);
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  if (count < 2) return fail("needs at least hours and minutes (HH:MM:SS.CC)");
  if (has_hundredths && count < 3) return fail("hundredths come after the seconds (HH:MM:SS.CC)");

  int32_t h = 0, m = 0, s = 0, c = 0;
  if (!ReadField(fields[0], 1, h) || !ReadField(fields[1], 2, m) || (count == 3 && !ReadField(fields[2], 2, s)) ||
      (has_hundredths && !ReadField(hundredths, 2, c)))
    return fail("expected HH:MM:SS.CC, two digits for all but the hours");
  if (h > 23) return fail("hours must be 0..23");
  if (m > 59) return fail("minutes must be 0..59");
  if (s > 59) return fail("seconds must be 0..59");
  // 1:02:03.04 gives 3723 seconds, so 372304; parts left out count as 0.
  return ((h * 60 + m) * 60 + s) * 100 + c;
}

std::string FormatClockText(int32_t hundredths) {
  // The remainder of a negative count is negative, so a day is added and the remainder taken
  // again: -1 becomes 8,639,999, shown as 23:59:59.99.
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
  // Without the cap, 23:59:60 would give 8,640,000, one past the day's last hundredth.
  const int32_t second_of_day =
      (local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59);  // a leap second counts as the one before
  return second_of_day * 100 + cs;
}

}  // namespace flyover::host
