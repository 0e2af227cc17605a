// The camera update of one frame-loop iteration: moving, turning, the cell
// under the camera, gravity against the ground and the water surface, the
// jump, the splash, the pitch from the mouse row and the map key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "control/program.hpp"
#include "input/input.hpp"
#include "support/test_host.hpp"
#include "terrain/ripples.hpp"
#include "terrain/terrain.hpp"

namespace flyover {
namespace {

using control::Camera;
using input::MouseState;
namespace scan = input::scan;

// A full circle has 256 steps, so 64 is a quarter turn and 128 faces backwards. Checks built on
// this constant need a tolerance; exact comparisons use the program's own tables instead.
constexpr double kStep = 3.141593 / 128.0;  // one angle step in radians, near enough for a direction check

// A mouse that has not moved since it was re-centred, on row 99 (level view).
MouseState AtRest(int16_t row = 99) {
  MouseState m;
  // Column 160 is the centre from which the turn is measured, so this state leaves the heading
  // alone, and the default row gives pitch 0.
  m.x = 160;
  m.y = row;
  return m;
}

// Each test gets a freshly started program on flat land of height 100 with the camera standing on
// it. That is above the water surface at 80, so nothing falls, floats or splashes until a test
// changes the ground, the camera or a key.
class CameraUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = std::make_unique<control::Program>(host_, "2");
    // Start-up makes its own terrain and puts the camera on it, so the flat map and the placing
    // have to come after this call.
    control::StartUp(*program_);
    Flat(100);
    Place(80.0f, 50.0f, 100);
  }

  control::Program& p() { return *program_; }
  Camera& cam() { return program_->camera; }
  // Gives the key's own entry in the keyboard state, so a key set to 1 stays held over all
  // following updates until the test writes 0.
  int16_t& Key(uint8_t code) { return program_->input.keyboard.KeyState[code]; }
  uint8_t& Height(int x, int y) { return terrain::HeightAt(program_->terrain, x, y); }
  // The middle of the current ripple grid holds 255 right after a splash and 0 on water that has
  // not been touched.
  uint8_t Splash() const { return program_->ripples.current()[terrain::kRippleCentre]; }

  void Flat(uint8_t h) {
    for (int y = 0; y < terrain::kMapSize; ++y)
      for (int x = 0; x < terrain::kMapSize; ++x) Height(x, y) = h;
  }

  // Stands the camera at a position of whole cells, level, heading 0, at rest.
  void Place(float x, float y, int16_t z) {
    Camera& c = cam();
    c.CamX = x;
    c.CamY = y;
    // The cast cuts off the fraction while the update rounds to nearest even, so the two agree
    // only for whole positions. The mask keeps the cell in 0..127.
    c.CellX = static_cast<int16_t>(static_cast<int>(x) & 127);
    c.CellY = static_cast<int16_t>(static_cast<int>(y) & 127);
    c.CamZ = z;
    c.Vz = 0;
    c.Yaw = 0;
    c.Pitch = 0;
  }

  // Updates the camera without stepping the water, so a splash from an earlier update stays in the
  // grid. Tests that look for a new splash must step the ripples first.
  void Update(const MouseState& m = AtRest()) { control::UpdateCamera(p(), m); }

  // The frame loop draws a frame, and with it steps the water, between two updates.
  void NextFrameThenUpdate(const MouseState& m = AtRest()) {
    terrain::StepRipples(p().ripples);
    Update(m);
  }

  // The index is not wrapped here: a heading must already lie in 0..255, as a negative one would
  // turn into a huge index.
  float Sin(int yaw) const { return program_->tables.SinTable[static_cast<std::size_t>(yaw)]; }
  float Cos(int yaw) const { return program_->tables.CosTable[static_cast<std::size_t>(yaw)]; }

  // Declared before the program that is built on it, so it is destroyed after it.
  testing::TestHost host_;
  std::unique_ptr<control::Program> program_;
};

// ---- moving ----

struct MoveCase {
  const char* what;
  bool up, down, right_button;
  // Sum of the inputs: up adds 1, down takes 1 away and the right button adds 1. Up with the right
  // button gives 2, all three give 1, and a negative value means backwards.
  int cells_forward;
};

// GoogleTest finds this overload by the argument's type and prints the label in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.what; }

class CameraMove : public CameraUpdate, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(CameraMove, KeysAndTheRightButtonMoveAlongTheHeading) {
  const MoveCase& m = GetParam();
  // 40 steps are 56.25 degrees, so one cell forward takes about 0.83 off x and 0.56 off y. A
  // swapped sine and cosine would show.
  constexpr int kYaw = 40;  // no axis: both components move
  cam().Yaw = kYaw;
  Key(scan::kUp) = m.up ? 1 : 0;
  Key(scan::kDown) = m.down ? 1 : 0;
  MouseState mouse = AtRest();
  mouse.right = m.right_button ? -1 : 0;
  Update(mouse);

  // Forward is (-sin, -cos) of the heading, each sum rounded to single.
  const int f = m.cells_forward;
  // Compares for the exact float: the sum is worked out in double and rounded once at the end.
  // Sine and cosine come from the program's tables, so this checks the arithmetic but not the
  // tables.
  EXPECT_EQ(cam().CamX, static_cast<float>(80.0 - f * static_cast<double>(Sin(kYaw))));
  EXPECT_EQ(cam().CamY, static_cast<float>(50.0 - f * static_cast<double>(Cos(kYaw))));
  // The library sine does not depend on the tables, so this pair catches a wrong table or a wrong
  // direction that the exact checks would share.
  EXPECT_NEAR(cam().CamX, 80.0 - f * std::sin(kYaw * kStep), 1e-5);
  EXPECT_NEAR(cam().CamY, 50.0 - f * std::cos(kYaw * kStep), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(EveryCombination, CameraMove,
                         ::testing::Values(MoveCase{"nothing", false, false, false, 0},
                                           MoveCase{"up", true, false, false, 1},
                                           MoveCase{"down", false, true, false, -1},
                                           MoveCase{"up_and_down_cancel", true, true, false, 0},
                                           MoveCase{"right_button", false, false, true, 1},
                                           MoveCase{"up_and_right_button", true, false, true, 2},
                                           MoveCase{"down_and_right_button_cancel", false, true, true, 0},
                                           MoveCase{"all_three", true, true, true, 1}),
                         [](const auto& c) { return std::string(c.param.what); });

TEST_F(CameraUpdate, HeadingZeroWalksTowardsSmallerRowsOneWholeCellAFrame) {
  Key(scan::kUp) = 1;
  Update();
  EXPECT_EQ(cam().CamX, 80.0f);
  EXPECT_EQ(cam().CamY, 49.0f);
  EXPECT_EQ(cam().CellY, 49);
}

TEST_F(CameraUpdate, TheMoveUsesTheHeadingOfTheFrameJustDrawnAndTheTurnComesAfter) {
  cam().Yaw = 64;  // forward is -x
  Key(scan::kUp) = 1;
  Key(scan::kLeft) = 1;
  Update();
  EXPECT_EQ(cam().Yaw, 66);
  // Had the turn come first, the move would use heading 66, and the camera would end near (79.001,
  // 50.049) instead of (79, 50).
  EXPECT_EQ(cam().CamX, static_cast<float>(80.0 - static_cast<double>(Sin(64))));
  EXPECT_EQ(cam().CamY, static_cast<float>(50.0 - static_cast<double>(Cos(64))));
  EXPECT_EQ(cam().CellX, 79);
  EXPECT_EQ(cam().CellY, 50);
}

TEST_F(CameraUpdate, TheLeftButtonDoesNotMove) {
  MouseState mouse = AtRest();
  mouse.left = -1;
  Update(mouse);
  EXPECT_EQ(cam().CamX, 80.0f);
  EXPECT_EQ(cam().CamY, 50.0f);
}

// ---- turning ----

struct TurnCase {
  int16_t yaw;
  bool left, right;
  int16_t mouse_x;
  int16_t expected;
};

void PrintTo(const TurnCase& t, std::ostream* os) {
  *os << "yaw " << t.yaw << (t.left ? " left" : "") << (t.right ? " right" : "") << " mouse x " << t.mouse_x;
}

class CameraTurn : public CameraUpdate, public ::testing::WithParamInterface<TurnCase> {};

// The expected heading is yaw + 2 for left - 2 for right + (160 - mouse x), taken modulo 256. The
// mouse right of the centre therefore lowers the heading, just as the right arrow does.
TEST_P(CameraTurn, ArrowsTurnTwoStepsAndTheMouseItsDistanceFromTheCentreWrappingRoundTheCircle) {
  const TurnCase& t = GetParam();
  cam().Yaw = t.yaw;
  Key(scan::kLeft) = t.left ? 1 : 0;
  Key(scan::kRight) = t.right ? 1 : 0;
  MouseState mouse = AtRest();
  mouse.x = t.mouse_x;
  Update(mouse);
  EXPECT_EQ(cam().Yaw, t.expected) << "from " << t.yaw << " left " << t.left << " right " << t.right << " x "
                                   << t.mouse_x;
}

// The rows cover both wraps and the mixed cases. From 200 with the right arrow and mouse x 0: 200
// - 2 + 160 = 358, which wraps to 102. From 100 with mouse x 319: 100 - 159 = -59, which wraps to
// 197.
INSTANTIATE_TEST_SUITE_P(Table, CameraTurn,
                         ::testing::Values(TurnCase{10, true, false, 160, 12}, TurnCase{10, false, true, 160, 8},
                                           TurnCase{10, true, true, 160, 10}, TurnCase{255, true, false, 160, 1},
                                           TurnCase{254, true, false, 160, 0}, TurnCase{0, false, true, 160, 254},
                                           TurnCase{1, false, true, 160, 255}, TurnCase{0, false, false, 170, 246},
                                           TurnCase{0, false, false, 150, 10}, TurnCase{100, false, false, 0, 4},
                                           TurnCase{100, false, false, 319, 197}, TurnCase{0, true, false, 161, 1},
                                           TurnCase{200, false, true, 0, 102}));

// ---- the mouse as the camera reads it ----

TEST_F(CameraUpdate, APointerMovedFivePixelsRightTurnsFiveStepsAndReCentringStopsTheTurn) {
  input::MouseDriver& d = p().input.mouse;
  input::MouseMove(d, 5, 0);
  MouseState s = input::MouseGetState(d);
  // The state is read before the pointer is put back, so s still holds column 165 for the update.
  // In the other order the movement would be lost. Passing s.y keeps the row, and with it the
  // pitch.
  input::MouseSetPosition(d, 160, s.y);
  Update(s);
  EXPECT_EQ(cam().Yaw, 251);

  s = input::MouseGetState(d);
  input::MouseSetPosition(d, 160, s.y);
  EXPECT_EQ(s.x, 160);
  Update(s);
  // Column 160 adds no turn, so the heading stays at 251. A pointer left at 165 would turn five
  // more steps, to 246.
  EXPECT_EQ(cam().Yaw, 251);
}

TEST_F(CameraUpdate, OneFramesTurnIsLimitedByTheDriversRange) {
  input::MouseDriver& d = p().input.mouse;
  input::MouseMove(d, -1000, 0);
  Update(input::MouseGetState(d));
  // The driver stops the pointer at column 0, so a move of -1000 counts as 160 steps to the left.
  EXPECT_EQ(cam().Yaw, 160);

  input::MouseSetPosition(d, 160, 99);
  input::MouseMove(d, 1000, 0);
  Update(input::MouseGetState(d));
  // On the other side the pointer stops at column 319, only 159 from the centre, so the heading
  // comes back to 1 and not to 0.
  EXPECT_EQ(cam().Yaw, (160 - 159) & 255);
}

TEST_F(CameraUpdate, BothButtonsMoveOnlyOneCellBecauseOnlyTheRightCounts) {
  input::MouseDriver& d = p().input.mouse;
  input::MouseButtonEvent(d, input::MouseButton::Left, true);
  input::MouseButtonEvent(d, input::MouseButton::Right, true);
  Update(input::MouseGetState(d));
  EXPECT_EQ(cam().CamY, 49.0f);
}

// ---- the cell under the camera ----

struct CellCase {
  float cam_x, cam_y;
  int16_t cell_x, cell_y;
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << "(" << c.cam_x << ", " << c.cam_y << ")"; }

class CameraCell : public CameraUpdate, public ::testing::WithParamInterface<CellCase> {};

TEST_P(CameraCell, PositionsRoundToNearestEvenAndWrapIntoTheMap) {
  const CellCase& c = GetParam();
  Height(c.cell_x, c.cell_y) = 200;  // the only raised cell: the ground shows where the camera looked
  cam().CamX = c.cam_x;
  cam().CamY = c.cam_y;
  Update();
  EXPECT_EQ(cam().CellX, c.cell_x) << "CamX " << c.cam_x;
  EXPECT_EQ(cam().CellY, c.cell_y) << "CamY " << c.cam_y;
  EXPECT_EQ(cam().Ground, 200);
}

// Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. The last rows lie beyond the
// 16-bit range: -100000.5 rounds to -100000, which is 96 modulo 128.
INSTANTIATE_TEST_SUITE_P(Table, CameraCell,
                         ::testing::Values(CellCase{0.5f, 1.5f, 0, 2}, CellCase{2.5f, 3.5f, 2, 4},
                                           CellCase{-0.5f, -1.5f, 0, 126}, CellCase{-1.0f, -2.5f, 127, 126},
                                           CellCase{-0.4f, -0.6f, 0, 127}, CellCase{127.5f, 126.5f, 0, 126},
                                           CellCase{300.2f, -128.0f, 44, 0}, CellCase{40000.0f, -40000.0f, 64, 64},
                                           CellCase{-100000.5f, 100001.5f, 96, 34}));

// ---- ground and gravity ----

struct GroundCase {
  uint8_t height;
  int16_t ground;
};

void PrintTo(const GroundCase& g, std::ostream* os) { *os << "height " << int{g.height}; }

class CameraGround : public CameraUpdate, public ::testing::WithParamInterface<GroundCase> {};

// The ground is the larger of the terrain height and the water surface at 80. Starting at height
// 0, below every possible ground, the camera must be lifted in a single update and be left without
// speed.
TEST_P(CameraGround, TheWaterCarriesTheCameraAtItsSurface) {
  const GroundCase& g = GetParam();
  Flat(g.height);
  Place(80.0f, 50.0f, 0);
  Update();
  EXPECT_EQ(cam().Ground, g.ground);
  EXPECT_EQ(cam().CamZ, g.ground);
  EXPECT_EQ(cam().Vz, 0);
}

// 79, 80 and 81 sit around the water surface, where the ground changes from the water to the land
// itself.
INSTANTIATE_TEST_SUITE_P(Table, CameraGround,
                         ::testing::Values(GroundCase{0, 80}, GroundCase{50, 80}, GroundCase{79, 80},
                                           GroundCase{80, 80}, GroundCase{81, 81}, GroundCase{255, 255}));

TEST_F(CameraUpdate, OverACliffTheFallGrowsByOneUnitAFrameUntilTheLowerGround) {
  Place(80.0f, 50.0f, 200);  // standing on a plateau that has just gone
  std::vector<int> heights, speeds;
  for (int frame = 0; frame < 15; ++frame) {
    Update();
    heights.push_back(cam().CamZ);
    speeds.push_back(cam().Vz);
  }
  // A positive Vz points down, and the speed gained in one frame moves the camera in the next, so
  // the first frame still shows 200. In the last frame 109 - 14 = 95 lies under the ground, so the
  // height becomes 100 and the speed 0.
  EXPECT_EQ(heights, (std::vector<int>{200, 199, 197, 194, 190, 185, 179, 172, 164, 155, 145, 134, 122, 109, 100}));
  EXPECT_EQ(speeds, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0}));
}

TEST_F(CameraUpdate, WalkingUpASlopeLiftsTheCameraAtOnce) {
  // The raised cell is the one walked into, so the ground has to be read after the move. The climb
  // of 130 units takes one frame; there is no limit on the step.
  Height(80, 49) = 230;
  Key(scan::kUp) = 1;
  Update();
  EXPECT_EQ(cam().CellY, 49);
  EXPECT_EQ(cam().CamZ, 230);
  EXPECT_EQ(cam().Vz, 0);
}

TEST_F(CameraUpdate, AStandingCameraStaysOnTheGround) {
  for (int frame = 0; frame < 6; ++frame) {
    Update();
    EXPECT_EQ(cam().CamZ, 100) << "frame " << frame;
  }
}

// ---- the jump ----

TEST_F(CameraUpdate, SpaceJumpsFiftyFiveUnitsRisingTenNineAndSoOnAndComesBack) {
  Key(scan::kSpace) = 1;
  Update();
  // The frame that sees the key only sets the speed; the height follows from the next update on. A
  // negative Vz points up.
  EXPECT_EQ(cam().CamZ, 100);
  EXPECT_EQ(cam().Vz, -10);
  Key(scan::kSpace) = 0;

  std::vector<int> rise;
  for (int frame = 0; frame < 10; ++frame) {
    Update();
    rise.push_back(cam().CamZ);
  }
  // The speed runs from -10 to -1 over these ten frames, and 10 + 9 + ... + 1 = 55 makes the top
  // 155.
  EXPECT_EQ(rise, (std::vector<int>{110, 119, 127, 134, 140, 145, 149, 152, 154, 155}));

  int frames_back = 0;
  // The height is back at 100 one frame before the speed is cleared, so both are tested. The limit
  // of 30 ends the loop if the camera never lands.
  while (!(cam().CamZ == 100 && cam().Vz == 0) && frames_back < 30) {
    Update();
    EXPECT_GE(cam().CamZ, 100);
    ++frames_back;
  }
  EXPECT_EQ(frames_back, 12);  // 155 once more, then down 1, 2, ... 10, and the landing frame
}

TEST_F(CameraUpdate, HoldingSpaceInTheAirDoesNotPushAgain) {
  Key(scan::kSpace) = 1;
  std::vector<int> rise;
  for (int frame = 0; frame < 11; ++frame) {
    Update();
    rise.push_back(cam().CamZ);
  }
  // A second push at height 110 would set the speed back to -10 and give 120 in the next frame
  // instead of 119.
  EXPECT_EQ(rise, (std::vector<int>{100, 110, 119, 127, 134, 140, 145, 149, 152, 154, 155}));
}

// ---- the splash ----

TEST_F(CameraUpdate, ACameraOnTheWaterSplashesEveryFrame) {
  Flat(50);
  Place(80.0f, 50.0f, 80);
  for (int frame = 0; frame < 6; ++frame) {
    // Without this step the 255 of the frame before would still be in the centre, and the check
    // after the update would pass even if no new splash were made.
    terrain::StepRipples(p().ripples);
    if (frame > 0) {
      EXPECT_NE(Splash(), 255) << "the step has moved the last splash on";
    }
    Update();
    EXPECT_EQ(cam().CamZ, 80);
    EXPECT_EQ(Splash(), 255) << "frame " << frame;
  }
}

struct SplashCase {
  const char* what;
  uint8_t height;
  int16_t cam_z;
  bool splashes;
};

void PrintTo(const SplashCase& c, std::ostream* os) { *os << c.what; }

class CameraSplash : public CameraUpdate, public ::testing::WithParamInterface<SplashCase> {};

// The test is on the camera's height after the update, not on water below it: land at exactly 80
// splashes too. A camera placed at 10 is first lifted to 80 and so splashes in the same update.
TEST_P(CameraSplash, OnlyACameraAtHeightEightySplashes) {
  const SplashCase& s = GetParam();
  Flat(s.height);
  Place(80.0f, 50.0f, s.cam_z);
  Update();
  EXPECT_EQ(Splash(), s.splashes ? 255 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CameraSplash,
                         ::testing::Values(SplashCase{"on_water", 30, 80, true},
                                           SplashCase{"on_land_at_eighty", 80, 80, true},
                                           SplashCase{"on_land_at_eighty_one", 81, 81, false},
                                           SplashCase{"in_the_air_over_water", 30, 120, false},
                                           SplashCase{"lifted_out_of_the_water_bed", 30, 10, true}),
                         [](const auto& c) { return std::string(c.param.what); });

TEST_F(CameraUpdate, ACameraCanJumpFromTheWaterAndStopsSplashingInTheAir) {
  Flat(50);
  Place(80.0f, 50.0f, 80);
  Key(scan::kSpace) = 1;
  Update();
  EXPECT_EQ(cam().Vz, -10);
  EXPECT_EQ(Splash(), 255);  // it still stood on the water this frame
  Key(scan::kSpace) = 0;
  // The water must be stepped here, or the splash of the jump frame would still read 255 although
  // the camera is already at 90.
  NextFrameThenUpdate();
  EXPECT_EQ(cam().CamZ, 90);
  EXPECT_NE(Splash(), 255);
}

// ---- the torus ----

struct WalkCase {
  int16_t yaw;
  bool right_button;  // two cells a frame instead of one
  // Frames times cells per frame must come to 128, the size of the map: 128 * 1 or 64 * 2.
  int frames;
};

void PrintTo(const WalkCase& w, std::ostream* os) {
  *os << "yaw " << w.yaw << (w.right_button ? ", two cells a frame" : ", one cell a frame");
}

class CameraWalk : public CameraUpdate, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(CameraWalk, WalkingOneHundredAndTwentyEightCellsComesBackToTheSameTerrain) {
  const WalkCase& w = GetParam();
  for (int y = 0; y < terrain::kMapSize; ++y)  // hills and valleys, no two neighbours alike
    for (int x = 0; x < terrain::kMapSize; ++x) Height(x, y) = static_cast<uint8_t>((x * 37 + y * 101) & 255);
  cam().Yaw = w.yaw;
  // An update without keys fills in the cell and the ground for the new hills, so that the values
  // saved next are the ones to come back to.
  Update();
  const int16_t x = cam().CellX, y = cam().CellY, ground = cam().Ground;
  const float start_x = cam().CamX, start_y = cam().CamY;

  Key(scan::kUp) = 1;
  MouseState mouse = AtRest();
  mouse.right = w.right_button ? -1 : 0;
  for (int frame = 0; frame < w.frames; ++frame) {
    Update(mouse);
    // After half the frames the camera has gone 64 cells. Without this check a camera that never
    // moved would pass the comparisons of cell and ground at the end.
    if (frame == w.frames / 2 - 1) {
      EXPECT_FALSE(cam().CellX == x && cam().CellY == y) << "half way round";
    }
  }
  EXPECT_EQ(cam().CellX, x);
  EXPECT_EQ(cam().CellY, y);
  EXPECT_EQ(cam().Ground, ground);
  // The position itself is not wrapped.
  EXPECT_NEAR(cam().CamX, start_x - 128.0 * std::sin(w.yaw * kStep), 1e-3);
  // With heading 0 the position goes from 50 to -78, and -78 modulo 128 is again cell 50.
  EXPECT_NEAR(cam().CamY, start_y - 128.0 * std::cos(w.yaw * kStep), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(EveryAxis, CameraWalk,
                         ::testing::Values(WalkCase{0, false, 128}, WalkCase{64, false, 128}, WalkCase{128, true, 64},
                                           WalkCase{192, true, 64}));

// ---- the pitch ----

struct PitchCase {
  int16_t row;
  int16_t pitch;
};

void PrintTo(const PitchCase& c, std::ostream* os) { *os << "row " << c.row; }

class CameraPitch : public CameraUpdate, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(CameraPitch, TheMouseRowSetsThePitch) {
  const PitchCase& c = GetParam();
  // A value from an earlier frame that must be replaced: the row sets the pitch outright and does
  // not add to it. Row 99 shows this best, as it has to bring 123 back to 0.
  cam().Pitch = 123;
  Update(AtRest(c.row));
  EXPECT_EQ(cam().Pitch, c.pitch) << "row " << c.row;
}

// The pitch does not grow evenly with the row: one row below 99 gives 1, but a hundred rows give
// 46. Row 0 gives 210, which is 256 - 46.
INSTANTIATE_TEST_SUITE_P(Table, CameraPitch,
                         ::testing::Values(PitchCase{0, 210}, PitchCase{99, 0}, PitchCase{100, 1}, PitchCase{199, 46}));

// ---- the map key ----

TEST_F(CameraUpdate, HoldingMTogglesTheMapOnceAndTheNextPressTogglesItBack) {
  // The expected list below counts toggles from a hidden map, so any other start would turn every
  // value round.
  ASSERT_EQ(p().MapVisible, 0);
  Key(scan::kM) = 1;  // already down at the very first update: it counts as a press
  std::vector<int> shown;
  for (int frame = 0; frame < 10; ++frame) {
    Update();
    shown.push_back(p().MapVisible);
  }
  Key(scan::kM) = 0;
  for (int frame = 0; frame < 3; ++frame) {
    Update();
    shown.push_back(p().MapVisible);
  }
  Key(scan::kM) = 1;
  for (int frame = 0; frame < 10; ++frame) {
    Update();
    shown.push_back(p().MapVisible);
  }
  // One update with the key up is enough to make the next press count again.
  Key(scan::kM) = 0;
  Update();
  Key(scan::kM) = 1;
  Update();
  shown.push_back(p().MapVisible);

  // Ten frames of the first press show the map, three with the key up leave it, ten of the second
  // press hide it, and the last press shows it again: 24 values in all.
  std::vector<int> expected(10, 1);
  expected.insert(expected.end(), 3, 1);
  expected.insert(expected.end(), 10, 0);
  expected.push_back(1);
  EXPECT_EQ(shown, expected);
}

TEST_F(CameraUpdate, ATapOfMLastingOneFrameToggles) {
  Key(scan::kM) = 1;
  Update();
  Key(scan::kM) = 0;
  Update();
  Update();
  // The two updates after the release must not toggle again, or the map would be hidden once more.
  EXPECT_EQ(p().MapVisible, 1);
}

// ---- start-up ----

TEST(CameraStart, TheCameraStartsAtTheRawHeightEvenUnderWaterAndTheFirstUpdateLiftsItToTheSurface) {
  // Look for a terrain whose start cell is water.
  for (int32_t second = 0; second < 300; ++second) {
    // The clock counts hundredths of a second, so the search starts at noon and moves on by one
    // second each time, for up to five minutes of start times.
    testing::TestHost host(12 * 360000 + second * 100, 3);
    auto p = std::make_unique<control::Program>(host, "0");
    control::StartUp(*p);
    const int raw = terrain::HeightAt(p->terrain, 80, 50);
    if (raw >= terrain::WATER_LEVEL) continue;

    // A reference to the live camera, so the checks after the update see the new values without
    // fetching them again.
    const Camera& c = p->camera;
    EXPECT_EQ(c.CamX, 80.0f);
    EXPECT_EQ(c.CamY, 50.0f);
    EXPECT_EQ(c.CellX, 80);
    EXPECT_EQ(c.CellY, 50);
    // Start-up takes the terrain height as it is, here below the water surface; only the update
    // brings the surface into play.
    EXPECT_EQ(c.CamZ, raw);
    EXPECT_EQ(c.Vz, 0);
    EXPECT_EQ(c.Yaw, 0);
    EXPECT_EQ(c.Pitch, 0);

    control::UpdateCamera(*p, AtRest(100));
    EXPECT_EQ(c.CamZ, terrain::WATER_LEVEL);
    EXPECT_EQ(c.Vz, 0);
    EXPECT_EQ(c.Pitch, 1);  // the mouse reset leaves the pointer on row 100
    EXPECT_EQ(p->ripples.current()[terrain::kRippleCentre], 255);
    return;
  }
  // Reached only when no start time gave water at the start cell. Failing here keeps the test from
  // passing without having checked anything.
  FAIL() << "no start-up terrain with water at (80, 50) found";
}

}  // namespace
}  // namespace flyover
