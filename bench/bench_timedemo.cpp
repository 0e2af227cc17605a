// Timedemo: the scripted tour replayed through the whole program (start-up,
// frame loop, fire sequence, shutdown) in each drawing mode, as the headless
// host would run it, minus the file output.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "control/program.hpp"
#include "input/script.hpp"
#include "support/data.hpp"
#include "support/test_host.hpp"

namespace flyover {
namespace {

void BM_TimedemoTour(benchmark::State& state) {
  const auto events = testing::TourEvents();
  if (events.empty()) {
    state.SkipWithError("tour.txt missing or unreadable");
    return;
  }
  const std::string mode = std::to_string(state.range(0));
  int64_t frames = 0;
  for (auto _ : state) {
    testing::TestHost host(testing::kNoonAndAHalf, 3);
    host.esc_at = 110;
    host.events = events;
    auto program = std::make_unique<control::Program>(host, mode);
    control::RunProgram(*program);
    frames += host.presentations;
    benchmark::DoNotOptimize(program->machine.Screen.pixels.data());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimedemoTour)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace flyover
