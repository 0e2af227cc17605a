// The floor under every frame, and the GIF picture a recorded run costs per
// presentation.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/program.hpp"
#include "host/pictures.hpp"
#include "platform/machine.hpp"
#include "support/data.hpp"
#include "support/test_host.hpp"

namespace flyover {
namespace {

// Clearing the frame block and copying its pixels to the screen: what every
// frame costs before anything is drawn. The other figures are read against it.
void BM_FrameFloor(benchmark::State& state) {
  auto frame = std::make_unique<std::array<uint8_t, platform::BlockBytes(320, 200)>>();
  auto screen = std::make_unique<std::array<uint8_t, 320 * 200>>();
  for (auto _ : state) {
    std::memset(frame->data(), 0, frame->size());
    benchmark::ClobberMemory();
    std::memcpy(screen->data(), frame->data() + platform::kBlockHeaderBytes, screen->size());
    benchmark::DoNotOptimize(screen->data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameFloor)->Unit(benchmark::kMicrosecond);

// One GIF picture per iteration, the tour's presentations in turn (textured):
// the file is started afresh, untimed, every 200 pictures and never kept.
void BM_GifPicture(benchmark::State& state) {
  testing::TestHost host(testing::kNoonAndAHalf, 3);
  host.esc_at = 110;
  host.events = testing::TourEvents();
  host.keep_frames = true;
  if (host.events.empty()) {
    state.SkipWithError("tour.txt missing or unreadable");
    return;
  }
  auto program = std::make_unique<control::Program>(host, "2");
  control::RunProgram(*program);
  const platform::Palette palette = program->machine.dac.palette;
  std::vector<std::unique_ptr<platform::Surface>> screens;
  for (const auto& frame : host.frames) {
    auto s = std::make_unique<platform::Surface>();
    std::memcpy(s->pixels.data(), frame.data(), s->pixels.size());
    screens.push_back(std::move(s));
  }
  const std::string path = std::string(FLYOVER_BENCH_OUTPUT) + "/bench-picture.gif";
  std::string error;
  auto writer = std::make_unique<host::GifWriter>();
  std::size_t next = 0;
  int64_t pictures = 0;
  for (auto _ : state) {
    if (pictures % 200 == 0) {
      state.PauseTiming();
      writer = std::make_unique<host::GifWriter>();  // the unfinished file goes
      const bool opened = writer->open(path, error);
      state.ResumeTiming();
      if (!opened) {
        state.SkipWithError(error.c_str());
        return;
      }
    }
    if (!writer->add(*screens[next], palette, 3, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    next = (next + 1) % screens.size();
    ++pictures;
  }
}
BENCHMARK(BM_GifPicture)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace flyover
