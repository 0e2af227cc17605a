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

constexpr int kUsageUp = 0x52;
constexpr int kUsageKeypad8 = 0x60;
constexpr int kUsageA = 0x04;

class PageInputTest : public ::testing::Test {
 protected:
  PageInputTest() : in(queue) { input::InstallKeyboardHook(in.keyboard); }
  platform::KeyQueue queue;
  input::Input in;
  Recorder recorder;  // not recording: it only follows Esc
  PageInput page;
};

TEST_F(PageInputTest, KeysSetTheirSetOneEntriesDuringTheLoop) {
  page.apply(Key(kUsageUp, true), in, PagePhase::Loop, 3, recorder);
  EXPECT_EQ(in.keyboard.KeyState[input::scan::kUp], 1);
  page.apply(Key(kUsageUp, false), in, PagePhase::Loop, 3, recorder);
  EXPECT_EQ(in.keyboard.KeyState[input::scan::kUp], 0);
  // The grey arrow and its keypad twin are one entry.
  page.apply(Key(kUsageKeypad8, true), in, PagePhase::Loop, 4, recorder);
  EXPECT_EQ(in.keyboard.KeyState[input::scan::kUp], 1);
  EXPECT_EQ(queue.count, 0u) << "while the hook is in, no key reaches the queue";
}

TEST_F(PageInputTest, RepeatsAndUnknownKeysChangeNothing) {
  page.apply(Key(kUsageUp, true), in, PagePhase::Loop, 0, recorder);
  page.apply(Key(kUsageUp, false), in, PagePhase::Loop, 0, recorder);
  page.apply(Key(kUsageUp, true, true), in, PagePhase::Loop, 1, recorder);
  EXPECT_EQ(in.keyboard.KeyState[input::scan::kUp], 0) << "a repeat is not a press";
  const auto before = in.keyboard.KeyState;
  for (const int usage : {-1, 0, 0x46, 0x87, 5000}) page.apply(Key(usage, true), in, PagePhase::Loop, 1, recorder);
  EXPECT_EQ(in.keyboard.KeyState, before);
}

TEST_F(PageInputTest, InTheFinalWaitAKeyReachesTheKeyQueueWithItsCharacter) {
  input::RemoveKeyboardHook(in.keyboard);
  page.apply(Key(kUsageA, true), in, PagePhase::Final, 0, recorder);
  page.apply(Key(kUsageA, false), in, PagePhase::Final, 0, recorder);
  ASSERT_EQ(queue.count, 1u);
  EXPECT_EQ(queue.keys[queue.head], 'a' | (30 << 8));
  // The mouse is the user's again: it reaches nothing.
  page.apply(Button(input::MouseButton::Right, true), in, PagePhase::Final, 0, recorder);
  EXPECT_EQ(in.mouse.buttons, 0);
}

TEST_F(PageInputTest, MotionIsGatheredInScreenPixelsAndAppliedOncePerDelivery) {
  // On a canvas shown at 640x400 page pixels, two page pixels are one screen pixel.
  page.apply(Motion(3, 2, 640, 400), in, PagePhase::Loop, 0, recorder);
  page.apply(Motion(4, 1, 640, 400), in, PagePhase::Loop, 0, recorder);
  EXPECT_EQ(in.mouse.x, 320) << "nothing moves before the delivery ends";
  page.finish_delivery(in, 0, recorder);
  EXPECT_EQ(in.mouse.x, 320 + 2 * 3);  // 3.5 pixels: 3 now, the half kept
  EXPECT_EQ(in.mouse.y, 101);          // 1.5 rows: 1 now
  page.apply(Motion(1, 1, 640, 400), in, PagePhase::Loop, 1, recorder);
  page.finish_delivery(in, 1, recorder);
  EXPECT_EQ(in.mouse.x, 320 + 2 * 4);
  EXPECT_EQ(in.mouse.y, 102);
}

TEST_F(PageInputTest, ButtonsGoDownAndUpAndAReleaseNotHeldIsDropped) {
  page.apply(Button(input::MouseButton::Right, true), in, PagePhase::Loop, 0, recorder);
  EXPECT_EQ(in.mouse.buttons, 2);
  page.apply(Button(input::MouseButton::Left, false), in, PagePhase::Loop, 0, recorder);
  EXPECT_EQ(in.mouse.buttons, 2);
  page.apply(Button(input::MouseButton::Right, false), in, PagePhase::Loop, 1, recorder);
  EXPECT_EQ(in.mouse.buttons, 0);
}

TEST_F(PageInputTest, EscIsFollowedForTheReplay) {
  page.apply(Key(0x29, true), in, PagePhase::Loop, 41, recorder);
  recorder.iteration(41);
  EXPECT_EQ(recorder.frames(), 41);
}

}  // namespace
}  // namespace flyover::host
