/*
 * Drives a game pad's controls and checks the keyboard and mouse state the program would then
 * read, first through Gamepad alone and then through SdlPads fed by SDL events. A control change
 * goes into a Delivery, and the keys and pointer change when that Delivery is delivered for an
 * iteration, so the tests act, deliver and then look. The right stick needs a step of its own: the
 * pad's deliver turns its tilt into pointer movement, and must come before the Delivery's. The SDL
 * tests also need the pending events pumped through SdlPads after each change to the virtual
 * joystick.
 */
#include "host/gamepad.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "host/delivery.hpp"
#include "host/recorder.hpp"
#include "host/sdl_pads.hpp"
#include "input/input.hpp"
#include "platform/machine.hpp"

namespace flyover::host {
namespace {

using input::scan::kCtrl;
using input::scan::kDown;
using input::scan::kEsc;
using input::scan::kLeft;
using input::scan::kM;
using input::scan::kRight;
using input::scan::kSpace;
using input::scan::kUp;

// The keyboard and mouse the pad feeds, delivered one iteration at a time.
struct Fed {
  Fed() {
    input::InstallKeyboardHook(in.keyboard);
    // The middle of a 320 by 200 screen, which leaves room to move either way; the pointer checks
    // below count from it.
    input::MouseSetPosition(in.mouse, 160, 100);
  }
  // Each call takes the next iteration number, so calling it twice stands for two iterations of
  // the program.
  void deliver() { delivery.deliver(in, iteration++, off); }
  bool down(uint8_t code) const { return in.keyboard.KeyState[code] != 0; }
  input::MouseState mouse() const { return input::MouseGetState(in.mouse); }
  platform::KeyQueue queue;
  // Built on queue, so it must stay declared after it: members are initialised in the order they
  // are declared.
  input::Input in{queue};
  Delivery delivery;
  Recorder off;
  int32_t iteration = 0;
};

TEST(Gamepad, ButtonsAreTheKeysTheyStandFor) {
  const struct {
    PadButton button;
    uint8_t key;
  } cases[] = {{PadButton::DpadUp, kUp},     {PadButton::DpadDown, kDown},
               {PadButton::DpadLeft, kLeft}, {PadButton::DpadRight, kRight},
               {PadButton::A, kSpace},       {PadButton::B, kCtrl},
               {PadButton::Y, kM},           {PadButton::Start, kEsc}};
  // Each case gets a new pad and new input state, so a key left down by one case cannot make the
  // next one pass.
  for (const auto& c : cases) {
    Fed f;
    Gamepad pad;
    // The result says whether the press asks for a pause. It is false here because these buttons
    // act through the keys alone.
    EXPECT_FALSE(pad.button(c.button, true, f.delivery));
    f.deliver();
    EXPECT_TRUE(f.down(c.key)) << static_cast<int>(c.button);
    pad.button(c.button, false, f.delivery);
    f.deliver();
    EXPECT_FALSE(f.down(c.key)) << static_cast<int>(c.button);
  }
  // Back asks for a pause when it goes down and not when it comes up, so one push cannot ask
  // twice. X has no key. For both, the count of waiting work must stay at zero.
  Fed f;
  Gamepad pad;
  EXPECT_TRUE(pad.button(PadButton::Back, true, f.delivery)) << "Back is the window's pause";
  EXPECT_FALSE(pad.button(PadButton::Back, false, f.delivery));
  EXPECT_FALSE(pad.button(PadButton::X, true, f.delivery));
  EXPECT_EQ(f.delivery.waiting(), 0u) << "neither reaches the program";
}

TEST(Gamepad, TheLeftStickIsTheArrowsWithoutFlickerAtTheEdge) {
  Fed f;
  Gamepad pad;
  // The steps share one pad, since the outcome depends on what was held before. A stick at -10,000
  // presses nothing and -20,000 presses up; -13,000 then keeps it down while -11,000 lets go, so
  // the level that releases lies closer to the centre than a full press needs. The axes are
  // independent: with down and left both held, bringing LeftY to 0 leaves left, and swinging LeftX
  // straight to 20,000 swaps left for right.
  const struct {
    PadAxis axis;
    int16_t value;
    const char* held;  // of up, down, left, right
  } steps[] = {
      {PadAxis::LeftY, -10'000, "0000"},                                     // inside the dead zone
      {PadAxis::LeftY, -20'000, "1000"}, {PadAxis::LeftY, -13'000, "1000"},  // held until well back
      {PadAxis::LeftY, -11'000, "0000"}, {PadAxis::LeftY, 32'767, "0100"},  {PadAxis::LeftX, -32'768, "0110"},
      {PadAxis::LeftY, 0, "0010"},       {PadAxis::LeftX, 20'000, "0001"},  {PadAxis::LeftX, 0, "0000"},
  };
  for (const auto& s : steps) {
    pad.axis(s.axis, s.value, f.delivery);
    f.deliver();
    f.deliver();  // a press and a release of one key may take a delivery each
    std::string held;
    for (const uint8_t k : {kUp, kDown, kLeft, kRight}) held += f.down(k) ? '1' : '0';
    EXPECT_EQ(held, s.held) << static_cast<int>(s.axis) << " at " << s.value;
  }
}

// B and the right trigger both stand for Ctrl. The pad has to remember each control that holds a
// key, because passing on the first release would stop the fire while the trigger is still pulled.
TEST(Gamepad, AKeyHeldByTwoControlsGoesUpWhenBothLetGo) {
  Fed f;
  Gamepad pad;
  pad.button(PadButton::B, true, f.delivery);
  pad.axis(PadAxis::TriggerRight, 30'000, f.delivery);
  f.deliver();
  EXPECT_TRUE(f.down(kCtrl));
  pad.button(PadButton::B, false, f.delivery);
  f.deliver();
  EXPECT_TRUE(f.down(kCtrl)) << "the trigger still holds fire";
  pad.axis(PadAxis::TriggerRight, 0, f.delivery);
  f.deliver();
  EXPECT_FALSE(f.down(kCtrl));
  // A pad that goes away lets go of everything.
  pad.button(PadButton::DpadUp, true, f.delivery);
  // The D-pad and the stick now both hold up, so release has to drop both holders and not just
  // one.
  pad.axis(PadAxis::LeftY, -32'768, f.delivery);
  f.deliver();
  pad.release(f.delivery);
  f.deliver();
  EXPECT_FALSE(f.down(kUp));
}

TEST(Gamepad, TheRightStickMovesThePointerAFewPixelsAnIterationFractionsKept) {
  Fed f;
  Gamepad pad;
  pad.axis(PadAxis::RightX, 32'767, f.delivery);
  pad.axis(PadAxis::RightY, -32'768, f.delivery);
  // Axis changes only set the tilt. This call turns it into one iteration's movement, and the next
  // applies it to the mouse.
  pad.deliver(f.delivery);
  f.deliver();
  EXPECT_EQ(f.mouse().x, 160 + static_cast<int>(Gamepad::kStickPixels));
  EXPECT_EQ(f.mouse().y, 100 - static_cast<int>(Gamepad::kStickPixels));
  // Past the dead zone, a small tilt adds up over iterations.
  input::MouseSetPosition(f.in.mouse, 160, 100);
  // The dead zone is taken as 8,000, which leaves 24,767 steps of travel. An eighth of that,
  // rounded down, is 3,095, so the axis stands at 11,095. Eight iterations then add up to a hair
  // under one full-tilt step, hence the tolerance of one pixel below. If fractions were dropped at
  // each iteration, the pointer would fall well short.
  pad.axis(PadAxis::RightX, 8'000 + (32'767 - 8'000) / 8, f.delivery);  // an eighth of full tilt
  pad.axis(PadAxis::RightY, 7'000, f.delivery);                         // at rest
  for (int i = 0; i < 8; ++i) {
    pad.deliver(f.delivery);
    f.deliver();
  }
  EXPECT_NEAR(f.mouse().x, 160 + static_cast<int>(Gamepad::kStickPixels), 1);
  EXPECT_EQ(f.mouse().y, 100);
}

// SDL's virtual joystick plugged in as a game controller: SDL's events for
// it become the keys, as a real pad's would.
class SdlPadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL drops joystick events while the application has no focused window, and this test opens
    // none. The hint has to be set before SDL_Init.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }

  // Returns the new device's index, or a negative number on failure. The axis and button counts
  // cover SDL's whole controller layout, which lets the tests use the SDL_CONTROLLER constants as
  // the joystick's own axis and button numbers.
  int Attach() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    return SDL_JoystickAttachVirtualEx(&desc);
  }
  // Every event SDL has, through the pads; the pause asked for, if any.
  bool Pump(SdlPads& pads, Delivery& delivery, bool only_esc = false) {
    // Values set on a virtual joystick become events only at an update, so this has to come before
    // the queue is read.
    SDL_GameControllerUpdate();
    SDL_PumpEvents();
    SDL_Event e;
    // In the loop, handle stands to the left of the ||, so the events after a pause request are
    // still handled.
    bool pause = false;
    while (SDL_PollEvent(&e) != 0) pause = pads.handle(e, delivery, only_esc) == SdlPads::Result::Pause || pause;
    return pause;
  }
};

TEST_F(SdlPadsTest, APadPluggedInDrivesTheKeysAndUnpluggedLetsGo) {
  Fed f;
  SdlPads pads;
  const int index = Attach();
  ASSERT_GE(index, 0) << SDL_GetError();
  // Lets the pads see the device arrive before its controls move.
  Pump(pads, f.delivery);
  // The test's own handle, through which it sets the controls; SdlPads learns of them from events
  // alone.
  SDL_Joystick* stick = SDL_JoystickOpen(index);
  ASSERT_NE(stick, nullptr) << SDL_GetError();

  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, -32'768);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_RIGHTX, 32'767);
  Pump(pads, f.delivery);
  pads.deliver(f.delivery);
  f.deliver();
  EXPECT_TRUE(f.down(kSpace));
  EXPECT_TRUE(f.down(kUp));
  EXPECT_GT(f.mouse().x, 160);

  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_BACK, 1);
  EXPECT_TRUE(Pump(pads, f.delivery)) << "Back pauses";

  // A and the left stick are still held at this point, so only the unplugging can release their
  // keys.
  SDL_JoystickClose(stick);
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
  Pump(pads, f.delivery);
  f.deliver();
  EXPECT_FALSE(f.down(kSpace)) << "a pad pulled out lets go";
  EXPECT_FALSE(f.down(kUp));
}

TEST_F(SdlPadsTest, WhileARecordingIsShownOnlyStartReachesTheProgram) {
  Fed f;
  SdlPads pads;
  const int index = Attach();
  ASSERT_GE(index, 0) << SDL_GetError();
  // The last argument limits what gets through to Start's Esc. A and the stick are pushed in the
  // same pump as Start, so the filter must tell them apart event by event.
  Pump(pads, f.delivery, true);
  SDL_Joystick* stick = SDL_JoystickOpen(index);
  ASSERT_NE(stick, nullptr) << SDL_GetError();
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 32'767);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_START, 1);
  Pump(pads, f.delivery, true);
  f.deliver();
  EXPECT_FALSE(f.down(kSpace));
  EXPECT_FALSE(f.down(kRight));
  EXPECT_TRUE(f.down(kEsc));
  SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(index);
}

}  // namespace
}  // namespace flyover::host
