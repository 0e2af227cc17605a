// Whole runs of the program checked byte for byte against golden outputs made
// by an independent model: start-up map and palette, still frames in every
// mode, and a scripted tour through every control in every mode, drawn by
// the rule (render/reference.hpp) and by the fast painters on several
// threads, whose frames are also held against the rule's one by one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "control/program.hpp"
#include "input/script.hpp"
#include "support/data.hpp"
#include "support/digest.hpp"
#include "support/golden_report.hpp"
#include "support/test_host.hpp"

namespace flyover {
namespace {

using testing::ReadTestData;
using testing::Sha256Hex;

// Empty lines are dropped, so a trailing newline adds no entry and the size can be compared with a
// number of frames.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

struct GoldenRun {
  testing::TestHost host{testing::kNoonAndAHalf, 3};
  std::unique_ptr<control::Program> program;

  GoldenRun(std::string_view tail, int32_t frames, std::vector<input::ScriptEvent> events = {}, int threads = 1,
            render::RendererKind kind = render::RendererKind::kFast) {
    host.esc_at = frames;
    host.keep_frames = true;
    host.events = std::move(events);
    program = std::make_unique<control::Program>(host, tail);
    program->renderer.kind = kind;
    render::StartBands(program->renderer.bands, threads);
    program->renderer.bands.choice.choose = false;  // every frame band by band, however fast
    control::RunProgram(*program);
  }
  std::vector<uint8_t> height_map() const {
    const auto& map = program->terrain.HeightMap;
    return {map.begin() + 4, map.end()};
  }
  std::string shutdown_text() const { return std::string(program->machine.transcript.view()); }
  testing::Bytes palette() const { return program->machine.dac.palette.rgb; }
  std::vector<testing::Bytes> frames() const { return {host.frames.begin(), host.frames.end()}; }
};

TEST(Golden, StartUpPaintsTheGoldenHeightMapAndPalette) {
  // With no iterations before Esc, the map and palette are compared as start-up made them.
  GoldenRun run("", 0);
  EXPECT_TRUE(
      testing::HeightMapMatches(testing::AsBytes(ReadTestData("startup-12.00.00.50.heightmap")), run.height_map()));
  EXPECT_TRUE(testing::PaletteMatches(testing::AsBytes(ReadTestData("palette.bin")), run.palette()));
}

class GoldenMode : public ::testing::TestWithParam<int> {};

constexpr render::RendererKind kRule = render::RendererKind::kReference;
constexpr render::RendererKind kFast = render::RendererKind::kFast;

TEST_P(GoldenMode, StillFramesMatchByteForByte) {
  const int mode = GetParam();
  const std::string raw = ReadTestData("still-12.00.00.50-mode" + std::to_string(mode) + ".raw");
  ASSERT_EQ(raw.size(), 3 * testing::kFrameBytes) << "missing test data";
  for (const render::RendererKind kind : {kFast, kRule}) {
    SCOPED_TRACE(kind == kRule ? "the rule" : "fast");
    GoldenRun run(std::to_string(mode), 2, {}, 1, kind);
    EXPECT_TRUE(testing::FramesMatch(testing::SplitFrames(testing::AsBytes(raw)), run.frames(), run.palette()));
    EXPECT_EQ(run.shutdown_text(), ReadTestData("still-12.00.00.50-mode" + std::to_string(mode) + ".stdout"));
  }
}

std::unique_ptr<GoldenRun> GoldenTour(int mode, int threads, render::RendererKind kind) {
  return std::make_unique<GoldenRun>(std::to_string(mode), 110, testing::TourEvents(), threads, kind);
}

void ExpectTheGoldenTour(int mode, const GoldenRun& run) {
  const auto expected = Lines(ReadTestData("tour-mode" + std::to_string(mode) + ".frames.sha256"));
  ASSERT_EQ(expected.size(), 326u) << "missing test data";
  ASSERT_TRUE(testing::FrameHashesMatch(expected, run.frames(), run.palette()));
  const auto map = run.height_map();
  EXPECT_EQ(Sha256Hex(map.data(), map.size()),
            Lines(ReadTestData("tour-mode" + std::to_string(mode) + ".heightmap.sha256"))[0]);
  EXPECT_EQ(run.shutdown_text(), ReadTestData("tour-mode" + std::to_string(mode) + ".stdout"));
}

// The rule, ripples included, draws the golden tour.
TEST_P(GoldenMode, ScriptedTourDrawnByTheRuleMatchesFrameByFrame) {
  ASSERT_FALSE(testing::TourEvents().empty());
  ExpectTheGoldenTour(GetParam(), *GoldenTour(GetParam(), 1, kRule));
}

INSTANTIATE_TEST_SUITE_P(EveryMode, GoldenMode, ::testing::Values(0, 1, 2));

// The fast painters on one thread or several, band by band: the golden tour,
// and every frame byte for byte the rule's (its first difference shown).
class GoldenThreads : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(GoldenThreads, ScriptedTourMatchesFrameByFrameAndTheRulesFrames) {
  const auto [mode, threads] = GetParam();
  ASSERT_FALSE(testing::TourEvents().empty());
  const auto fast = GoldenTour(mode, threads, kFast);
  ExpectTheGoldenTour(mode, *fast);
  const auto rule = GoldenTour(mode, 1, kRule);
  EXPECT_TRUE(testing::FramesMatch(rule->frames(), fast->frames(), fast->palette()));
}

INSTANTIATE_TEST_SUITE_P(EveryModeOnOneThreadOrSeveral, GoldenThreads,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(1, 2, 3, 5, 8)));

}  // namespace
}  // namespace flyover
