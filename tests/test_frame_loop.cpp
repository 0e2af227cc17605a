// Whole runs of the program: the render mode from the command line, the
// frame-rate figure and the average printed at the end (also across midnight
// and with counts beyond 16 bits), and the keys that reach the final wait.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/program.hpp"
#include "host/host.hpp"
#include "input/input.hpp"
#include "platform/fatal.hpp"
#include "platform/font.hpp"
#include "platform/machine.hpp"
#include "support/test_host.hpp"

namespace flyover::control {
namespace {

using platform::kScreenWidth;

// The character whose glyph in colour 127 on colour 0 is exactly what the
// cell at (row, column) holds; '?' when none is.
char CellChar(const platform::Surface& s, int row, int column) {
  for (int c = 32; c <= 126; ++c) {
    const platform::GlyphRows& g = platform::Glyph(static_cast<char>(c));
    bool same = true;
    for (int y = 0; y < 8 && same; ++y)
      for (int x = 0; x < 8 && same; ++x) {
        const uint8_t want = (g[static_cast<std::size_t>(y)] & (0x80 >> x)) ? 127 : 0;
        same = s.pixels[static_cast<std::size_t>((8 * (row - 1) + y) * kScreenWidth + 8 * (column - 1) + x)] == want;
      }
    if (same) return static_cast<char>(c);
  }
  return '?';
}

std::string RowText(const platform::Surface& s, int row, int count) {
  std::string text;
  for (int c = 1; c <= count; ++c) text.push_back(CellChar(s, row, c));
  return text;
}

std::string Figure(int32_t value) {
  std::array<char, 32> out{};
  return {out.data(), platform::FormatInteger(value, out)};
}

constexpr int32_t kDay = 8'640'000;  // hundredths
constexpr int32_t kNoonAndAHalf = 12 * 360'000 + 50;

// A host that watches what a person would see at the top of every iteration
// after the first: the frame-rate figure the program holds and what row 1
// shows. Its clock advances by `step` at every presentation, by `later_step`
// from presentation `switch_at` on. Its final wait types a key only at the
// call numbered `type_at_wait` (a safety key ends a wait that would never end).
class WatchingHost final : public host::Host {
 public:
  WatchingHost(int32_t clock, int32_t step) : clock_(clock), step_(step), later_step_(step) {}

  void present(const platform::Surface& screen, const platform::Palette&) override {
    last_frame = screen;
    clock_ = (clock_ + (presentations < switch_at ? step_ : later_step_)) % kDay;
    ++presentations;
  }
  int32_t time_of_day() override { return clock_; }
  void deliver(input::Input& in, const platform::Surface& screen, const platform::Palette&,
               int32_t iteration) override {
    if (iteration > 0) {
      shown.push_back(program->rate.ShownFps);
      row1.push_back(RowText(screen, 1, 8));
    }
    // A loop that goes on past its Esc would never end the test.
    if (iteration > esc_at + 100) throw std::runtime_error("the frame loop goes on after Esc");
    for (const auto& [at, scancode, down] : keys)
      if (at == iteration) input::KeyEvent(in, scancode, down, 0);
    if (iteration == esc_at) input::KeyEvent(in, input::scan::kEsc, true, 27);
  }
  void wait(input::Input& in, const platform::Surface&, const platform::Palette&) override {
    ++waits;
    if (waits == type_at_wait || waits == 1000) input::KeyEvent(in, input::scan::kEnter, true, 13);
  }

  void later(int32_t from_presentation, int32_t step) {
    switch_at = from_presentation;
    later_step_ = step;
  }

  Program* program = nullptr;
  int32_t esc_at = 0;
  struct Key {
    int32_t iteration;
    uint8_t scancode;
    bool down;
  };
  std::vector<Key> keys;
  int32_t type_at_wait = 1;
  int32_t waits = 0;
  int32_t presentations = 0;
  int32_t switch_at = 0;
  std::vector<int32_t> shown;     // ShownFps after iterations 0, 1, ... (the Esc iteration prints none)
  std::vector<std::string> row1;  // the first 8 cells of row 1 at the same moments
  platform::Surface last_frame;   // the last presented frame

 private:
  int32_t clock_;
  int32_t step_;
  int32_t later_step_;
};

struct Watched {
  Watched(int32_t clock, int32_t step, int32_t esc_at, std::string_view tail = "") : host(clock, step) {
    host.esc_at = esc_at;
    program = std::make_unique<Program>(host, tail);
    host.program = program.get();
  }
  std::string shutdown_text() const { return std::string(program->machine.transcript.view()); }

  WatchingHost host;
  std::unique_ptr<Program> program;
};

// Figures as runs of (iterations, value).
std::vector<int32_t> Figures(std::vector<std::pair<int, int32_t>> runs) {
  std::vector<int32_t> all;
  for (auto [n, v] : runs) all.insert(all.end(), static_cast<std::size_t>(n), v);
  return all;
}

// ---- the render mode ----

struct ModeCase {
  std::string_view tail;
  int16_t mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << "tail \"" << c.tail << "\""; }

class RenderModeFromTail : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RenderModeFromTail, IsTheTailsNumberRoundedOrZero) {
  testing::TestHost host;
  auto p = std::make_unique<Program>(host, GetParam().tail);
  StartUp(*p);
  EXPECT_EQ(p->RenderMode, GetParam().mode) << "\"" << GetParam().tail << "\"";
}

INSTANTIATE_TEST_SUITE_P(Table, RenderModeFromTail,
                         ::testing::Values(ModeCase{"", 0}, ModeCase{"A", 0}, ModeCase{"1", 1}, ModeCase{"2", 2},
                                           ModeCase{"7", 7}, ModeCase{"-1", -1}, ModeCase{"2.6", 3}, ModeCase{" 2", 2},
                                           ModeCase{"2.5", 2}, ModeCase{"3.5", 4}, ModeCase{"1 2", 12},
                                           ModeCase{"&h2", 2}));

TEST(StartUp, ATailTooLargeForAnIntegerEndsTheProgramWithOverflowBeforeAnyFrame) {
  for (std::string_view tail : {"99999", "32767.5", "-40000"}) {
    testing::TestHost host;
    auto p = std::make_unique<Program>(host, tail);
    std::optional<platform::FatalKind> fatal;
    try {
      RunProgram(*p);
    } catch (const platform::Fatal& f) {
      fatal = f.kind;
    }
    EXPECT_EQ(fatal, platform::FatalKind::Overflow) << "\"" << tail << "\"";
    EXPECT_EQ(host.presentations, 0) << "\"" << tail << "\"";
  }
}

// ---- the frame-rate figure ----

struct FigureCase {
  int32_t clock, step, esc_at;
  std::vector<std::pair<int, int32_t>> figures;
  int32_t switch_at = -1, later_step = 0;  // the clock's step from presentation switch_at on
};

void PrintTo(const FigureCase& c, std::ostream* os) {
  *os << "clock " << c.clock << ", step " << c.step << ", Esc at " << c.esc_at;
}

class FrameRateFigure : public ::testing::TestWithParam<FigureCase> {};

TEST_P(FrameRateFigure, IsZeroUntilMoreThanASecondHasPassedThenFramesOverTheTimeTaken) {
  const FigureCase& c = GetParam();
  Watched run(c.clock, c.step, c.esc_at);
  if (c.switch_at >= 0) run.host.later(c.switch_at, c.later_step);
  RunProgram(*run.program);
  const std::vector<int32_t> expected = Figures(c.figures);
  EXPECT_EQ(run.host.shown, expected);
  ASSERT_EQ(run.host.row1.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string figure = Figure(expected[i]);
    EXPECT_EQ(run.host.row1[i].substr(0, figure.size()), figure) << "row 1 after iteration " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FrameRateFigure,
                         ::testing::Values(
                             // 20 frames of 0.05 s are exactly one second, not more; the 21st frame
                             // comes 1.05 s (in single precision 1.0508 s) after the start.
                             FigureCase{kNoonAndAHalf, 5, 25, {{20, 0}, {5, 20}}},
                             // 34 frames of 0.03 s; the clock at 43,200 s has steps of 1/256 s.
                             FigureCase{kNoonAndAHalf, 3, 80, {{33, 0}, {47, 33}}},
                             // 0.75 s a frame: two frames make 1.5 s, round(2 / 1.5) = 1.
                             FigureCase{kNoonAndAHalf, 75, 3, {{1, 0}, {2, 1}}},
                             // Four frames of 0.25 s make exactly one second, the fifth takes one
                             // more: 5 frames over 2 s, 2.5, goes to the even 2.
                             FigureCase{kNoonAndAHalf, 25, 6, {{4, 0}, {2, 2}}, 4, 100}));

// ---- the average printed at the end ----

struct AverageCase {
  int32_t clock, step, esc_at;
  int row;                   // where "Average FPS:" is printed
  std::string_view average;  // as printed, without its blanks
};

void PrintTo(const AverageCase& c, std::ostream* os) {
  *os << "clock " << c.clock << ", step " << c.step << ", Esc at " << c.esc_at;
}

class AverageAtExit : public ::testing::TestWithParam<AverageCase> {};

TEST_P(AverageAtExit, IsAllFramesOverTheTimeSinceTheLoopStarted) {
  const AverageCase& c = GetParam();
  Watched run(c.clock, c.step, c.esc_at);
  RunProgram(*run.program);
  const std::string line = "Average FPS: " + std::string(c.average) + " ";
  EXPECT_EQ(run.shutdown_text(), line + "\n");
  EXPECT_EQ(run.program->rate.FrameCount, c.esc_at + 1);
  EXPECT_EQ(RowText(run.program->machine.Screen, c.row, static_cast<int>(line.size())), line);
  EXPECT_EQ(run.program->machine.cursor.row, c.row + 1);
  EXPECT_EQ(run.program->machine.cursor.column, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AverageAtExit,
    ::testing::Values(AverageCase{kNoonAndAHalf, 3, 2, 2, "33.39130434782609"},  // 3 frames over 0.0898 s
                      AverageCase{kNoonAndAHalf, 5, 25, 2, "19.98798798798799"},
                      AverageCase{kNoonAndAHalf, 75, 3, 2, "1.333333333333333"},
                      // Esc at the very first frame: one frame over one step,
                      // 0.03125 s at noon in single precision, 0.0299999714 s
                      // one second after midnight.
                      AverageCase{kNoonAndAHalf, 3, 0, 1, "32"}, AverageCase{100, 3, 0, 1, "33.33336512250753"}));

TEST(Shutdown, TheAverageIsPrintedOverTheLastFrameWhichShowsNoFigure) {
  Watched run(kNoonAndAHalf, 3, 40);
  RunProgram(*run.program);
  const std::string line = "Average FPS: 33.32063492063492 ";
  const platform::Surface& screen = run.program->machine.Screen;
  EXPECT_EQ(RowText(screen, 2, static_cast<int>(line.size())), line);
  int changed = 0;
  for (int y = 0; y < platform::kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool under_text = y >= 8 && y < 16 && x < 8 * static_cast<int>(line.size());
      const std::size_t i = static_cast<std::size_t>(y * kScreenWidth + x);
      if (!under_text && screen.pixels[i] != run.host.last_frame.pixels[i]) ++changed;
    }
  EXPECT_EQ(changed, 0) << "pixels of the last frame changed outside the average's text";
}

// ---- midnight ----

TEST(FrameRate, ARunAcrossMidnightKeepsUpdatingTheFigureAndPrintsATruePositiveAverage) {
  // From 23:59:59.00, 0.1 s a frame for 15 frames, then 0.05 s: midnight
  // falls on the 10th frame.
  Watched run(((23 * 60 + 59) * 60 + 59) * 100, 10, 40);
  run.host.later(15, 5);
  RunProgram(*run.program);
  EXPECT_EQ(run.host.shown, Figures({{10, 0}, {16, 10}, {14, 16}}));
  EXPECT_EQ(run.shutdown_text(), "Average FPS: 14.64285739222352 \n");
}

TEST(FrameRate, EveryMidnightPassedAddsADay) {
  // 11 frames of 20,000 s from noon: 220,000 s, three midnights.
  Watched run(kNoonAndAHalf, 2'000'000, 10);
  RunProgram(*run.program);
  EXPECT_EQ(run.shutdown_text(), "Average FPS: .00005 \n");
}

// ---- counts beyond 16 bits ----

TEST(FrameRate, CountsAbove32767PrintTheirTrueValues) {
  Watched run(kNoonAndAHalf, 200, 1);  // 2 s a frame
  Program& p = *run.program;
  StartUp(p);
  p.rate.FrameCount = 99'999;
  p.rate.FramesSinceUpdate = 99'999;
  FrameLoop(p);
  ShutDown(p);
  EXPECT_EQ(run.host.shown, std::vector<int32_t>{50'000});  // 100,000 frames over 2 s
  ASSERT_EQ(run.host.row1.size(), 1u);
  EXPECT_EQ(run.host.row1[0].substr(0, 7), " 50000 ");
  EXPECT_EQ(p.rate.FrameCount, 100'001);
  EXPECT_EQ(run.shutdown_text(), "Average FPS: 25000.25 \n");  // 100,001 frames over 4 s
}

// ---- the keyboard at start and end ----

TEST(Shutdown, AKeyTypedBeforeTheHookWentInEndsTheFinalWaitAtOnce) {
  Watched run(kNoonAndAHalf, 3, 3);
  run.host.type_at_wait = 0;  // the wait itself brings no key
  input::KeyEvent(run.program->input, 30, true, 'a');
  RunProgram(*run.program);
  EXPECT_EQ(run.host.waits, 0);
  EXPECT_TRUE(platform::PollKey(run.program->machine).empty()) << "the wait took the key";
}

TEST(Shutdown, KeysOfTheLoopAndTheEscThatEndsItNeverReachTheQueue) {
  Watched run(kNoonAndAHalf, 3, 4);
  run.host.keys = {{1, input::scan::kUp, true}, {2, input::scan::kUp, false}, {2, 30, true}};
  run.host.type_at_wait = 3;
  Program& p = *run.program;
  StartUp(p);
  EXPECT_EQ(p.input.keyboard.installed, -1) << "the hook is in by the end of start-up";
  FrameLoop(p);
  EXPECT_EQ(p.input.keyboard.KeyState[input::scan::kEsc], 1);
  EXPECT_EQ(p.machine.key_queue.count, 0u);
  ShutDown(p);
  EXPECT_EQ(run.host.waits, 3) << "the program waited until a key was typed at the end";
  input::KeyEvent(p.input, 48, true, 'b');
  EXPECT_EQ(p.input.keyboard.KeyState[48], 0) << "the hook is out after shutdown";
  EXPECT_EQ(std::string(platform::PollKey(p.machine).view()), "b");
}

}  // namespace
}  // namespace flyover::control
