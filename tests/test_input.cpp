// The keyboard hook (KeyState while it is installed, the system's key queue
// before and after) and the mouse driver as the program sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "control/program.hpp"
#include "input/input.hpp"
#include "input/script.hpp"
#include "platform/machine.hpp"
#include "support/test_host.hpp"

namespace flyover::input {
namespace {

// The members are built in this order because each needs the one before: the machine takes the
// host, and the input takes the machine's key queue. A key sent through Press or Release therefore
// shows up either in KeyState or in what Polled takes from the queue.
class Keys : public ::testing::Test {
 protected:
  // Character 0 stands for a key that has none, such as an arrow.
  void Press(uint8_t scancode, uint8_t character = 0) { KeyEvent(in, scancode, true, character); }
  void Release(uint8_t scancode, uint8_t character = 0) { KeyEvent(in, scancode, false, character); }
  bool AllUp() const {
    return std::all_of(in.keyboard.KeyState.begin(), in.keyboard.KeyState.end(), [](int16_t v) { return v == 0; });
  }
  // Takes one entry per call, copied into a string of its own because the polled key is a
  // temporary. An empty queue gives "".
  std::string Polled() { return std::string(platform::PollKey(m).view()); }

  testing::TestHost host;
  platform::Machine m{host};
  Input in{m.key_queue};
};

// ---- the hook ----

TEST_F(Keys, WhileTheHookIsInstalledKeysSetAndClearKeyStateAndNeverReachTheQueue) {
  InstallKeyboardHook(in.keyboard);
  // The flag is -1 when set and 0 when not.
  EXPECT_EQ(in.keyboard.installed, -1);
  Press(scan::kUp);
  EXPECT_EQ(in.keyboard.KeyState[scan::kUp], 1);
  Press(scan::kUp);  // auto-repeat only writes 1 again
  EXPECT_EQ(in.keyboard.KeyState[scan::kUp], 1);
  Release(scan::kUp);
  EXPECT_EQ(in.keyboard.KeyState[scan::kUp], 0);
  Press(30, 'a');
  EXPECT_EQ(in.keyboard.KeyState[30], 1);
  // Even the key with a character left nothing in the queue.
  EXPECT_EQ(Polled(), "");
}

TEST_F(Keys, BeforeTheHookIsInstalledKeysGoToTheQueueAndLeaveKeyStateAlone) {
  EXPECT_EQ(in.keyboard.installed, 0);
  Press(30, 'a');
  Release(30, 'a');
  Press(scan::kUp);
  Release(scan::kUp);
  EXPECT_TRUE(AllUp());
  EXPECT_EQ(Polled(), "a") << "one entry per key going down";
  // A key without a character is queued as two bytes, NUL and then the scancode. The string is
  // built from a list because a literal would end at the NUL.
  EXPECT_EQ(Polled(), std::string({'\0', static_cast<char>(scan::kUp)}));
  EXPECT_EQ(Polled(), "");
}

TEST_F(Keys, AfterRemovalKeysGoToTheQueueAgainAndKeyStateStandsStill) {
  InstallKeyboardHook(in.keyboard);
  Press(scan::kUp);
  RemoveKeyboardHook(in.keyboard);
  Release(scan::kUp);
  Press(48, 'b');
  // A key held while the hook is removed therefore stays marked as held.
  EXPECT_EQ(in.keyboard.KeyState[scan::kUp], 1) << "the release went to the system";
  EXPECT_EQ(in.keyboard.KeyState[48], 0);
  EXPECT_EQ(Polled(), "b");
  EXPECT_EQ(Polled(), "");
}

TEST_F(Keys, InstallingTwiceInstallsOnceSoOneRemovalRestoresTheSystem) {
  InstallKeyboardHook(in.keyboard);
  // If this second call counted, the single removal below would leave the hook in, and 'b' would
  // land in KeyState instead of the queue.
  InstallKeyboardHook(in.keyboard);
  RemoveKeyboardHook(in.keyboard);
  Press(48, 'b');
  EXPECT_EQ(in.keyboard.KeyState[48], 0);
  EXPECT_EQ(Polled(), "b");
}

TEST_F(Keys, RemovalKeepsTheInstalledFlagSoTheHookNeverGoesInAgain) {
  InstallKeyboardHook(in.keyboard);
  RemoveKeyboardHook(in.keyboard);
  EXPECT_EQ(in.keyboard.installed, -1);
  // Does nothing, because the flag is still -1 from the first time, so 'b' goes to the queue.
  InstallKeyboardHook(in.keyboard);
  Press(48, 'b');
  EXPECT_EQ(in.keyboard.KeyState[48], 0);
  EXPECT_EQ(Polled(), "b");
}

TEST_F(Keys, SeveralKeysAreHeldAtOnce) {
  InstallKeyboardHook(in.keyboard);
  Press(scan::kUp);
  Press(scan::kLeft);
  Press(scan::kSpace);
  EXPECT_EQ(in.keyboard.KeyState[scan::kUp], 1);
  EXPECT_EQ(in.keyboard.KeyState[scan::kLeft], 1);
  EXPECT_EQ(in.keyboard.KeyState[scan::kSpace], 1);
  Release(scan::kLeft);
  EXPECT_EQ(in.keyboard.KeyState[scan::kUp], 1);
  EXPECT_EQ(in.keyboard.KeyState[scan::kLeft], 0);
  EXPECT_EQ(in.keyboard.KeyState[scan::kSpace], 1);
  // Each held key adds 1, so a sum of 2 also shows that no other entry was touched.
  int held = 0;
  for (int16_t v : in.keyboard.KeyState) held += v;
  EXPECT_EQ(held, 2);
}

// ---- presses between frames, in a running program ----

constexpr auto Key = &ScriptEvent::Key;

// The camera's vertical velocity after a run that ends at iteration 5.
int16_t VzAfter(std::vector<ScriptEvent> events) {
  // Plays the events into a whole program. The host is declared before the program that refers to
  // it, so it outlives it.
  testing::TestHost host;
  host.esc_at = 5;
  host.events = std::move(events);
  auto p = std::make_unique<control::Program>(host, "");
  control::StartUp(*p);
  control::FrameLoop(*p);
  return p->camera.Vz;
}

// A negative velocity is upward. In the first run the release comes an iteration after the press,
// so a frame sees the key down. In the second both fall in iteration 3, and KeyState is back at 0
// before the frame looks at it.
TEST(KeysBetweenFrames, AJumpKeyPressedAndReleasedBetweenTwoFramesIsNeverSeen) {
  // Standing, the camera's velocity is 0 or 1; a jump at iteration 3 leaves it rising.
  EXPECT_LT(VzAfter({Key(3, scan::kSpace, true), Key(4, scan::kSpace, false)}), 0) << "held across a frame: a jump";
  EXPECT_GE(VzAfter({Key(3, scan::kSpace, true), Key(3, scan::kSpace, false)}), 0) << "tapped between frames: none";
}

// ---- the mouse driver ----

TEST(Mouse, ResetPutsThePointerInTheMiddleWithTheButtonsUp) {
  // The pointer is moved and a button pressed first, so that the reset has something to undo. The
  // driver counts 640 columns, twice the pixels, so its middle, 320, is read back as 160.
  MouseDriver d;
  MouseMove(d, -70, 55);
  MouseButtonEvent(d, MouseButton::Right, true);
  EXPECT_EQ(MouseReset(d), -1) << "a driver answers";
  EXPECT_EQ(d.x, 320);
  EXPECT_EQ(d.y, 100);
  const MouseState s = MouseGetState(d);
  EXPECT_EQ(s.x, 160);
  EXPECT_EQ(s.y, 100);
  EXPECT_EQ(s.left, 0);
  EXPECT_EQ(s.right, 0);
}

TEST(Mouse, GetStateHalvesTheDriversXTruncating) {
  MouseDriver d;
  MouseReset(d);
  // 639 / 2 is 319.5, cut to 319, so the pixel column never reaches 320.
  MouseMove(d, 1000, 0);  // to the driver's last column, 639
  EXPECT_EQ(d.x, 639);
  EXPECT_EQ(MouseGetState(d).x, 319);
}

TEST(Mouse, ButtonsReadAsMinusOneWhenPressed) {
  MouseDriver d;
  MouseReset(d);
  MouseButtonEvent(d, MouseButton::Left, true);
  EXPECT_EQ(MouseGetState(d).left, -1);
  EXPECT_EQ(MouseGetState(d).right, 0);
  MouseButtonEvent(d, MouseButton::Right, true);
  EXPECT_EQ(MouseGetState(d).left, -1);
  EXPECT_EQ(MouseGetState(d).right, -1);
  // Letting one button go must leave the other as it was.
  MouseButtonEvent(d, MouseButton::Left, false);
  EXPECT_EQ(MouseGetState(d).left, 0);
  EXPECT_EQ(MouseGetState(d).right, -1);
}

TEST(Mouse, SetPositionReCentresXAndKeepsTheRow) {
  MouseDriver d;
  MouseReset(d);
  MouseMove(d, 50, 30);
  // Moves are given in pixels and doubled across: 320 + 2 * 50 is 420, read back as 210. Rows are
  // not scaled: 100 + 30 is 130.
  EXPECT_EQ(MouseGetState(d).x, 210);
  EXPECT_EQ(MouseGetState(d).y, 130);
  // The column is doubled on the way in, so 160 is stored as 320.
  MouseSetPosition(d, 160, MouseGetState(d).y);
  EXPECT_EQ(d.x, 320);
  EXPECT_EQ(MouseGetState(d).x, 160);
  EXPECT_EQ(MouseGetState(d).y, 130);
}

struct MotionCase {
  int32_t dx, dy;
  int16_t x, y;  // in pixels, after the move from the middle
};

// GoogleTest finds this by the type's namespace and uses it to show the case; without it the case
// would be printed as raw bytes.
void PrintTo(const MotionCase& c, std::ostream* os) { *os << "move (" << c.dx << ", " << c.dy << ")"; }

class MouseMotion : public ::testing::TestWithParam<MotionCase> {};

TEST_P(MouseMotion, IsClampedToTheDriversRange) {
  const MotionCase& c = GetParam();
  MouseDriver d;
  MouseReset(d);
  MouseMove(d, c.dx, c.dy);
  const MouseState s = MouseGetState(d);
  EXPECT_EQ(s.x, c.x) << c.dx << ", " << c.dy;
  EXPECT_EQ(s.y, c.y) << c.dx << ", " << c.dy;
  // The turn of one frame, 160 - x, is at most 160 steps either way.
  EXPECT_LE(160 - s.x, 160);
  // With x between 0 and 319, the turn really lies between -159 and 160.
  EXPECT_GE(160 - s.x, -160);
}

// The cases sit on both sides of each edge: 159 to the right reaches column 638 and 160 would
// reach 640, held at 639, yet both read as 319. The last case takes the extremes of int32_t, where
// doubling or adding in 32 bits would overflow. Its minimum is written as a subtraction because
// 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(Table, MouseMotion,
                         ::testing::Values(MotionCase{0, 0, 160, 100}, MotionCase{159, 0, 319, 100},
                                           MotionCase{160, 0, 319, 100}, MotionCase{1000, 0, 319, 100},
                                           MotionCase{-160, 0, 0, 100}, MotionCase{-161, 0, 0, 100},
                                           MotionCase{-1000, 0, 0, 100}, MotionCase{0, 99, 160, 199},
                                           MotionCase{0, 100, 160, 199}, MotionCase{0, -100, 160, 0},
                                           MotionCase{0, -101, 160, 0}, MotionCase{-100000, 100000, 0, 199},
                                           MotionCase{2147483647, -2147483647 - 1, 319, 0}));

// ---- the mouse in a running program ----

struct TurnCase {
  // The pixels moved in one frame and the Yaw expected at the end, which wraps within 0 to 255.
  int32_t dx;
  int16_t yaw;
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << "move " << c.dx << " -> Yaw " << c.yaw; }

class MouseTurn : public ::testing::TestWithParam<TurnCase> {};

TEST_P(MouseTurn, OneFramesMotionTurnsOnceAndTheReCentredPointerNoFurther) {
  testing::TestHost host;
  // The move comes at iteration 0 and the run goes on to iteration 4, so a pointer left off centre
  // would turn the camera again in the later frames.
  host.esc_at = 4;
  host.events = {ScriptEvent{.iteration = 0, .kind = ScriptEvent::Kind::MouseMove, .dx = GetParam().dx}};
  auto p = std::make_unique<control::Program>(host, "");
  control::StartUp(*p);
  control::FrameLoop(*p);
  EXPECT_EQ(p->camera.Yaw, GetParam().yaw) << "a move of " << GetParam().dx;
  // Back in the middle, the pointer gives a turn of 160 - 160, which is 0.
  EXPECT_EQ(MouseGetState(p->input.mouse).x, 160);
}

// The turn is 160 - x. Moving -5 gives x = 155 and a turn of 5. Moving 1000 stops at x = 319, a
// turn of -159, which wraps to 97. Moving -1000 stops at x = 0, a turn of 160.
INSTANTIATE_TEST_SUITE_P(Table, MouseTurn,
                         ::testing::Values(TurnCase{0, 0},                   // at rest: no turn
                                           TurnCase{-5, 5},                  // left turns up
                                           TurnCase{1000, (0 - 159) & 255},  // clipped at column 319
                                           TurnCase{-1000, 160}));           // clipped at column 0

}  // namespace
}  // namespace flyover::input
