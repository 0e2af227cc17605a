#include "host/delivery.hpp"

#include <algorithm>

#include "host/recorder.hpp"
#include "input/script.hpp"

namespace flyover::host {

namespace {

// Motion summed over a long wait stays far inside what a move can carry.
constexpr int64_t kMotionLimit = int64_t{1} << 30;

input::MouseButton ButtonOf(std::size_t device) {
  return device == Delivery::kButtonBase ? input::MouseButton::Left : input::MouseButton::Right;
}

}  // namespace

void Delivery::push(uint16_t device, bool down, uint8_t character) {
  held_.set(device, down);
  if (down) characters_[device] = character;
  if (held_back_) return;
  // A press of what is already down (a repeat) or a release of what is up
  // changes nothing.
  if (latest_.test(device) == down) return;
  // Presses stop short of the end, leaving a place for one release of every
  // key and button: a release is never lost, so nothing stays stuck down.
  if (down ? count_ >= kCapacity - kDevices : count_ >= kCapacity) return;
  events_[count_++] = Event{device, down, character};
  latest_.set(device, down);
}

void Delivery::key(uint8_t scancode, bool down, uint8_t character) {
  push(static_cast<uint16_t>(scancode & 127), down, down ? character : uint8_t{0});
}

void Delivery::button(input::MouseButton button, bool down) {
  push(static_cast<uint16_t>(kButtonBase + (button == input::MouseButton::Left ? 0 : 1)), down, 0);
}

void Delivery::motion(int32_t dx, int32_t dy) {
  if (held_back_) return;
  dx_ = std::clamp<int64_t>(dx_ + dx, -kMotionLimit, kMotionLimit);
  dy_ = std::clamp<int64_t>(dy_ + dy, -kMotionLimit, kMotionLimit);
}

void Delivery::release_buttons() {
  for (const auto b : {input::MouseButton::Left, input::MouseButton::Right}) button(b, false);
}

void Delivery::hold_back(bool on) {
  held_back_ = on;
  if (on) return;
  for (uint16_t device = 0; device < kDevices; ++device)
    if (held_.test(device) != latest_.test(device)) push(device, held_.test(device), characters_[device]);
}

void Delivery::deliver(input::Input& input, int32_t iteration, Recorder& recorder) {
  // Each key and button changes once at most: what comes after its change
  // waits, in order, for the deliveries after this one.
  std::bitset<kDevices> changed;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const Event e = events_[i];
    if (changed.test(e.device)) {
      events_[kept++] = e;
      continue;
    }
    changed.set(e.device);
    if (e.device < kButtonBase) {
      DeliverEvent(input, input::ScriptEvent::Key(iteration, static_cast<uint8_t>(e.device), e.down), e.character,
                   recorder);
    } else {
      DeliverEvent(input, input::ScriptEvent::Button(iteration, ButtonOf(e.device), e.down), 0, recorder);
    }
  }
  count_ = kept;
  // The motion of the whole delivery as one move.
  if (dx_ != 0 || dy_ != 0) {
    const auto move = input::ScriptEvent::Move(iteration, static_cast<int32_t>(dx_), static_cast<int32_t>(dy_));
    dx_ = dy_ = 0;
    DeliverEvent(input, move, 0, recorder);
  }
}

}  // namespace flyover::host
