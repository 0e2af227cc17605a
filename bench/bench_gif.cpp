// The GIF and WebP writers on the scripted tour: every presented frame of
// the tour in one drawing mode becomes a picture, as `flyover-headless --gif`
// and `--webp` write them. One iteration writes the whole file; pictures/s
// and the file's size are counted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/program.hpp"
#include "host/file_in_place.hpp"
#include "host/pictures.hpp"
#include "host/webp.hpp"
#include "platform/machine.hpp"
#include "support/data.hpp"
#include "support/test_host.hpp"

namespace flyover {
namespace {

namespace fs = std::filesystem;

// The tour's frames in one mode, as screens, and the palette they were shown through.
struct TourPictures {
  // Stays empty when the tour cannot be read; both benchmarks test for that before they write
  // anything.
  std::vector<platform::Surface> screens;
  platform::Palette palette{};

  // Plays the tour once through the whole program, with Esc ending the loop at iteration 110, and
  // copies the frames the host kept. The benchmarks build this before their timed loop, so the
  // drawing is not part of the figures.
  explicit TourPictures(int64_t mode) {
    testing::TestHost host(testing::kNoonAndAHalf, 3);
    host.esc_at = 110;
    host.events = testing::TourEvents();
    host.keep_frames = true;
    if (host.events.empty()) return;
    auto program = std::make_unique<control::Program>(host, std::to_string(mode));
    control::RunProgram(*program);
    // Read once the run is over: this one palette goes with every screen.
    palette = program->machine.dac.palette;
    screens.resize(host.frames.size());
    for (std::size_t k = 0; k < host.frames.size(); ++k)
      std::copy(host.frames[k].begin(), host.frames[k].end(), screens[k].pixels.begin());
  }
};

void BM_GifOfTheTour(benchmark::State& state) {
  const TourPictures tour(state.range(0));
  if (tour.screens.empty()) {
    state.SkipWithError("tour.txt missing or unreadable");
    return;
  }
  // The process id keeps two benchmark processes running at once from writing to the same file.
  const std::string path =
      (fs::temp_directory_path() / ("flyover-bench-" + std::to_string(getpid()) + ".gif")).string();
  std::string error;
  // The writer is made anew in each iteration, so opening and finishing the file are timed along
  // with the pictures.
  for (auto _ : state) {
    host::GifWriter writer;
    bool ok = writer.open(path, error);
    // After a failure the && skips the remaining screens, so error still holds the message of the
    // call that failed.
    for (const platform::Surface& screen : tour.screens) ok = ok && writer.add(screen, tour.palette, 3, error);
    if (!(ok && writer.finish(error))) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  std::error_code ec;
  // Iterations times screens, divided by the measured time: 10 iterations over 100 screens in 2 s
  // would show 500.
  state.counters["pictures/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(tour.screens.size()), benchmark::Counter::kIsRate);
  // The size has to be read before the file is removed. With ec, a file missing after a failed run
  // does not throw here.
  state.counters["bytes"] = static_cast<double>(fs::file_size(path, ec));
  fs::remove(path, ec);
}
BENCHMARK(BM_GifOfTheTour)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_WebpOfTheTour(benchmark::State& state) {
  const TourPictures tour(state.range(0));
  if (tour.screens.empty()) {
    state.SkipWithError("tour.txt missing or unreadable");
    return;
  }
  const std::string path =
      (fs::temp_directory_path() / ("flyover-bench-" + std::to_string(getpid()) + ".webp")).string();
  std::string error;
  for (auto _ : state) {
    host::OutputFile file;
    host::WebpWriter writer;
    host::Placement placement;
    host::OutputFile* const files[] = {&file};
    bool ok = file.open(path, error) && writer.open(file, error);
    for (const platform::Surface& screen : tour.screens) ok = ok && writer.add(screen, tour.palette, 3, error);
    // The chain fixes the order: apply runs only once every picture is in and finish has
    // succeeded, and settle below is reached only after apply has.
    if (!(ok && writer.finish(error) && placement.apply(files, error))) {
      state.SkipWithError(error.c_str());
      break;
    }
    placement.settle();
  }
  std::error_code ec;
  state.counters["pictures/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(tour.screens.size()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(fs::file_size(path, ec));
  fs::remove(path, ec);
}
BENCHMARK(BM_WebpOfTheTour)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace flyover
