// Whole runs of the program checked byte for byte against golden outputs made
// by an independent model: start-up map and palette, still frames in every
// mode, and a scripted tour through every control in every mode.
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

  GoldenRun(std::string_view tail, int32_t frames, std::vector<input::ScriptEvent> events = {}, int threads = 1) {
    host.esc_at = frames;
    host.keep_frames = true;
    host.events = std::move(events);
    program = std::make_unique<control::Program>(host, tail);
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
  GoldenRun run("", 0);
  EXPECT_TRUE(
      testing::HeightMapMatches(testing::AsBytes(ReadTestData("startup-12.00.00.50.heightmap")), run.height_map()));
  EXPECT_TRUE(testing::PaletteMatches(testing::AsBytes(ReadTestData("palette.bin")), run.palette()));
}

class GoldenMode : public ::testing::TestWithParam<int> {};

TEST_P(GoldenMode, StillFramesMatchByteForByte) {
  const int mode = GetParam();
  GoldenRun run(std::to_string(mode), 2);
  const std::string raw = ReadTestData("still-12.00.00.50-mode" + std::to_string(mode) + ".raw");
  ASSERT_EQ(raw.size(), 3 * testing::kFrameBytes) << "missing test data";
  EXPECT_TRUE(testing::FramesMatch(testing::SplitFrames(testing::AsBytes(raw)), run.frames(), run.palette()));
  EXPECT_EQ(run.shutdown_text(), ReadTestData("still-12.00.00.50-mode" + std::to_string(mode) + ".stdout"));
}

void ExpectTheGoldenTour(int mode, int threads) {
  const auto events = testing::TourEvents();
  ASSERT_FALSE(events.empty());
  GoldenRun run(std::to_string(mode), 110, events, threads);
  const auto expected = Lines(ReadTestData("tour-mode" + std::to_string(mode) + ".frames.sha256"));
  ASSERT_EQ(expected.size(), 326u) << "missing test data";
  ASSERT_TRUE(testing::FrameHashesMatch(expected, run.frames(), run.palette()));
  const auto map = run.height_map();
  EXPECT_EQ(Sha256Hex(map.data(), map.size()),
            Lines(ReadTestData("tour-mode" + std::to_string(mode) + ".heightmap.sha256"))[0]);
  EXPECT_EQ(run.shutdown_text(), ReadTestData("tour-mode" + std::to_string(mode) + ".stdout"));
}

TEST_P(GoldenMode, ScriptedTourMatchesFrameByFrame) { ExpectTheGoldenTour(GetParam(), 1); }

INSTANTIATE_TEST_SUITE_P(EveryMode, GoldenMode, ::testing::Values(0, 1, 2));

// Drawing on several threads, band by band, changes no byte of any frame.
class GoldenThreads : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(GoldenThreads, ScriptedTourMatchesFrameByFrame) {
  ExpectTheGoldenTour(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(EveryModeOnSeveralThreads, GoldenThreads,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(2, 3, 8)));

}  // namespace
}  // namespace flyover
