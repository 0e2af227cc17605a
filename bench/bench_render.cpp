// The renderer's stages one by one, and whole frames, on the start-up terrain
// of 12:00:00.50: from the start position and from points along the scripted
// tour, in every drawing mode. One more benchmark counts the allocations of
// 100 frames, which must be none.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "control/program.hpp"
#include "input/script.hpp"
#include "platform/machine.hpp"
#include "render/stages.hpp"
#include "support/allocations.hpp"
#include "support/data.hpp"
#include "support/test_host.hpp"
#include "terrain/ripples.hpp"
#include "terrain/terrain.hpp"

namespace flyover {
namespace {

using testing::kNoonAndAHalf;

// The program as it stands after `iterations` frame-loop iterations of the
// tour (0: the start position, after one frame), ready to draw more frames,
// on `threads` drawing threads.
struct Scene {
  testing::TestHost host{kNoonAndAHalf, 3};
  std::unique_ptr<control::Program> program;
  bool ok = true;

  Scene(int64_t mode, int64_t iterations, int64_t threads = 1) {
    host.esc_at = static_cast<int32_t>(iterations);
    host.events = testing::TourEvents();
    ok = iterations == 0 || !host.events.empty();
    program = std::make_unique<control::Program>(host, std::to_string(mode));
    render::StartBands(program->renderer.bands, static_cast<int>(threads));
    control::RunProgram(*program);
  }
  control::Program& p() { return *program; }
};

bool Ready(const Scene& scene, benchmark::State& state) {
  if (!scene.ok) state.SkipWithError("tour.txt missing or unreadable");
  return scene.ok;
}

// Tour positions: the start; walking down towards the water, looking down
// (20); standing on the water with the map on (50); walking with the mouse
// button after the fire sequence (80).
void TourPositions(benchmark::internal::Benchmark* b) {
  for (int64_t mode : {0, 1, 2})
    for (int64_t at : {0, 20, 50, 80}) b->Args({mode, at});
  b->ArgNames({"mode", "tour"});
}

void BM_RenderFrame(benchmark::State& state) {
  Scene scene(state.range(0), state.range(1));
  if (!Ready(scene, state)) return;
  for (auto _ : state) {
    control::RenderFrame(scene.p());
    benchmark::DoNotOptimize(scene.p().machine.Screen.pixels.data());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderFrame)->Apply(TourPositions)->Unit(benchmark::kMicrosecond);

// Whole frames walking down to the water (tour 20) on 1, 2, 4 and 8 drawing
// threads.
void BM_RenderFrameOnThreads(benchmark::State& state) {
  Scene scene(state.range(0), 20, state.range(1));
  if (!Ready(scene, state)) return;
  for (auto _ : state) {
    control::RenderFrame(scene.p());
    benchmark::DoNotOptimize(scene.p().machine.Screen.pixels.data());
  }
}
BENCHMARK(BM_RenderFrameOnThreads)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})
    ->ArgNames({"mode", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_ProjectPatch(benchmark::State& state) {
  Scene scene(0, state.range(0));
  if (!Ready(scene, state)) return;
  control::Program& p = scene.p();
  render::ReadViewTrigonometry(p.renderer.projection, p.tables, p.camera.Pitch, p.camera.Yaw);
  for (auto _ : state) {
    render::ProjectPatch(p.renderer.projection, p.terrain, p.ripples, control::ViewOf(p));
    benchmark::DoNotOptimize(p.renderer.projection.ProjX.data());
  }
}
BENCHMARK(BM_ProjectPatch)->ArgName("tour")->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

// The projection on each lane set this machine runs (the label names it):
// what AVX's eight lanes buy over SSE2's four, and what the portable arrays
// cost. Tour position 50.
void BM_ProjectPatchOn(benchmark::State& state) {
  const auto& ways = render::ProjectPatchWays();
  if (state.range(0) >= ways.count) {
    state.SkipWithError("no such lane set on this machine");
    return;
  }
  const auto& way = ways.way[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(way.set);
  Scene scene(0, 50);
  if (!Ready(scene, state)) return;
  control::Program& p = scene.p();
  render::ReadViewTrigonometry(p.renderer.projection, p.tables, p.camera.Pitch, p.camera.Yaw);
  for (auto _ : state) {
    way.run(p.renderer.projection, p.terrain, p.ripples, control::ViewOf(p));
    benchmark::DoNotOptimize(p.renderer.projection.ProjX.data());
  }
}
BENCHMARK(BM_ProjectPatchOn)->ArgName("set")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_PaintCells(benchmark::State& state) {
  Scene scene(state.range(0), state.range(1));
  if (!Ready(scene, state)) return;
  control::Program& p = scene.p();
  render::Renderer& r = p.renderer;
  render::ReadViewTrigonometry(r.projection, p.tables, p.camera.Pitch, p.camera.Yaw);
  render::ProjectPatch(r.projection, p.terrain, p.ripples, control::ViewOf(p));
  // The same cells over and over: every pass writes the same pixels.
  for (auto _ : state) {
    render::PaintCells(r.frame, r.projection, r.texture, p.tables, render::GroundOf(p.RenderMode), r.boxes);
    benchmark::DoNotOptimize(r.frame.FrameBuffer.data());
  }
}
BENCHMARK(BM_PaintCells)->Apply(TourPositions)->Unit(benchmark::kMicrosecond);

// The textured cells of BM_PaintCells with one texel of the start-up texture
// changed: no longer one value on row and column 0 and another elsewhere, so
// every span is drawn texel by texel instead of as two runs.
void BM_PaintCellsTexelByTexel(benchmark::State& state) {
  Scene scene(2, state.range(0));
  if (!Ready(scene, state)) return;
  control::Program& p = scene.p();
  render::Renderer& r = p.renderer;
  render::TextureBlock texture = r.texture;
  texture.Texture[platform::kBlockHeaderBytes + 8 * 16 + 8] ^= 1;
  render::ReadViewTrigonometry(r.projection, p.tables, p.camera.Pitch, p.camera.Yaw);
  render::ProjectPatch(r.projection, p.terrain, p.ripples, control::ViewOf(p));
  for (auto _ : state) {
    render::PaintCells(r.frame, r.projection, texture, p.tables, render::Ground::Textured, r.boxes);
    benchmark::DoNotOptimize(r.frame.FrameBuffer.data());
  }
}
BENCHMARK(BM_PaintCellsTexelByTexel)->ArgName("tour")->Arg(0)->Arg(50)->Arg(80)->Unit(benchmark::kMicrosecond);

void BM_DrawMapOverlay(benchmark::State& state) {
  Scene scene(0, 50);
  if (!Ready(scene, state)) return;
  control::Program& p = scene.p();
  render::Renderer& r = p.renderer;
  render::ReadViewTrigonometry(r.projection, p.tables, p.camera.Pitch, p.camera.Yaw);
  for (auto _ : state) {
    render::DrawMapOverlay(r.frame, r.projection, p.terrain, p.camera.CellX, p.camera.CellY);
    benchmark::DoNotOptimize(r.frame.FrameBuffer.data());
  }
}
BENCHMARK(BM_DrawMapOverlay)->Unit(benchmark::kMicrosecond);

void BM_StepRipples(benchmark::State& state) {
  Scene scene(0, 50);  // standing on the water: rings spread from the splashes
  if (!Ready(scene, state)) return;
  for (auto _ : state) {
    terrain::StepRipples(scene.p().ripples);
    benchmark::DoNotOptimize(scene.p().ripples.current().data());
  }
}
BENCHMARK(BM_StepRipples)->Unit(benchmark::kMicrosecond);

void BM_GenerateTerrain(benchmark::State& state) {
  testing::TestHost host(kNoonAndAHalf, 3);
  auto machine = std::make_unique<platform::Machine>(host);
  for (auto _ : state) {
    platform::SetGraphicsMode(*machine);
    platform::Randomize(*machine, static_cast<double>(platform::ReadTimer(*machine)));
    terrain::GenerateTerrain(*machine);
    benchmark::DoNotOptimize(machine->Screen.pixels.data());
  }
}
BENCHMARK(BM_GenerateTerrain)->Unit(benchmark::kMicrosecond);

void BM_StartUpToFirstFrame(benchmark::State& state) {
  const std::string mode = std::to_string(state.range(0));
  for (auto _ : state) {
    testing::TestHost host(kNoonAndAHalf, 3);
    auto program = std::make_unique<control::Program>(host, mode);
    control::StartUp(*program);
    control::RenderFrame(*program);
    benchmark::DoNotOptimize(program->machine.Screen.pixels.data());
  }
}
BENCHMARK(BM_StartUpToFirstFrame)->ArgName("mode")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

// Nothing is allocated per frame: 100 frames, with the map on, in each mode.
void BM_AllocationsPer100Frames(benchmark::State& state) {
  Scene scene(state.range(0), 50);
  if (!Ready(scene, state)) return;
  long long counted = 0;
  for (auto _ : state) {
    const testing::AllocationCount count;
    for (int k = 0; k < 100; ++k) control::RenderFrame(scene.p());
    counted += count.allocations();
  }
  state.counters["allocations/100 frames"] = static_cast<double>(counted) / static_cast<double>(state.iterations());
  if (counted != 0) state.SkipWithError("frames allocate memory");
}
BENCHMARK(BM_AllocationsPer100Frames)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace flyover
