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
#include "support/test_host.hpp"

namespace flyover {
namespace {

using testing::ReadTestData;
using testing::Sha256Hex;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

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
    program->renderer.bands.choose = false;  // every frame band by band, however fast
    control::RunProgram(*program);
  }
  std::vector<uint8_t> height_map() const {
    const auto& map = program->terrain.HeightMap;
    return {map.begin() + 4, map.end()};
  }
  std::string shutdown_text() const { return std::string(program->machine.transcript.view()); }
};

TEST(Golden, StartUpPaintsTheGoldenHeightMapAndPalette) {
  GoldenRun run("", 0);
  EXPECT_EQ(run.height_map(), Bytes(ReadTestData("startup-12.00.00.50.heightmap")));
  const auto& rgb = run.program->machine.dac.palette.rgb;
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.end()), Bytes(ReadTestData("palette.bin")));
}

class GoldenMode : public ::testing::TestWithParam<int> {};

TEST_P(GoldenMode, StillFramesMatchByteForByte) {
  const int mode = GetParam();
  GoldenRun run(std::to_string(mode), 2);
  const std::string raw = ReadTestData("still-12.00.00.50-mode" + std::to_string(mode) + ".raw");
  ASSERT_EQ(run.host.frames.size() * 64000, raw.size());
  for (std::size_t k = 0; k < run.host.frames.size(); ++k)
    EXPECT_TRUE(
        std::equal(run.host.frames[k].begin(), run.host.frames[k].end(), raw.begin() + static_cast<long>(k * 64000)))
        << "frame " << k;
  EXPECT_EQ(run.shutdown_text(), ReadTestData("still-12.00.00.50-mode" + std::to_string(mode) + ".stdout"));
}

void ExpectTheGoldenTour(int mode, int threads) {
  const auto events = testing::TourEvents();
  ASSERT_FALSE(events.empty());
  GoldenRun run(std::to_string(mode), 110, events, threads);
  const auto expected = Lines(ReadTestData("tour-mode" + std::to_string(mode) + ".frames.sha256"));
  ASSERT_EQ(run.host.frames.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k)
    ASSERT_EQ(Sha256Hex(run.host.frames[k].data(), run.host.frames[k].size()), expected[k])
        << "first wrong frame " << k;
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
