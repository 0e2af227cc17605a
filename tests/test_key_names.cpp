/*
 * Follows a key from the browser's name for it to a USB usage through UsageOfKeyName, then to a
 * set-1 scan code through KeyCodeOfUsage. Fixed samples pin both steps, and a sweep over
 * KeyNames() checks that the names together reach each code the usage table can send.
 */
#include "host/key_names.hpp"

#include <gtest/gtest.h>

#include <set>

#include "host/keymap.hpp"

namespace flyover::host {
namespace {

TEST(KeyNames, TheBrowsersNamesReachTheSameCodesAsTheWindowsKeys) {
  const struct {
    const char* code;
    int usage;
    uint8_t scancode;
  } cases[] = {
      {"Escape", 0x29, 1},       {"KeyA", 0x04, 30},          {"KeyM", 0x10, 50},     {"KeyZ", 0x1D, 44},
      {"Digit1", 0x1E, 2},       {"Digit0", 0x27, 11},        {"Space", 0x2C, 57},    {"Enter", 0x28, 28},
      {"ControlLeft", 0xE0, 29}, {"ControlRight", 0xE4, 29},  {"ArrowUp", 0x52, 72},  {"ArrowDown", 0x51, 80},
      {"ArrowLeft", 0x50, 75},   {"ArrowRight", 0x4F, 77},    {"Numpad8", 0x60, 72},  {"NumpadEnter", 0x58, 28},
      {"Backslash", 0x31, 43},   {"IntlBackslash", 0x64, 86}, {"Quote", 0x34, 40},    {"Backquote", 0x35, 41},
      {"F1", 0x3A, 59},          {"F12", 0x45, 88},           {"MetaLeft", 0xE3, 91}, {"OSLeft", 0xE3, 91},
      {"AltRight", 0xE6, 56},    {"ShiftRight", 0xE5, 54},    {"CapsLock", 0x39, 58},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UsageOfKeyName(c.code), c.usage) << c.code;
    EXPECT_EQ(KeyCodeOfUsage(UsageOfKeyName(c.code)).scancode, c.scancode) << c.code;
  }
}

// The match is exact: "keya" fails on case and "KeyA " on its trailing space. The answer for no
// match is -1 because 0 is itself an index into the usage table.
TEST(KeyNames, NamesOutsideTheTableHaveNoUsage) {
  for (const char* code : {"", "Unidentified", "keya", "KeyA ", "AudioVolumeUp", "Fn", "F25"})
    EXPECT_EQ(UsageOfKeyName(code), -1) << '"' << code << '"';
}

TEST(KeyNames, EveryCodeTheWindowsKeysSendThePagesKeysSendToo) {
  // The browser has one name, "Backslash", for the ANSI backslash and the ISO
  // key beside Enter; both send 43. No set-1 code is out of the page's reach.
  std::set<int> page_codes;
  for (const std::string_view code : KeyNames()) {
    const int usage = UsageOfKeyName(code);
    // Stops here because KeyCodeOfUsage(-1) gives code 0, which would slip into the set unnoticed.
    ASSERT_NE(usage, -1) << code;
    page_codes.insert(KeyCodeOfUsage(usage).scancode);
  }
  for (int usage = 0; usage < kUsageCount; ++usage) {
    const int scancode = KeyCodeOfUsage(usage).scancode;
    // Code 0 marks a usage that sends nothing, so no name has to reach it.
    if (scancode == 0) continue;
    EXPECT_TRUE(page_codes.count(scancode)) << "usage " << usage << " sends " << scancode;
  }
}

}  // namespace
}  // namespace flyover::host
