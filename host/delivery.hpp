// Live input between a host's event source and the frame loop's deliveries.
//
// A host pushes key, button and motion events as they arrive, at any time;
// deliver(), called at the top of each frame-loop iteration, applies what is
// due to the keyboard and the mouse driver and records it. The frame loop
// looks at held keys once an iteration, so a key or button changes at most
// once per delivery: a press is seen down for at least the iteration it was
// delivered to, its release comes with the next delivery, and several taps
// of one key in one burst become one tap per pair of deliveries (down, up),
// none dropped. Events pushed while no delivery runs (the fire sequence
// presenting its frames) simply wait for the next one.
//
// Fixed storage, nothing allocated; no SDL or any other event source here.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "input/input.hpp"

namespace flyover::host {

class Recorder;

class Delivery {
 public:
  // Presses beyond this many waiting events are dropped (with their
  // releases); releases always find room.
  static constexpr std::size_t kCapacity = 1024;

  // A physical key by its set-1 code; `character` is what the key queue
  // stores for it going down while the keyboard hook is not installed.
  void key(uint8_t scancode, bool down, uint8_t character);
  void button(input::MouseButton button, bool down);
  // Whole screen pixels and rows, summed and applied once per delivery.
  void motion(int32_t dx, int32_t dy);
  // Every button held (or about to be) goes up: the window lost the mouse.
  void release_buttons();

  // While held back (a pause), keys, buttons and motion are dropped, but what
  // the user holds is still followed; on going on, the keys and buttons
  // change to what is held then, as if they had just been pressed or let go.
  void hold_back(bool on);

  // Applies what is due for frame-loop iteration `iteration` to `input`,
  // each event also handed to `recorder`; the rest waits.
  void deliver(input::Input& input, int32_t iteration, Recorder& recorder);

  // Events pushed and not yet applied.
  std::size_t waiting() const { return count_; }

  static constexpr std::size_t kButtonBase = 128;  // buttons follow the 128 scan codes

 private:
  struct Event {
    uint16_t device = 0;  // 0..127 a key's scan code, kButtonBase + 0/1 the left/right button
    bool down = false;
    uint8_t character = 0;
  };
  static constexpr std::size_t kDevices = kButtonBase + 2;

  void push(uint16_t device, bool down, uint8_t character);

  std::array<Event, kCapacity> events_{};  // waiting, oldest first
  std::size_t count_ = 0;
  std::bitset<kDevices> latest_;                // down after every event pushed
  std::bitset<kDevices> held_;                  // down as the user holds them, pushed or not
  std::array<uint8_t, kDevices> characters_{};  // each key's character when it last went down
  bool held_back_ = false;
  int64_t dx_ = 0, dy_ = 0;
};

}  // namespace flyover::host
