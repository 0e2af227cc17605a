// The fire sequence: tilt up, the flight along the heading, the crater, the
// blast and spin, levelling out and the walk back, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "control/program.hpp"
#include "host/host.hpp"
#include "input/input.hpp"
#include "input/script.hpp"
#include "support/test_host.hpp"
#include "terrain/ripples.hpp"
#include "terrain/terrain.hpp"

namespace flyover {
namespace {

namespace scan = input::scan;
using control::Program;

// The camera and the frame counter as each frame was presented.
struct Shot {
  int16_t CellX, CellY, CamZ, Vz, Ground, Yaw, Pitch;
  int32_t FrameCount;
};

// A host that keeps a record of the camera at every presentation.
class RecordingHost final : public host::Host {
 public:
  RecordingHost() { shots.reserve(2048); }

  void present(const platform::Surface&, const platform::Palette&) override {
    const control::Camera& c = program->camera;
    shots.push_back({c.CellX, c.CellY, c.CamZ, c.Vz, c.Ground, c.Yaw, c.Pitch, program->rate.FrameCount});
    clock_ += 3;
  }
  int32_t time_of_day() override { return clock_; }
  void deliver(input::Input&, const platform::Surface&, const platform::Palette&, int32_t) override {}
  void wait(input::Input& in, const platform::Surface&, const platform::Palette&) override {
    input::KeyEvent(in, scan::kEnter, true, 13);
  }
  void crater_blown() override { blown_after.push_back(shots.size()); }

  const Program* program = nullptr;
  std::vector<Shot> shots;
  std::vector<std::size_t> blown_after;  // the presentations before each crater was told

 private:
  int32_t clock_ = 12 * 360000;
};

std::unique_ptr<Program> Started(testing::TestHost& host) {
  auto p = std::make_unique<Program>(host, "0");  // boxes: the quickest frames
  control::StartUp(*p);
  return p;
}

std::unique_ptr<Program> Started(RecordingHost& host) {
  auto p = std::make_unique<Program>(host, "0");  // boxes: the quickest frames
  host.program = p.get();
  control::StartUp(*p);
  return p;
}

uint8_t& Height(Program& p, int x, int y) { return terrain::HeightAt(p.terrain, x, y); }

void Flat(Program& p, uint8_t h) {
  for (int y = 0; y < terrain::kMapSize; ++y)
    for (int x = 0; x < terrain::kMapSize; ++x) Height(p, x, y) = h;
}

// Stands the camera on cell (80, 50), heading 0 (forward is towards smaller rows).
void Place(Program& p, int16_t z, int16_t pitch = 0) {
  control::Camera& c = p.camera;
  c.CamX = 80.0f;
  c.CamY = 50.0f;
  c.CellX = 80;
  c.CellY = 50;
  c.CamZ = z;
  c.Vz = 0;
  c.Yaw = 0;
  c.Pitch = pitch;
}

input::MouseState AtRest(int16_t row = 99) {
  input::MouseState m;
  m.x = 160;
  m.y = row;
  return m;
}

// The phases of one recorded sequence, cut by their lengths: tilt up (as
// given), flight, blast (63), level out (47), walk back (as long as the flight).
struct Phases {
  std::vector<Shot> tilt, flight, blast, level, walk;
};

Phases Cut(const std::vector<Shot>& shots, std::size_t tilt) {
  Phases ph;
  if (shots.size() < tilt + 110 + 2 || (shots.size() - tilt - 110) % 2 != 0) return ph;
  const auto steps = static_cast<long>((shots.size() - tilt - 110) / 2);
  auto at = shots.begin();
  const auto take = [&](std::vector<Shot>& into, long n) {
    into.assign(at, at + n);
    at += n;
  };
  take(ph.tilt, static_cast<long>(tilt));
  take(ph.flight, steps);
  take(ph.blast, 63);
  take(ph.level, 47);
  take(ph.walk, steps);
  return ph;
}

// Cells whose height differs between two maps.
std::vector<std::pair<int, int>> Changed(const terrain::Terrain& before, const terrain::Terrain& after) {
  std::vector<std::pair<int, int>> cells;
  for (int y = 0; y < terrain::kMapSize; ++y)
    for (int x = 0; x < terrain::kMapSize; ++x)
      if (terrain::HeightAt(before, x, y) != terrain::HeightAt(after, x, y)) cells.emplace_back(x, y);
  return cells;
}

// Distance squared on the torus.
int WrappedDistance2(int x0, int y0, int x1, int y1) {
  const auto d = [](int a, int b) {
    const int e = ((a - b) % 128 + 128) % 128;
    return std::min(e, 128 - e);
  };
  return d(x0, x1) * d(x0, x1) + d(y0, y1) * d(y0, y1);
}

// ---- tilt up ----

struct TiltCase {
  int16_t pitch;
  int32_t uncounted;
};

void PrintTo(const TiltCase& t, std::ostream* os) { *os << "from pitch " << t.pitch; }

class FireTilt : public ::testing::TestWithParam<TiltCase> {};

TEST_P(FireTilt, TheViewTiltsUpToTwoHundredAndFiftyInFramesThatAreNotCounted) {
  const TiltCase& t = GetParam();
  testing::TestHost host;
  auto p = Started(host);
  Flat(*p, 100);
  Place(*p, 100, t.pitch);
  const int32_t presented = host.presentations, counted = p->rate.FrameCount, since = p->rate.FramesSinceUpdate;
  control::FireSequence(*p);
  // Over flat ground the rest is always 41 + 63 + 47 + 41 counted frames.
  EXPECT_EQ(p->rate.FrameCount - counted, 192);
  EXPECT_EQ(p->rate.FramesSinceUpdate - since, 192);
  EXPECT_EQ(host.presentations - presented - 192, t.uncounted) << "from pitch " << t.pitch;
}

INSTANTIATE_TEST_SUITE_P(Table, FireTilt,
                         ::testing::Values(TiltCase{0, 6}, TiltCase{1, 7}, TiltCase{46, 52}, TiltCase{251, 1},
                                           TiltCase{250, 256}));

TEST(Fire, CtrlRunsTheSequenceAfterThePitchIsTakenFromTheMouseRow) {
  testing::TestHost host;
  auto p = Started(host);
  Flat(*p, 100);
  Place(*p, 100, 0);
  p->input.keyboard.KeyState[scan::kCtrl] = 1;
  const int32_t presented = host.presentations, counted = p->rate.FrameCount;
  control::UpdateCamera(*p, AtRest(199));  // row 199 looks down at 46: 52 frames up to 250
  EXPECT_EQ(host.presentations - presented - (p->rate.FrameCount - counted), 52);
}

// ---- one shot over flat ground, phase by phase ----

// Height 100 everywhere; the camera stands on (80, 50) and fires along heading 0.
// The flight rises 20, 19, ... 1 and falls 0, 1, ... 20: 41 steps, landing on (80, 9).
class FlatShot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = new RecordingHost;
    program_ = Started(*host_).release();
    Flat(*program_, 100);
    Place(*program_, 100);
    before_ = new terrain::Terrain(program_->terrain);
    frames_before_ = program_->rate.FrameCount;
    control::FireSequence(*program_);
  }
  static void TearDownTestSuite() {
    delete before_;
    delete program_;
    delete host_;
  }

  static Phases phases() { return Cut(host_->shots, 6); }

  static RecordingHost* host_;
  static Program* program_;
  static terrain::Terrain* before_;
  static int32_t frames_before_;
};

RecordingHost* FlatShot::host_ = nullptr;
Program* FlatShot::program_ = nullptr;
terrain::Terrain* FlatShot::before_ = nullptr;
int32_t FlatShot::frames_before_ = 0;

TEST_F(FlatShot, TheSequenceIsSixTiltFramesFortyOneFlightStepsSixtyThreeBlastFortySevenLevelAndFortyOneBack) {
  EXPECT_EQ(host_->shots.size(), 6u + 41 + 63 + 47 + 41);
  EXPECT_EQ(program_->rate.FrameCount - frames_before_, 41 + 63 + 47 + 41);
}

TEST_F(FlatShot, TiltFramesLookUpStepByStepFromWhereTheCameraStands) {
  const Phases ph = phases();
  ASSERT_EQ(ph.tilt.size(), 6u);
  for (std::size_t i = 0; i < ph.tilt.size(); ++i) {
    EXPECT_EQ(ph.tilt[i].Pitch, 255 - static_cast<int>(i));
    EXPECT_EQ(ph.tilt[i].CellX, 80);
    EXPECT_EQ(ph.tilt[i].CellY, 50);
    EXPECT_EQ(ph.tilt[i].CamZ, 100);
    EXPECT_EQ(ph.tilt[i].FrameCount, frames_before_) << "tilt frames are not counted";
  }
}

TEST_F(FlatShot, TheFlightGoesOneCellAFrameAlongTheHeadingOnABallisticArc) {
  const Phases ph = phases();
  ASSERT_EQ(ph.flight.size(), 41u);
  for (int k = 1; k <= 41; ++k) {
    const Shot& s = ph.flight[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(s.CellX, 80) << "step " << k;
    EXPECT_EQ(s.CellY, 50 - k) << "step " << k;
    EXPECT_EQ(s.CamZ, 100 + 21 * k - k * (k + 1) / 2) << "step " << k;
    EXPECT_EQ(s.Vz, -20 + k) << "step " << k;
    EXPECT_EQ(s.Ground, 100) << "step " << k;
    EXPECT_EQ(s.FrameCount, frames_before_ + k - 1) << "step " << k;
    // The view follows the arc: up while rising, level at the top, down while falling.
    if (k < 20) {
      EXPECT_GT(s.Pitch, 128) << "step " << k;
    }
    if (k > 20) {
      EXPECT_LT(s.Pitch, 128) << "step " << k;
    }
  }
  EXPECT_EQ(ph.flight[0].Pitch, 208);  // atan(-19 / 8)
  EXPECT_EQ(ph.flight[18].Pitch, 251);
  EXPECT_EQ(ph.flight[19].Pitch, 0);
  EXPECT_EQ(ph.flight[20].Pitch, 5);
  EXPECT_EQ(ph.flight[40].Pitch, 49);  // atan(21 / 8)
}

TEST_F(FlatShot, TheCraterIsCarvedAtTheLandingCell) {
  const terrain::Terrain& t = program_->terrain;
  EXPECT_EQ(terrain::HeightAt(t, 80, 9), 52);   // lowered by 48 at the centre
  EXPECT_EQ(terrain::HeightAt(t, 80, 24), 83);  // 15 cells away
  EXPECT_EQ(terrain::HeightAt(t, 95, 9), 83);
  EXPECT_EQ(terrain::HeightAt(t, 80, 122), 83);  // 15 cells the other way, across the edge
  EXPECT_EQ(terrain::HeightAt(t, 80, 25), 100);  // on the rim
  EXPECT_EQ(terrain::HeightAt(t, 80, 121), 100);
  const auto changed = Changed(*before_, t);
  EXPECT_EQ(changed.size(), 797u - 4u);
  for (const auto& [x, y] : changed) EXPECT_LT(WrappedDistance2(x, y, 80, 9), 256) << x << ", " << y;
}

// The host hears of the crater once, between the flight's last frame and the blast's first.
TEST_F(FlatShot, TheHostIsToldOfTheCraterOnceAsItIsBlown) {
  EXPECT_EQ(host_->blown_after, std::vector<std::size_t>{6u + 41});
}

TEST_F(FlatShot, TheBlastThrowsTheCameraUpFromTheImpactHeightAndSpinsItOnceRound) {
  const Phases ph = phases();
  ASSERT_EQ(ph.blast.size(), 63u);
  for (int j = 1; j <= 63; ++j) {
    const Shot& s = ph.blast[static_cast<std::size_t>(j - 1)];
    EXPECT_EQ(s.Pitch, 47) << "frame " << j;
    EXPECT_EQ(s.Yaw, (4 * j) & 255) << "frame " << j;
    EXPECT_EQ(s.CamZ, 100 + 32 * j - j * (j + 1) / 2) << "frame " << j;  // up 31, 30, ... and back
    EXPECT_EQ(s.Ground, 100) << "the height at impact, not the crater floor";
    EXPECT_EQ(s.CellX, 80);
    EXPECT_EQ(s.CellY, 9);
  }
  EXPECT_EQ(ph.blast.back().Yaw, 252);
  EXPECT_EQ(ph.blast.back().CamZ, 100);
}

TEST_F(FlatShot, LevellingOutRestoresTheHeadingAndLowersThePitchToZero) {
  const Phases ph = phases();
  ASSERT_EQ(ph.level.size(), 47u);
  for (int i = 1; i <= 47; ++i) {
    const Shot& s = ph.level[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(s.Pitch, 47 - i);
    EXPECT_EQ(s.Yaw, 0);
    EXPECT_EQ(s.CamZ, 100);
  }
}

TEST_F(FlatShot, TheWalkBackRetracesTheFlightAtTheRawGroundHeight) {
  const Phases ph = phases();
  ASSERT_EQ(ph.walk.size(), 41u);
  for (int k = 1; k <= 41; ++k) {
    const Shot& s = ph.walk[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(s.CellX, 80) << "step " << k;
    EXPECT_EQ(s.CellY, 9 + k) << "step " << k;
    EXPECT_EQ(s.CamZ, terrain::HeightAt(program_->terrain, 80, 9 + k)) << "step " << k;
  }
  EXPECT_EQ(ph.walk.front().CamZ, 52);  // in the crater, under the water level: no clamp
  EXPECT_EQ(ph.walk.back().CellY, 50);
  EXPECT_EQ(ph.walk.back().CamZ, 100);
}

TEST_F(FlatShot, TheCameraEndsWhereItStartedAndTheNextUpdatePutsItOnTheGround) {
  control::Camera& c = program_->camera;
  EXPECT_EQ(c.CamX, 80.0f);
  EXPECT_EQ(c.CamY, 50.0f);
  EXPECT_EQ(c.CellX, 80);
  EXPECT_EQ(c.CellY, 50);
  EXPECT_EQ(c.CamZ, 100);
  EXPECT_EQ(c.Yaw, 0);
  EXPECT_EQ(c.Pitch, 0);
  EXPECT_TRUE(c.Vz == 0 || c.Vz == 31) << c.Vz;

  control::UpdateCamera(*program_, AtRest());
  EXPECT_EQ(c.CamZ, 100);
  EXPECT_EQ(c.Vz, 0);
}

// ---- other starting points ----

TEST(Fire, ByCtrlMidJumpTheFlightStartsFromTheCurrentHeight) {
  RecordingHost host;
  auto p = Started(host);
  Flat(*p, 100);
  Place(*p, 100);
  auto& keys = p->input.keyboard.KeyState;
  keys[scan::kSpace] = 1;
  control::UpdateCamera(*p, AtRest());
  keys[scan::kSpace] = 0;
  for (int frame = 0; frame < 4; ++frame) control::UpdateCamera(*p, AtRest());
  ASSERT_EQ(p->camera.CamZ, 134);

  // This update rises to 140 and then fires: from 140 over ground 100 the
  // flight takes 43 steps, two more than from the ground.
  keys[scan::kCtrl] = 1;
  const int32_t counted = p->rate.FrameCount;
  control::UpdateCamera(*p, AtRest());
  const Phases ph = Cut(host.shots, 6);
  ASSERT_EQ(ph.flight.size(), 43u) << host.shots.size() << " frames";
  EXPECT_EQ(ph.flight.front().CamZ, 160);
  EXPECT_EQ(ph.flight.back().CellY, 50 - 43);
  EXPECT_EQ(ph.flight.back().CamZ, 100);
  EXPECT_EQ(ph.walk.size(), 43u);
  EXPECT_EQ(p->rate.FrameCount - counted, 43 + 63 + 47 + 43);
  EXPECT_EQ(Height(*p, 80, 7), 52);
  EXPECT_EQ(p->camera.CamZ, 100);
}

TEST(Fire, OverWaterTheFlightLandsOnTheRawTerrainUnderTheWaterAndCarvesThere) {
  RecordingHost host;
  auto p = Started(host);
  Flat(*p, 70);
  Place(*p, 80);  // carried by the water surface
  control::FireSequence(*p);
  // From 80 the arc is back at 80 after 41 steps, still above the sea bed at
  // 70, and below it at the 42nd.
  const Phases ph = Cut(host.shots, 6);
  ASSERT_EQ(ph.flight.size(), 42u) << host.shots.size() << " frames";
  EXPECT_EQ(ph.flight.back().CellY, 8);
  EXPECT_EQ(ph.flight.back().CamZ, 70);
  EXPECT_EQ(ph.flight.back().Ground, 70);
  EXPECT_EQ(Height(*p, 80, 8), 70 - 48);
  EXPECT_EQ(ph.blast.front().CamZ, 70 + 31);
  EXPECT_EQ(ph.blast.back().CamZ, 70);
  for (const Shot& s : ph.walk) EXPECT_LE(s.CamZ, 70) << "row " << s.CellY;

  // Back home on the sea bed; the next update lifts the camera to the surface.
  EXPECT_EQ(p->camera.CellY, 50);
  EXPECT_EQ(p->camera.CamZ, 70);
  control::UpdateCamera(*p, AtRest());
  EXPECT_EQ(p->camera.CamZ, terrain::WATER_LEVEL);
  EXPECT_EQ(p->ripples.current()[terrain::kRippleCentre], 255);
}

TEST(Fire, AFlightAcrossTheMapEdgeLandsOnTheWrappedCellAndWalksBackToItsStart) {
  RecordingHost host;
  auto p = Started(host);
  Flat(*p, 100);
  Place(*p, 100);
  p->camera.CamY = 20.0f;
  p->camera.CellY = 20;
  control::FireSequence(*p);
  const Phases ph = Cut(host.shots, 6);
  ASSERT_EQ(ph.flight.size(), 41u);
  EXPECT_EQ(ph.flight.back().CellY, (20 - 41) & 127);
  EXPECT_EQ(Height(*p, 80, (20 - 41) & 127), 52);
  EXPECT_EQ(ph.walk.front().CellY, (20 - 40) & 127);
  EXPECT_EQ(ph.walk.back().CellY, 20);
  EXPECT_EQ(p->camera.CamY, 20.0f);
  EXPECT_EQ(p->camera.CellY, 20);
}

TEST(Fire, FiringAgainAndAgainFromOnePlaceDigsDownToZeroAndNoFurther) {
  RecordingHost host;
  auto p = Started(host);
  Flat(*p, 100);
  Place(*p, 100);
  std::vector<std::pair<int, int>> landings;
  for (int shot = 0; shot < 5; ++shot) {
    const terrain::Terrain before = p->terrain;
    host.shots.clear();
    control::FireSequence(*p);
    const Phases ph = Cut(host.shots, 6);
    ASSERT_FALSE(ph.flight.empty()) << "shot " << shot << ": " << host.shots.size() << " frames";
    const Shot& land = ph.flight.back();
    landings.emplace_back(land.CellX, land.CellY);
    const int old = terrain::HeightAt(before, land.CellX, land.CellY);
    EXPECT_EQ(Height(*p, land.CellX, land.CellY), std::max(0, old - 48)) << "shot " << shot;
    for (int y = 0; y < terrain::kMapSize; ++y)
      for (int x = 0; x < terrain::kMapSize; ++x)
        ASSERT_LE(Height(*p, x, y), terrain::HeightAt(before, x, y)) << "a crater never raises the ground";
    control::UpdateCamera(*p, AtRest());
  }
  // The crater floor ends at 0, and later shots come down on it again.
  const auto [x, y] = landings.back();
  EXPECT_EQ(Height(*p, x, y), 0);
  EXPECT_EQ(landings[landings.size() - 2], landings.back());
}

// ---- through the frame loop ----

struct LoopCase {
  const char* what;
  int32_t ctrl_iterations;  // Ctrl held down for this many iterations from 5 on
  int32_t mouse_rows;       // the pointer moved by this many rows at iteration 0
  int32_t uncounted;        // tilt-up frames of all the shots
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.what; }

class FireInTheLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(FireInTheLoop, CtrlFiresOncePerIterationItIsDownAndEveryFrameIsPresented) {
  const LoopCase& c = GetParam();
  constexpr int32_t kClock = 12 * 360000 + 4321;
  constexpr int32_t kLastIteration = 12;

  testing::TestHost host(kClock, 3);
  host.esc_at = kLastIteration;
  if (c.mouse_rows != 0) host.events.push_back(input::ScriptEvent::Move(0, 0, c.mouse_rows));
  host.events.push_back(input::ScriptEvent::Key(5, scan::kCtrl, true));
  host.events.push_back(input::ScriptEvent::Key(5 + c.ctrl_iterations, scan::kCtrl, false));

  auto p = std::make_unique<Program>(host, "0");
  control::RunProgram(*p);

  // The loop's own frames are counted; of the sequence's, all but the tilt.
  EXPECT_EQ(host.presentations - p->rate.FrameCount, c.uncounted);
  const int32_t loop_frames = kLastIteration + 1;
  const int32_t sequence_frames = host.presentations - loop_frames;
  EXPECT_EQ((sequence_frames - c.uncounted - c.ctrl_iterations * (63 + 47)) % 2, 0);

  if (c.ctrl_iterations != 1) return;
  // One shot along heading 0 from (80, 50): its length shows where it came
  // down, and the crater must be there.
  testing::TestHost fresh_host(kClock, 3);
  auto fresh = Started(fresh_host);
  const int32_t steps = (sequence_frames - c.uncounted - 63 - 47) / 2;
  ASSERT_GE(steps, 1);
  const int landing_y = (50 - steps) & 127;
  const int old = terrain::HeightAt(fresh->terrain, 80, landing_y);
  EXPECT_EQ(Height(*p, 80, landing_y), std::max(0, old - 48)) << steps << " steps";
  for (const auto& [x, y] : Changed(fresh->terrain, p->terrain))
    EXPECT_LT(WrappedDistance2(x, y, 80, landing_y), 256) << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Table, FireInTheLoop,
                         ::testing::Values(LoopCase{"from_the_start_up_pitch", 1, 0, 7},
                                           LoopCase{"from_level", 1, -1, 6},
                                           LoopCase{"held_for_two_iterations", 2, -1, 12}),
                         [](const auto& c) { return std::string(c.param.what); });

}  // namespace
}  // namespace flyover
