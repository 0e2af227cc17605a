#include "host/delivery.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/recorder.hpp"
#include "input/input.hpp"
#include "input/script.hpp"
#include "platform/machine.hpp"
#include "support/scratch_folder.hpp"

namespace flyover::host {
namespace {

namespace fs = std::filesystem;
using input::MouseButton;

constexpr uint8_t kM = input::scan::kM;

// The keyboard and mouse as the frame loop sees them, hook installed.
struct Devices {
  Devices() { input::InstallKeyboardHook(in.keyboard); }
  // Must stay declared before the Input, which is built from it: members are initialised in the
  // order of declaration. The hook is installed after both exist.
  platform::KeyQueue queue;
  input::Input in{queue};
  bool key(uint8_t code) const { return in.keyboard.KeyState[code] != 0; }
  // Bit 0 of buttons is the left button and bit 1 the right one.
  bool button(MouseButton b) const { return (in.mouse.buttons & (b == MouseButton::Left ? 1 : 2)) != 0; }
};

// One burst of events pushed before a delivery, then deliveries with
// nothing new: what the frame loop sees of M (or the right button) at each.
TEST(Delivery, EveryPressIsSeenDownAndEveryReleaseUpAtSomeDelivery) {
  // The length of seen sets how many deliveries are made. Two taps are four changes, so they take
  // four deliveries (1010), and the two extra ones show that the key then stays up. Repeated
  // presses and a release of a key that is already up change nothing and cost no delivery.
  const struct {
    const char* what;
    std::vector<bool> burst;  // down, up, ... of one key within one poll
    const char* seen;         // '1' down, '0' up, at deliveries 0, 1, 2, ...
  } cases[] = {
      {"a tap", {true, false}, "1000"},
      {"a press", {true}, "1111"},
      {"two taps", {true, false, true, false}, "101000"},
      {"three taps", {true, false, true, false, true, false}, "10101000"},
      {"a press repeated", {true, true, true}, "1111"},
      {"a release of what is up", {false, true, false}, "1000"},
  };
  for (const auto& c : cases) {
    for (const bool is_button : {false, true}) {
      Devices d;
      Delivery delivery;
      Recorder off;
      for (const bool down : c.burst) {
        if (is_button)
          delivery.button(MouseButton::Right, down);
        else
          delivery.key(kM, down, 'm');
      }
      std::string seen;
      for (std::size_t k = 0; c.seen[k] != '\0'; ++k) {
        delivery.deliver(d.in, static_cast<int32_t>(k), off);
        seen += (is_button ? d.button(MouseButton::Right) : d.key(kM)) ? '1' : '0';
      }
      EXPECT_EQ(seen, c.seen) << c.what << (is_button ? " (right button)" : " (M)");
      // Nothing may be left over: an event still queued here would change the key at some later
      // delivery.
      EXPECT_EQ(delivery.waiting(), 0u) << c.what;
    }
  }
}

TEST(Delivery, OtherKeysGoOnWhileOneKeyWaits) {
  Devices d;
  Delivery delivery;
  Recorder off;
  // M tapped twice, then Up pressed and Esc tapped, all in one poll.
  delivery.key(kM, true, 'm');
  // M now has three changes waiting and needs three deliveries: down, up, down. Up and Esc are
  // queued behind them but are due in the first delivery, because a wait holds back just the key
  // concerned.
  delivery.key(kM, false, 0);
  delivery.key(kM, true, 'm');
  delivery.key(input::scan::kUp, true, 0);
  delivery.key(input::scan::kEsc, true, 27);
  delivery.key(input::scan::kEsc, false, 0);
  delivery.button(MouseButton::Left, true);
  delivery.deliver(d.in, 0, off);
  EXPECT_TRUE(d.key(kM));
  EXPECT_TRUE(d.key(input::scan::kUp));
  EXPECT_TRUE(d.key(input::scan::kEsc)) << "an instant tap of Esc is seen, so the loop ends";
  EXPECT_TRUE(d.button(MouseButton::Left));
  // M's second press is still queued ahead of this release, yet the release must take effect at
  // the very next delivery.
  delivery.key(input::scan::kUp, false, 0);  // arrives before the next delivery
  delivery.deliver(d.in, 1, off);
  EXPECT_FALSE(d.key(kM));
  EXPECT_FALSE(d.key(input::scan::kUp));
  EXPECT_FALSE(d.key(input::scan::kEsc));
  EXPECT_TRUE(d.button(MouseButton::Left));
  delivery.deliver(d.in, 2, off);
  EXPECT_TRUE(d.key(kM)) << "the second tap, one delivery later";
}

TEST(Delivery, MotionIsSummedIntoOneMovePerDelivery) {
  Devices d;
  Delivery delivery;
  Recorder off;
  input::MouseSetPosition(d.in.mouse, 160, 100);
  // The two motions add up to (7, -3), which takes the pointer from (160, 100) to (167, 97).
  delivery.motion(3, -2);
  delivery.motion(4, -1);
  delivery.deliver(d.in, 0, off);
  EXPECT_EQ(input::MouseGetState(d.in.mouse).x, 167);
  EXPECT_EQ(input::MouseGetState(d.in.mouse).y, 97);
  delivery.motion(1 << 30, 1 << 30);  // any amount clamps at the driver's edge
  // Together these make 2^31, one more than an int32_t holds. A sum that wrapped to a negative
  // number would send the pointer to the opposite edge instead of (319, 199).
  delivery.motion(1 << 30, 1 << 30);
  delivery.deliver(d.in, 1, off);
  EXPECT_EQ(input::MouseGetState(d.in.mouse).x, 319);
  EXPECT_EQ(input::MouseGetState(d.in.mouse).y, 199);
}

TEST(Delivery, LettingGoOfTheMouseReleasesOnlyWhatIsHeld) {
  Devices d;
  Delivery delivery;
  Recorder off;
  delivery.button(MouseButton::Right, true);
  // Whether a button is held is judged from the events pushed, not from what was delivered: the
  // right press is still waiting here and already needs its release.
  delivery.release_buttons();
  EXPECT_EQ(delivery.waiting(), 2u) << "the right press and its release; the left one was up";
  delivery.deliver(d.in, 0, off);
  EXPECT_TRUE(d.button(MouseButton::Right));
  delivery.deliver(d.in, 1, off);
  EXPECT_FALSE(d.button(MouseButton::Right));
}

// A pause: what is pressed, let go or moved meanwhile is dropped; on going
// on, each key and button is as the user holds it then.
TEST(Delivery, HeldBackInputIsDroppedAndWhatIsHeldThenIsSeen) {
  Devices d;
  Delivery delivery;
  Recorder off;
  delivery.key(input::scan::kLeft, true, 0);  // held before the pause, let go during it
  delivery.deliver(d.in, 0, off);
  delivery.hold_back(true);
  delivery.key(input::scan::kEsc, true, 27);  // tapped while paused
  delivery.key(input::scan::kEsc, false, 0);
  delivery.key(kM, true, 'm');  // held from the pause on
  delivery.key(input::scan::kLeft, false, 0);
  delivery.button(MouseButton::Right, true);  // clicked while paused
  delivery.button(MouseButton::Right, false);
  delivery.motion(40, 5);
  EXPECT_EQ(delivery.waiting(), 0u);
  delivery.hold_back(false);
  input::MouseSetPosition(d.in.mouse, 160, 100);
  delivery.deliver(d.in, 1, off);
  EXPECT_FALSE(d.key(input::scan::kEsc));
  EXPECT_TRUE(d.key(kM));
  EXPECT_FALSE(d.key(input::scan::kLeft));
  EXPECT_FALSE(d.button(MouseButton::Right));
  EXPECT_EQ(input::MouseGetState(d.in.mouse).x, 160);
  delivery.deliver(d.in, 2, off);
  EXPECT_EQ(delivery.waiting(), 0u);
}

TEST(Delivery, AFloodOfPressesNeverLeavesAKeyStuckDown) {
  Devices d;
  Delivery delivery;
  Recorder off;
  // Far more taps than the queue holds, then every key held released.
  for (int i = 0; i < 2000; ++i) {
    const auto code = static_cast<uint8_t>(2 + i % 100);
    delivery.key(code, true, 0);
    // Every third press gets no release here, so many keys are still down when the loop ends. With
    // the queue full, presses may be lost, but the final releases must still take effect.
    if (i % 3 != 0) delivery.key(code, false, 0);
  }
  for (int code = 2; code < 102; ++code) delivery.key(static_cast<uint8_t>(code), false, 0);
  EXPECT_LE(delivery.waiting(), Delivery::kCapacity);
  for (int k = 0; delivery.waiting() > 0; ++k) {
    // Bounds the loop, so a queue that never drains fails the test instead of hanging it.
    ASSERT_LT(k, 4 * static_cast<int>(Delivery::kCapacity));
    delivery.deliver(d.in, k, off);
  }
  for (int code = 0; code < 128; ++code) EXPECT_FALSE(d.key(static_cast<uint8_t>(code))) << code;
}

// What was applied is what was recorded: replaying the recording by
// iteration gives the same keyboard at every iteration.
TEST(Delivery, TheRecordingReplaysToTheSameKeysAtEveryIteration) {
  const testing::ScratchFolder folder("flyover-delivery");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = (folder.path() / "r.txt").string();

  Devices live;
  Delivery delivery;
  Recorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.open(path, "", error)) << error;
  std::vector<std::string> live_states;
  const auto state = [](const Devices& d) {
    std::string s;
    for (const uint8_t code : {kM, input::scan::kUp, input::scan::kSpace}) s += d.key(code) ? '1' : '0';
    s += d.button(MouseButton::Left) ? '1' : '0';
    return s + std::to_string(input::MouseGetState(d.in.mouse).x);
  };
  for (int32_t k = 0; k < 12; ++k) {
    if (k % 4 == 0) {
      for (int t = 0; t < 3; ++t) {
        delivery.key(kM, true, 'm');
        delivery.key(kM, false, 0);
      }
      delivery.key(input::scan::kSpace, true, ' ');
      delivery.button(MouseButton::Left, true);
      delivery.button(MouseButton::Left, false);
      delivery.motion(5, 0);
    }
    if (k == 5) delivery.key(input::scan::kUp, true, 0);
    if (k == 6) delivery.key(input::scan::kSpace, false, 0);
    recorder.iteration(k);
    delivery.deliver(live.in, k, recorder);
    live_states.push_back(state(live));
  }
  ASSERT_TRUE(recorder.finish(error)) << error;

  std::ifstream file(path);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<input::ScriptEvent> events;
  ASSERT_FALSE(input::ParseScript(text, events));
  Devices replay;
  std::size_t next = 0;
  for (int32_t k = 0; k < 12; ++k) {
    for (; next < events.size() && events[next].iteration == k; ++next) input::ApplyEvent(replay.in, events[next]);
    EXPECT_EQ(state(replay), live_states[static_cast<std::size_t>(k)]) << "iteration " << k;
  }
  EXPECT_EQ(next, events.size());
}

}  // namespace
}  // namespace flyover::host
