#include "support/test_host.hpp"

#include <stdexcept>

#include "input/input.hpp"

namespace flyover::testing {

void TestHost::present(const platform::Surface& screen, const platform::Palette&) {
  ++presentations;
  if (keep_frames) frames.emplace_back(screen.pixels.begin(), screen.pixels.end());
  clock_ = (clock_ + step_) % 8'640'000;
}

void TestHost::deliver(input::Input& input, const platform::Surface&, const platform::Palette&, int32_t iteration) {
  for (const auto& e : events)
    if (e.iteration == iteration) input::ApplyEvent(input, e);
  if (iteration == esc_at) input::KeyEvent(input, input::scan::kEsc, true, 27);
  // A loop that does not see its Esc would run for ever: fail the test instead.
  if (iteration > esc_at + 1000) throw std::runtime_error("the frame loop ran on past its Esc");
}

void TestHost::wait(input::Input& input, const platform::Surface&, const platform::Palette&) {
  input::KeyEvent(input, input::scan::kEnter, true, 13);
}

}  // namespace flyover::testing
