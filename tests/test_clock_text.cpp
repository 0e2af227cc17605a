/*
 * Checks the conversion between clock text and hundredths of a second since midnight, both ways.
 * One table drives two tests: the first compares each parse with the expected count or refusal,
 * the second takes just the refused rows and looks at the message. Writing is checked on fixed
 * values and by reading the result back.
 */
#include "host/clock_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace flyover::host {
namespace {

struct ParseCase {
  const char* text;
  std::optional<int32_t> hundredths;
};

// The hour takes one or two digits. Seconds and hundredths may be left out, but hundredths need
// seconds before them, so 12:00.50 is refused.
const ParseCase kParses[] = {
    {"12:34:56.78", ((12 * 60 + 34) * 60 + 56) * 100 + 78},
    {"00:00:00.00", 0},
    {"23:59:59.99", kDayHundredths - 1},
    {"12:00", 12 * 360'000},
    {"7:05", 7 * 360'000 + 5 * 6'000},
    {"0:00:01.07", 107},
    {"7:5", std::nullopt},  // minutes and seconds take two digits
    {"12:0", std::nullopt},
    {"noon", std::nullopt},
    {"12:00:00:00", std::nullopt},
    {"12:00.50", std::nullopt},
    {"12::00", std::nullopt},
    {":00", std::nullopt},
    {"12:00:0x", std::nullopt},
    {"+1:00", std::nullopt},
    {"12:00:00.5x", std::nullopt},
    {"12:00:01", 12 * 360'000 + 100},
    {"12:00:00.50", 12 * 360'000 + 50},
    {"24:00", std::nullopt},
    {"12:60", std::nullopt},
    {"12:00:60", std::nullopt},
    {"12:00:00.5", std::nullopt},  // hundredths take two digits
    {"12:00:00.500", std::nullopt},
    {"12", std::nullopt},
    {"", std::nullopt},
    {"12:", std::nullopt},
    {"12:00:", std::nullopt},
    {"12:00:00.", std::nullopt},
    {"123:00", std::nullopt},
    {" 12:00", std::nullopt},
    {"12:00 ", std::nullopt},
    {"-1:00", std::nullopt},
    {"12.00", std::nullopt},
};

TEST(ClockText, ReadsTheTimeOfDayWithFewerPartsAllowed) {
  for (const ParseCase& c : kParses) EXPECT_EQ(ParseClockText(c.text), c.hundredths) << '"' << c.text << '"';
}

TEST(ClockText, SaysWhyATextIsRefused) {
  for (const ParseCase& c : kParses) {
    // Asks whether a value is present, not whether it is non-zero, so midnight (0) counts as
    // accepted.
    if (c.hundredths) continue;
    std::string why;
    EXPECT_FALSE(ParseClockText(c.text, &why).has_value());
    EXPECT_NE(why.find("bad clock \"" + std::string(c.text) + "\""), std::string::npos) << why;
  }
}

TEST(ClockText, WritesHoursMinutesSecondsAndHundredthsInTwoDigitsEach) {
  EXPECT_EQ(FormatClockText(0), "00:00:00.00");
  // 12 * 360'000 + 31 * 6'000 + 7 * 100 + 43.
  EXPECT_EQ(FormatClockText(4'506'743), "12:31:07.43");
  EXPECT_EQ(FormatClockText(kDayHundredths - 1), "23:59:59.99");
}

TEST(ClockText, WhatIsWrittenReadsBackTheSame) {
  // A step is 12 min 57.77 s, so all four parts of the text vary over the 112 times tried.
  for (int32_t t = 0; t < kDayHundredths; t += 77'777) EXPECT_EQ(ParseClockText(FormatClockText(t)), t);
}

TEST(ClockText, TheHostClockIsATimeOfDay) {
  const int32_t now = LocalTimeOfDay();
  EXPECT_GE(now, 0);
  EXPECT_LT(now, kDayHundredths);
}

}  // namespace
}  // namespace flyover::host
