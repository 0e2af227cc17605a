/*
 * Pushes made-up page events (keys, mouse motion and buttons, gamepad controls) into a PageInput
 * and reads back what one delivery did to the emulated input. A push leaves the input alone;
 * deliver applies what has gathered to the key table, the mouse or the key queue, so the order of
 * pushes and deliveries is what the tests vary. With the keyboard hook installed and the Loop
 * phase, keys land in KeyState; with the hook removed and the Final phase, they land in the queue
 * as character and scan code. A fixture holds the queue, input, recorder and page that the tests
 * share.
 */
#include "host/page_input.hpp"

#include <gtest/gtest.h>

#include "host/recorder.hpp"
#include "input/input.hpp"

namespace flyover::host {
namespace {

PageEvent Key(int usage, bool down, bool repeat = false) {
  PageEvent e;
  e.kind = PageEvent::Kind::Key;
  e.usage = usage;
  e.down = down;
  e.repeat = repeat;
  return e;
}

PageEvent Motion(double dx, double dy, int width, int height) {
  PageEvent e;
  e.kind = PageEvent::Kind::Motion;
  e.dx = dx;
  e.dy = dy;
  e.picture = Rect{0, 0, width, height};
  return e;
}

PageEvent Button(input::MouseButton b, bool down) {
  PageEvent e;
  e.kind = PageEvent::Kind::Button;
  e.button = b;
  e.down = down;
  return e;
}

// Serves buttons, axes and the pad's departure alike: down matters to a button, value to an axis,
// and PadGone is sent with neither.
PageEvent Pad(PageEvent::Kind kind, int control, bool down, int16_t value = 0) {
  PageEvent e;
  e.kind = kind;
  e.control = control;
  e.down = down;
  e.value = value;
  return e;
}

// USB HID keyboard usages, the numbering PageEvent carries; the key table is indexed by scan code
// instead, so a delivery has to translate.
constexpr int kUsageUp = 0x52;
constexpr int kUsageKeypad8 = 0x60;
constexpr int kUsageA = 0x04;
constexpr int kUsageEsc = 0x29;

class PageInputTest : public ::testing::Test {
 protected:
  // The hook goes in first because the Loop tests read KeyState; the Final tests take it out again
  // before they push.
  PageInputTest() : in(queue) { input::InstallKeyboardHook(in.keyboard); }
  void Deliver(int32_t iteration) { page.deliver(in, PagePhase::Loop, iteration, recorder); }
  int16_t Up() const { return in.keyboard.KeyState[input::scan::kUp]; }

  // Declared before in, which is constructed from it: members are initialised in the order they
  // are declared.
  platform::KeyQueue queue;
  input::Input in;
  Recorder recorder;  // not recording: it only follows Esc
  PageInput page;
};

TEST_F(PageInputTest, KeysSetTheirSetOneEntriesAtTheDelivery) {
  page.push(Key(kUsageUp, true), PagePhase::Loop);
  EXPECT_EQ(Up(), 0) << "nothing changes before the delivery";
  Deliver(3);
  EXPECT_EQ(Up(), 1);
  page.push(Key(kUsageUp, false), PagePhase::Loop);
  Deliver(4);
  EXPECT_EQ(Up(), 0);
  // The grey arrow and its keypad twin are one entry.
  page.push(Key(kUsageKeypad8, true), PagePhase::Loop);
  Deliver(5);
  EXPECT_EQ(Up(), 1);
  EXPECT_EQ(queue.count, 0u) << "while the hook is in, no key reaches the queue";
}

// Both edges arrive before delivery 0. Applied together they would leave the entry at 0 and the
// tap unseen, so the release is held over to delivery 1.
TEST_F(PageInputTest, ATapBetweenTwoDeliveriesIsSeenForOne) {
  page.push(Key(kUsageUp, true), PagePhase::Loop);
  page.push(Key(kUsageUp, false), PagePhase::Loop);
  Deliver(0);
  EXPECT_EQ(Up(), 1);
  Deliver(1);
  EXPECT_EQ(Up(), 0);
}

TEST_F(PageInputTest, RepeatsAndUnknownKeysChangeNothing) {
  page.push(Key(kUsageUp, true), PagePhase::Loop);
  Deliver(0);
  page.push(Key(kUsageUp, false), PagePhase::Loop);
  // A repeat flagged as down, queued after the release: taken for a press it would leave the entry
  // at 1 after the two deliveries.
  page.push(Key(kUsageUp, true, true), PagePhase::Loop);
  Deliver(1);
  Deliver(2);
  EXPECT_EQ(Up(), 0) << "a repeat is not a press";
  // The whole table is compared, so a usage that set some unrelated entry would show as well.
  const auto before = in.keyboard.KeyState;
  for (const int usage : {-1, 0, 0x46, 0x87, 5000}) page.push(Key(usage, true), PagePhase::Loop);
  Deliver(3);
  EXPECT_EQ(in.keyboard.KeyState, before);
}

TEST_F(PageInputTest, InTheFinalWaitAKeyReachesTheKeyQueueWithItsCharacter) {
  input::RemoveKeyboardHook(in.keyboard);
  // The mouse is the user's again: it reaches nothing.
  page.push(Button(input::MouseButton::Right, true), PagePhase::Final);
  page.push(Motion(50, 0, 320, 200), PagePhase::Final);
  page.push(Key(kUsageA, true), PagePhase::Final);
  page.push(Key(kUsageA, false), PagePhase::Final);
  page.deliver(in, PagePhase::Final, 0, recorder);
  ASSERT_EQ(queue.count, 1u);
  // The character is in the low byte and the set-1 scan code in the high one: 97 + 30 * 256 =
  // 7777.
  EXPECT_EQ(queue.keys[queue.head], 'a' | (30 << 8));
  EXPECT_EQ(in.mouse.buttons, 0);
  EXPECT_EQ(in.mouse.x, 320);
}

TEST_F(PageInputTest, MotionIsGatheredInScreenPixelsAndAppliedOncePerDelivery) {
  // On a canvas shown at 640x400 page pixels, two page pixels are one screen pixel.
  page.push(Motion(3, 2, 640, 400), PagePhase::Loop);
  page.push(Motion(4, 1, 640, 400), PagePhase::Loop);
  EXPECT_EQ(in.mouse.x, 320) << "nothing moves before the delivery";
  Deliver(0);
  // The horizontal position counts two units a screen pixel, the vertical one unit a row. Here (3
  // + 4) / 2 = 3.5 moves x from 320 to 326; the next delivery adds 0.5 to the half kept and
  // reaches 328.
  EXPECT_EQ(in.mouse.x, 320 + 2 * 3);  // 3.5 pixels: 3 now, the half kept
  EXPECT_EQ(in.mouse.y, 101);          // 1.5 rows: 1 now
  page.push(Motion(1, 1, 640, 400), PagePhase::Loop);
  Deliver(1);
  EXPECT_EQ(in.mouse.x, 320 + 2 * 4);
  EXPECT_EQ(in.mouse.y, 102);
}

TEST_F(PageInputTest, ButtonsGoDownAndUpAndAReleaseNotHeldChangesNothing) {
  page.push(Button(input::MouseButton::Right, true), PagePhase::Loop);
  page.push(Button(input::MouseButton::Left, false), PagePhase::Loop);
  Deliver(0);
  // Right is bit 1, hence 2; the release of Left, which was not down, must leave that bit alone.
  EXPECT_EQ(in.mouse.buttons, 2);
  page.push(Button(input::MouseButton::Right, false), PagePhase::Loop);
  Deliver(1);
  EXPECT_EQ(in.mouse.buttons, 0);
}

TEST_F(PageInputTest, APadIsTheKeysAndMotionItStandsIn) {
  using Kind = PageEvent::Kind;
  page.push(Pad(Kind::PadButton, static_cast<int>(PadButton::A), true), PagePhase::Loop);
  page.push(Pad(Kind::PadAxis, static_cast<int>(PadAxis::LeftY), false, -32768), PagePhase::Loop);
  page.push(Pad(Kind::PadAxis, static_cast<int>(PadAxis::RightX), false, 32767), PagePhase::Loop);
  Deliver(0);
  EXPECT_EQ(Up(), 1) << "the left stick pushed up";
  EXPECT_EQ(in.keyboard.KeyState[input::scan::kSpace], 1) << "A";
  EXPECT_EQ(in.mouse.x, 320 + 2 * static_cast<int>(Gamepad::kStickPixels)) << "the right stick, held, turns";
  // The pad goes away: what it held goes up, the right stick with it.
  page.push(Pad(Kind::PadGone, 0, false), PagePhase::Loop);
  Deliver(1);
  EXPECT_EQ(Up(), 0);
  EXPECT_EQ(in.keyboard.KeyState[input::scan::kSpace], 0);
  // Taken after the delivery that saw the pad go, so the next delivery shows whether the stick
  // still turns the view.
  const int x = in.mouse.x;
  Deliver(2);
  EXPECT_EQ(in.mouse.x, x);
}

TEST_F(PageInputTest, APadsBackAndControlsOutOfRangeReachNothing) {
  using Kind = PageEvent::Kind;
  const auto before = in.keyboard.KeyState;
  for (const int control : {static_cast<int>(PadButton::Back), -1, 15, 200})
    page.push(Pad(Kind::PadButton, control, true), PagePhase::Loop);
  for (const int control : {-1, 6, 200}) page.push(Pad(Kind::PadAxis, control, false, 32767), PagePhase::Loop);
  Deliver(0);
  EXPECT_EQ(in.keyboard.KeyState, before);
  EXPECT_EQ(in.mouse.x, 320);
}

TEST_F(PageInputTest, InTheFinalWaitAPadsButtonIsAKeyAndItsSticksNothing) {
  input::RemoveKeyboardHook(in.keyboard);
  page.push(Pad(PageEvent::Kind::PadAxis, static_cast<int>(PadAxis::RightX), false, 32767), PagePhase::Final);
  page.push(Pad(PageEvent::Kind::PadButton, static_cast<int>(PadButton::Start), true), PagePhase::Final);
  page.deliver(in, PagePhase::Final, 0, recorder);
  ASSERT_EQ(queue.count, 1u);
  // 27 is the character of Esc and 1 its scan code, so the queued word is 283.
  EXPECT_EQ(queue.keys[queue.head], 27 | (1 << 8)) << "Start is Esc";
  EXPECT_EQ(in.mouse.x, 320);
}

TEST_F(PageInputTest, EscIsFollowedForTheReplay) {
  page.push(Key(kUsageEsc, true), PagePhase::Loop);
  // The recorder is told the iteration before the delivery that brings Esc, and frames() then
  // gives that same number.
  recorder.iteration(41);
  Deliver(41);
  EXPECT_EQ(recorder.frames(), 41);
}

}  // namespace
}  // namespace flyover::host
