/*
 * Checks KeyCodeOfUsage, the lookup from a USB usage to a set-1 scan code and a character. A
 * hand-written list pins single keys, while sweeps over the usage range check the table as a
 * whole: which codes can be reached, how many keys share one, and that unmapped or out-of-range
 * usages give zeros.
 */
#include "host/keymap.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace flyover::host {
namespace {

// One expected row of the table. A character of 0 means that the key types nothing, as with the
// Ctrl keys, the function keys and the keypad digits; key is only the label in a failure message.
struct KeyCase {
  const char* key;
  int usage;
  uint8_t scancode;
  uint8_t character;
};

// USB usages as SDL numbers them (SDL_SCANCODE_*).
// clang-format off
constexpr KeyCase kKeys[] = {
    {"Esc", 0x29, 1, 27},        {"1", 0x1E, 2, '1'},          {"0", 0x27, 11, '0'},
    {"minus", 0x2D, 12, '-'},    {"equals", 0x2E, 13, '='},    {"Backspace", 0x2A, 14, 8},
    {"Tab", 0x2B, 15, 9},        {"Q", 0x14, 16, 'q'},         {"P", 0x13, 25, 'p'},
    {"[", 0x2F, 26, '['},        {"]", 0x30, 27, ']'},         {"Enter", 0x28, 28, 13},
    {"left Ctrl", 0xE0, 29, 0},  {"right Ctrl", 0xE4, 29, 0},  {"A", 0x04, 30, 'a'},
    {"L", 0x0F, 38, 'l'},        {";", 0x33, 39, ';'},         {"'", 0x34, 40, '\''},
    {"`", 0x35, 41, '`'},        {"left Shift", 0xE1, 42, 0},  {"backslash", 0x31, 43, '\\'},
    {"Z", 0x1D, 44, 'z'},        {"M", 0x10, 50, 'm'},         {",", 0x36, 51, ','},
    {".", 0x37, 52, '.'},        {"/", 0x38, 53, '/'},         {"right Shift", 0xE5, 54, 0},
    {"keypad *", 0x55, 55, '*'}, {"left Alt", 0xE2, 56, 0},    {"right Alt", 0xE6, 56, 0},
    {"Space", 0x2C, 57, ' '},    {"Caps Lock", 0x39, 58, 0},   {"F1", 0x3A, 59, 0},
    {"F10", 0x43, 68, 0},        {"Num Lock", 0x53, 69, 0},    {"Scroll Lock", 0x47, 70, 0},
    {"keypad 7", 0x5F, 71, 0},   {"keypad 8", 0x60, 72, 0},    {"keypad 9", 0x61, 73, 0},
    {"keypad -", 0x56, 74, '-'}, {"keypad 4", 0x5C, 75, 0},    {"keypad 5", 0x5D, 76, 0},
    {"keypad 6", 0x5E, 77, 0},   {"keypad +", 0x57, 78, '+'},  {"keypad 1", 0x59, 79, 0},
    {"keypad 2", 0x5A, 80, 0},   {"keypad 3", 0x5B, 81, 0},    {"keypad 0", 0x62, 82, 0},
    {"keypad .", 0x63, 83, 0},   {"F11", 0x44, 87, 0},         {"F12", 0x45, 88, 0},
    // Grey keys share their keypad twins' codes.
    {"Up", 0x52, 72, 0},         {"Down", 0x51, 80, 0},        {"Left", 0x50, 75, 0},
    {"Right", 0x4F, 77, 0},      {"Home", 0x4A, 71, 0},        {"End", 0x4D, 79, 0},
    {"Page Up", 0x4B, 73, 0},    {"Page Down", 0x4E, 81, 0},   {"Insert", 0x49, 82, 0},
    {"Delete", 0x4C, 83, 0},     {"keypad Enter", 0x58, 28, 13}, {"keypad /", 0x54, 53, '/'},
};
// clang-format on

TEST(KeyMap, EveryKeyOfThePcKeyboardSendsItsSetOneCode) {
  for (const KeyCase& k : kKeys) {
    const KeyCode code = KeyCodeOfUsage(k.usage);
    EXPECT_EQ(code.scancode, k.scancode) << k.key;
    EXPECT_EQ(code.character, k.character) << k.key;
  }
}

TEST(KeyMap, TheLettersFollowTheKeyboardRowsNotTheAlphabet) {
  // Usages run A..Z; set-1 codes run along the rows QWERTYUIOP, ASDFGHJKL, ZXCVBNM.
  const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const uint8_t first[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; rows[r][i] != 0; ++i) {
      const char letter = rows[r][i];
      // For 'm' the usage is 0x04 + 12 = 0x10. It stands at index 6 of the third row, so its code
      // must be 44 + 6 = 50.
      const KeyCode code = KeyCodeOfUsage(0x04 + (letter - 'a'));
      EXPECT_EQ(code.scancode, first[r] + i) << letter;
      EXPECT_EQ(code.character, letter);
    }
  }
}

TEST(KeyMap, CodesOneToEightyThreeAndTheTwoLateFunctionKeysAreAllReachable) {
  std::set<int> reached;
  // Starts below 0 and runs past the end of the table so that the bounds handling is exercised
  // too. Those usages only add code 0, which the checks below don't look at.
  for (int usage = -5; usage < kUsageCount + 5; ++usage) reached.insert(KeyCodeOfUsage(usage).scancode);
  for (int code = 1; code <= 83; ++code) EXPECT_TRUE(reached.count(code)) << code;
  EXPECT_TRUE(reached.count(87));
  EXPECT_TRUE(reached.count(88));
}

TEST(KeyMap, OnlyTwinKeysShareACode) {
  // Left and right Ctrl and Alt, the grey keys and their keypad twins, the two
  // Enters, the two slashes, and the backslash with the ISO key beside Enter.
  const std::map<int, int> twins = {{28, 2}, {29, 2}, {43, 2}, {53, 2}, {56, 2}, {71, 2}, {72, 2}, {73, 2},
                                    {75, 2}, {77, 2}, {79, 2}, {80, 2}, {81, 2}, {82, 2}, {83, 2}};
  // Counts how many usages send each code. A second key mapped to a code by mistake shows up as a
  // count that is too high, even if no list names that key.
  std::map<int, int> keys_per_code;
  for (int usage = 0; usage < kUsageCount; ++usage) {
    const uint8_t code = KeyCodeOfUsage(usage).scancode;
    // Unmapped usages all give 0; counted, they would look like many keys sharing one code.
    if (code != 0) ++keys_per_code[code];
  }
  for (const auto& [code, keys] : keys_per_code) {
    const auto twin = twins.find(code);
    // A code missing from twins must belong to exactly one key. The two Shift keys are therefore
    // not listed: they send 42 and 54. Only codes that occur are visited here; the test before
    // this one is what shows that 1 to 83, and so every listed twin code, do occur.
    EXPECT_EQ(keys, twin == twins.end() ? 1 : twin->second) << "scan code " << code;
  }
}

TEST(KeyMap, KeysWithoutACodeAndUsagesOutsideTheTableGiveNothing) {
  // kUsageCount is the first usage past the end, so it catches a bounds check that is off by one.
  for (const int usage : {-1, 0, 0x46 /* Print Screen */, 0x48 /* Pause */, 0x68 /* F13 */, kUsageCount, 100000}) {
    const KeyCode code = KeyCodeOfUsage(usage);
    EXPECT_EQ(code.scancode, 0) << usage;
    EXPECT_EQ(code.character, 0) << usage;
  }
}

}  // namespace
}  // namespace flyover::host
