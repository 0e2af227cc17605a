// The time of day as people write it, HH:MM:SS.CC, and the host's own clock
// in the hundredths since midnight that the program reads. Both hosts and
// both command lines use these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace flyover::host {

inline constexpr int32_t kDayHundredths = 8'640'000;

// "HH:MM", "HH:MM:SS" or "HH:MM:SS.CC": hours 0..23 in one or two digits,
// minutes and seconds 0..59 and hundredths 0..99 in two. Anything else gives
// nothing, and says why in *why when asked.
std::optional<int32_t> ParseClockText(std::string_view text, std::string* why = nullptr);

// "HH:MM:SS.CC" of hundredths since midnight, 0..8,639,999.
std::string FormatClockText(int32_t hundredths);

// Hundredths of a second since local midnight, now.
int32_t LocalTimeOfDay();

}  // namespace flyover::host
