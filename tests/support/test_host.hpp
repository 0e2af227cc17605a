// A host for tests: a clock that advances by a step at every presentation,
// and events queued by iteration.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.hpp"
#include "input/script.hpp"
#include "platform/machine.hpp"

namespace flyover::testing {

class TestHost final : public host::Host {
 public:
  explicit TestHost(int32_t clock = 12 * 360000, int32_t step = 3) : clock_(clock), step_(step) {}

  void present(const platform::Surface& screen, const platform::Palette& palette) override;
  int32_t time_of_day() override { return clock_; }
  void deliver(input::Input& input, const platform::Surface&, const platform::Palette&, int32_t iteration) override;
  void wait(input::Input& input, const platform::Surface&, const platform::Palette&) override;

  // Esc goes down right before this iteration.
  int32_t esc_at = 0;
  std::vector<input::ScriptEvent> events;
  std::vector<std::vector<uint8_t>> frames;  // every presented screen, when keep_frames
  bool keep_frames = false;
  int32_t presentations = 0;
  int32_t clock_;
  int32_t step_;
};

}  // namespace flyover::testing
