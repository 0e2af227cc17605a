// The headless host and the flyover-headless command: the virtual clock, the
// script's delivery, the clock's text form, and whole runs of the built
// program checked against golden outputs, its error handling and its files.
#include "host/headless.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.hpp"
#include "input/script.hpp"
#include "platform/machine.hpp"
#include "support/digest.hpp"
#include "support/gif_read.hpp"
#include "support/golden_report.hpp"
#include "support/headless_run.hpp"
#include "support/png_read.hpp"
#include "support/test_host.hpp"
#include "support/text_shape.hpp"

namespace flyover {
namespace {

namespace fs = std::filesystem;
using testing::AsBytes;
using testing::HeadlessRun;
using testing::kFrameBytes;
using testing::Outcome;
using testing::ReadAll;

// ---- the host on its own ----

constexpr auto KeyAt = &input::ScriptEvent::Key;
// The address of a static function is a plain function pointer, so this is called like a function:
// MoveAt(1, 5, 0) makes an event for iteration 1 that moves the mouse by 5 in x and 0 in y.
constexpr auto MoveAt = &input::ScriptEvent::Move;

// Members are built in the order they are declared, and two of them depend on an earlier one: the
// machine holds on to the host "other", and the input feeds the machine's key queue. Moving input
// above machine would hand it a queue that does not exist yet. A test gets a fresh set, so no key
// state carries over from another.
class HeadlessHostAlone : public ::testing::Test {
 protected:
  platform::Surface screen;
  platform::Palette palette;
  testing::TestHost other;  // only to give the key queue a machine
  platform::Machine machine{other};
  input::Input input{machine.key_queue};
};

// A day has 24 * 60 * 60 * 100 = 8,640,000 hundredths. The second presentation takes the clock
// from 8,639,998 past the end of the day: 8,639,998 + 3 - 8,640,000 = 1. The starting clock is
// kept apart and stays as given while the running clock moves on.
TEST_F(HeadlessHostAlone, TheVirtualClockAdvancesAtPresentationsAndFallsBackAtMidnight) {
  host::HeadlessOptions o;
  o.clock = 8'639'995;
  o.frame_cs = 3;
  host::HeadlessHost h(o);
  EXPECT_EQ(h.time_of_day(), 8'639'995);
  EXPECT_EQ(h.time_of_day(), 8'639'995) << "reading the clock does not move it";
  h.present(screen, palette);
  EXPECT_EQ(h.time_of_day(), 8'639'998);
  h.present(screen, palette);
  EXPECT_EQ(h.time_of_day(), 1);
  h.present(screen, palette);
  EXPECT_EQ(h.time_of_day(), 4);
  EXPECT_EQ(h.presentations(), 3);
  EXPECT_EQ(h.start_clock(), 8'639'995);
}

TEST_F(HeadlessHostAlone, AHugeClockStepStaysWithinTheDay) {
  host::HeadlessOptions o;
  o.clock = 8'639'999;
  o.frame_cs = INT32_MAX;
  host::HeadlessHost h(o);
  h.present(screen, palette);
  // The sum, 8,639,999 + 2,147,483,647 = 2,156,123,646, does not fit in 32 bits, so it is formed
  // in 64 and brought into range before the cast. It is 249 whole days and 4,763,646 hundredths:
  // taking off a single day would not be enough.
  EXPECT_EQ(h.time_of_day(), static_cast<int32_t>((int64_t{8'639'999} + INT32_MAX) % host::kDayHundredths));
}

TEST_F(HeadlessHostAlone, EventsArriveAtTheirIterationInFileOrder) {
  host::HeadlessOptions o;
  o.frames = 100;
  // The iterations are deliberately out of order here, 3 before 1, so the host has to pick events
  // by their iteration. Within iteration 3 the order of the list decides: Up is pressed then
  // released, Down released then pressed, and swapping either pair would leave the opposite key
  // state.
  o.events = {
      KeyAt(3, input::scan::kUp, true),
      KeyAt(1, input::scan::kLeft, true),
      KeyAt(3, input::scan::kUp, false),
      KeyAt(3, input::scan::kDown, false),
      MoveAt(1, 5, 0),
      KeyAt(3, input::scan::kDown, true),
  };
  host::HeadlessHost h(o);
  // Both calls come before the first delivery: the hook so that delivered keys reach KeyState, the
  // reset so that x can be checked below as an absolute position.
  input::InstallKeyboardHook(input.keyboard);
  input::MouseReset(input.mouse);

  h.deliver(input, screen, palette, 0);
  EXPECT_EQ(input.keyboard.KeyState[input::scan::kLeft], 0) << "nothing before its iteration";
  h.deliver(input, screen, palette, 1);
  EXPECT_EQ(input.keyboard.KeyState[input::scan::kLeft], 1);
  EXPECT_EQ(input::MouseGetState(input.mouse).x, 165);
  // No event belongs to iteration 2, so this delivery must neither bring those of iteration 3
  // forward nor repeat the move of iteration 1, which would take x on from 165.
  h.deliver(input, screen, palette, 2);
  EXPECT_EQ(input.keyboard.KeyState[input::scan::kUp], 0);
  h.deliver(input, screen, palette, 3);
  EXPECT_EQ(input.keyboard.KeyState[input::scan::kUp], 0) << "down then up, in file order";
  EXPECT_EQ(input.keyboard.KeyState[input::scan::kDown], 1) << "up then down, in file order";
  EXPECT_EQ(input::MouseGetState(input.mouse).x, 165) << "events are applied once";
}

// Iterations count from 0 and the one numbered o.frames still runs, so a run of 2 frames has
// iterations 0, 1 and 2, and Esc must be up for the first two. This is why the whole runs below
// present once more than their --frames.
TEST_F(HeadlessHostAlone, EscGoesDownRightBeforeTheLastIteration) {
  host::HeadlessOptions o;
  o.frames = 2;
  host::HeadlessHost h(o);
  input::InstallKeyboardHook(input.keyboard);
  for (int32_t i = 0; i < 2; ++i) {
    h.deliver(input, screen, palette, i);
    EXPECT_EQ(input.keyboard.KeyState[input::scan::kEsc], 0) << "iteration " << i;
  }
  h.deliver(input, screen, palette, 2);
  EXPECT_EQ(input.keyboard.KeyState[input::scan::kEsc], 1);
}

TEST_F(HeadlessHostAlone, TheFinalWaitEndsWithAnEnterKey) {
  host::HeadlessHost h(host::HeadlessOptions{});
  // The wait returns by itself, with nobody at a keyboard, and leaves the key in the queue that
  // input shares with machine. It is therefore read back through the machine, as the program would
  // read it.
  h.wait(input, screen, palette);
  EXPECT_EQ(platform::PollKey(machine).view(), "\r");
}

// ---- whole runs of flyover-headless ----

std::string Golden(const std::string& name) {
  const fs::path path = fs::path(FLYOVER_TEST_DATA) / name;
  // An ASSERT cannot be used in a function that returns a value, so a missing file is recorded as
  // a failure here and the caller still goes on with whatever ReadAll gives.
  EXPECT_TRUE(fs::exists(path)) << "missing test data " << path;
  return ReadAll(path);
}

// Splits at any run of white space, so blank lines and the newline at the end of a file give no
// empty words. The files of hashes are read with it, one word to a hash.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The newline is kept, because the golden shutdown texts end with one. For text without a newline,
// find gives npos, and npos + 1 wraps to 0, so the result is empty and cannot match a golden line
// by accident.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

std::string Sha256(const char* data, std::size_t size) { return testing::Sha256Hex(data, size); }

TEST_F(HeadlessRun, StartUpGivesTheGoldenHeightMapAndPalette) {
  // The terrain depends on the starting clock, so the run is given the clock that the golden file
  // was made for. Without --clock the map could not be compared with a stored one.
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "0", "--heightmap", at("map"), "--palette", at("pal")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(testing::HeightMapMatches(AsBytes(Golden("startup-12.00.00.50.heightmap")), AsBytes(ReadAll(at("map")))));
  EXPECT_TRUE(testing::PaletteMatches(AsBytes(Golden("palette.bin")), AsBytes(ReadAll(at("pal")))));
}

// HeadlessRun already brings in the test base class, so only the parameter interface is added.
// Deriving from TestWithParam as well would give the class two copies of that base.
class HeadlessRunInMode : public HeadlessRun, public ::testing::WithParamInterface<int> {};

TEST_P(HeadlessRunInMode, AStillRunGivesTheGoldenFramesAndShutdownLine) {
  const std::string mode = std::to_string(GetParam());
  const Outcome o =
      run({"--clock", "12:00:00.50", "--frames", "2", "--raw", at("raw"), "--palette", at("pal"), "--", mode});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string raw = ReadAll(at("raw"));
  const std::string golden = Golden("still-12.00.00.50-mode" + mode + ".raw");
  // The sizes are compared before anything is split into frames, so a run with a frame too few or
  // too many stops here with a plain message.
  ASSERT_EQ(raw.size(), golden.size());
  EXPECT_TRUE(testing::FramesMatch(testing::SplitFrames(AsBytes(golden)), testing::SplitFrames(AsBytes(raw)),
                                   AsBytes(ReadAll(at("pal")))));
  // Standard output also carries the headless summary line, whose timings change from run to run.
  // Only the first line, the program's own, can be held against a golden text.
  EXPECT_EQ(FirstLine(o.out), Golden("still-12.00.00.50-mode" + mode + ".stdout"));
}

TEST_P(HeadlessRunInMode, TheTourGivesTheGoldenFramesMapAndShutdownLineOnOneThreadOrFiveOrByTheRule) {
  const std::string mode = std::to_string(GetParam());
  const std::string tour = (fs::path(FLYOVER_TEST_DATA) / "tour.txt").string();
  // Neither the number of threads nor the choice of renderer may change a single byte, so the four
  // ways share one set of golden files. They also share their output names: a pass overwrites the
  // files of the pass before, and they are read back within the loop.
  const std::vector<std::vector<std::string>> ways = {
      {"--threads", "1"}, {"--threads", "5"}, {"--renderer", "fast"}, {"--renderer", "reference"}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way[0] + " " + way[1]);
    const Outcome o = run({"--clock", "12:00:00.50", "--frames", "110", way[0], way[1], "--input", tour, "--raw",
                           at("raw"), "--heightmap", at("map"), "--palette", at("pal"), "--", mode});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string raw = ReadAll(at("raw"));
    const auto expected = Words(Golden("tour-mode" + mode + ".frames.sha256"));
    // A run of 110 frames has 111 iterations, yet 326 presentations, because a fire sequence
    // presents many times within one iteration.
    ASSERT_EQ(expected.size(), 326u);
    // The remainder is checked first because the division in the next check would drop a
    // half-written frame at the end without a trace.
    ASSERT_EQ(raw.size() % kFrameBytes, 0u);
    ASSERT_EQ(raw.size() / kFrameBytes, expected.size());
    ASSERT_TRUE(testing::FrameHashesMatch(expected, testing::SplitFrames(AsBytes(raw)), AsBytes(ReadAll(at("pal")))));
    const std::string map = ReadAll(at("map"));
    // Unlike [0], at(0) throws when the golden file holds no word, so an empty file fails the test
    // instead of being read out of bounds.
    EXPECT_EQ(Sha256(map.data(), map.size()), Words(Golden("tour-mode" + mode + ".heightmap.sha256")).at(0));
    EXPECT_EQ(FirstLine(o.out), Golden("tour-mode" + mode + ".stdout"));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, HeadlessRunInMode, ::testing::Values(0, 1, 2));

TEST_F(HeadlessRun, AWordWithoutDashesBeginsTheProgramsCommandLine) {
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "2", "--raw", at("raw"), "2"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Comparing inside EXPECT_TRUE keeps a failure to one short message; EXPECT_EQ would print the
  // binary frames of both sides.
  EXPECT_TRUE(ReadAll(at("raw")) == Golden("still-12.00.00.50-mode2.raw")) << "not the textured mode";
}

TEST_F(HeadlessRun, AnOptionAfterTheEndOfOptionsIsTheProgramsWordWithANote) {
  struct Case {
    std::vector<std::string> words;  // after --
    std::vector<std::string> named;  // the options the notes name, in order
  };
  // A note names the option without its value, so --frames=5 is reported as --frames, while a
  // value standing as its own word, such as flight.gif, gets no note. The last case shows what is
  // passed on in silence: unknown options, a lone dash and a second --.
  const std::vector<Case> cases = {
      {{"2", "--gif", "flight.gif"}, {"--gif"}},
      {{"--frames=5", "-h", "--realtime"}, {"--frames", "-h", "--realtime"}},
      {{"--png-at", "3", "--version"}, {"--png-at", "--version"}},
      {{"2", "--bogus", "-x", "-", "--"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--clock", "12:00:00.50", "--frames", "0", "--"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const Outcome o = run(args);
    const std::string shown = ::testing::PrintToString(c.words);
    EXPECT_EQ(o.status, 0) << shown << ": " << o.err;
    // The expected text is built up in the order of the words and compared whole, so a note too
    // many, a missing one or a different order fails. For the last case it stays empty.
    std::string notes;
    for (const auto& name : c.named)
      notes += "flyover-headless: " + name + " after -- is the program's word; put options before --\n";
    EXPECT_EQ(o.err, notes) << shown;
    // One presentation means that the --frames 0 before the -- held, and that the --frames=5 after
    // it in the second case did not replace it.
    EXPECT_NE(o.out.find("\nclock 12:00:00.50, 1 presentation in "), std::string::npos) << shown << ": " << o.out;
    EXPECT_TRUE(files().empty()) << shown << ": an option after -- was taken as one";
  }
}

TEST_F(HeadlessRun, TheSummaryNamesTheStartingClockAndThePresentations) {
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "2"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::string shutdown, summary, more;
  std::getline(lines, shutdown);
  std::getline(lines, summary);
  // A third getline has to fail: standard output is exactly the shutdown line and the summary. The
  // next check also shows that a command line without a mode gives the same shutdown text as mode
  // 0.
  EXPECT_FALSE(std::getline(lines, more)) << o.out;
  EXPECT_EQ(shutdown + "\n", Golden("still-12.00.00.50-mode0.stdout"));
  // The drawing time and the rate differ between runs, so only their shape is checked, while the
  // clock and the count are exact: 2 frames make 3 presentations.
  EXPECT_TRUE(testing::HasShape(summary, "clock 12:00:00.50, 3 presentations in *.### s (*.# frames/s)")) << summary;
  EXPECT_TRUE(o.err.empty()) << o.err;
}

TEST_F(HeadlessRun, ARunOfNoFramesPresentsOnceAndKeepsTheStartUpMap) {
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "0", "--raw", at("raw"), "--heightmap", at("map")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadAll(at("raw")).size(), kFrameBytes);
  EXPECT_TRUE(ReadAll(at("map")) == Golden("startup-12.00.00.50.heightmap"));
  EXPECT_NE(o.out.find("\nclock 12:00:00.50, 1 presentation in "), std::string::npos) << o.out;
}

TEST_F(HeadlessRun, TheClockStepSetsTheFrameRate) {
  // Three frames over three seconds of virtual clock (43,200.5 s to 43,203.5 s, both exact).
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "2", "--frame-cs", "100"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The step of 100 hundredths adds one second of virtual clock per presentation, so 3
  // presentations in 3 seconds give 1, however fast the machine really drew them. The space before
  // the newline belongs to the program's text.
  EXPECT_EQ(FirstLine(o.out), "Average FPS: 1 \n");
}

TEST_F(HeadlessRun, ARealtimeRunNamesAClockThatGivesItsTerrainAgain) {
  const Outcome live = run({"--realtime", "--frames", "0", "--heightmap", at("live")});
  ASSERT_EQ(live.status, 0) << live.err;
  // "\nclock " is 7 characters long, so the time starts at summary + 7. It takes 11 characters, as
  // in 12:00:00.50, and the shape check covers 13 so as to include the comma and space that end
  // it.
  const std::size_t summary = live.out.find("\nclock ");
  ASSERT_NE(summary, std::string::npos) << live.out;
  ASSERT_TRUE(testing::HasShape(live.out.substr(summary + 7, 13), "##:##:##.##, ")) << live.out;
  const std::string clock = live.out.substr(summary + 7, 11);
  // The second run starts the virtual clock at the printed time. The maps agree only if the
  // summary names the very hundredth from which the live terrain was made, not a later reading of
  // the clock.
  const Outcome again = run({"--clock", clock, "--frames", "0", "--heightmap", at("again")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(ReadAll(at("live")) == ReadAll(at("again"))) << "the terrain of " << clock << " differs";
}

TEST_F(HeadlessRun, HelpIsPrintedOnStandardOutput) {
  const Outcome o = run({"--help"});
  EXPECT_EQ(o.status, 0);
  // With a start position of 0, rfind can match only at the beginning, so this asks whether the
  // text starts with the usage line. The error checks below use the same form.
  EXPECT_EQ(o.out.rfind("Usage: flyover-headless", 0), 0u) << o.out;
  EXPECT_TRUE(o.err.empty());
}

TEST_F(HeadlessRun, ABadOptionIsAUsageErrorAndRunsNothing) {
  // Besides unknown names and missing values, the cases cover text after a number (12x), a number
  // beyond 32 bits (99999999999), values just past a limit (17 threads, 24:00, second 60), a value
  // in the wrong letter case, a value given to an option that takes none, and --png-at without
  // --png.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"-x"},
      {"--frames"},
      {"--frames", "-1"},
      {"--frames", "12x"},
      {"--frames", "99999999999"},
      {"--frame-cs", "0"},
      {"--frame-cs", ""},
      {"--threads", "0"},
      {"--threads", "17"},
      {"--threads", "four"},
      {"--renderer"},
      {"--renderer", "plain"},
      {"--renderer", ""},
      {"--renderer=Reference"},
      {"--clock", "24:00"},
      {"--clock", "12:00:60"},
      {"--clock", "12:00:00.100"},
      {"--clock=noon"},
      {"--realtime=yes"},
      {"--raw"},
      {"--raw", ""},
      {"--png", at("x.png"), "--png-at", "0"},
      {"--png-at", "2"},
  };
  for (const auto& args : cases) {
    auto with_output = args;
    // The extra output goes in front, not at the end: a case such as --frames, which stops where
    // its value should be, would otherwise swallow --screen as that value. The screen file is
    // there to betray a run that started after all.
    with_output.insert(with_output.begin(), {"--screen", at("screen")});
    const Outcome o = run(with_output);
    const std::string shown = ::testing::PrintToString(args);
    EXPECT_EQ(o.status, 2) << shown;
    EXPECT_EQ(o.err.rfind("flyover-headless: ", 0), 0u) << shown << ": " << o.err;
    EXPECT_NE(o.err.find("--help"), std::string::npos) << shown << ": " << o.err;
    // Two newlines mean two lines, the complaint and the pointer to --help, and no full usage
    // text. Status 2 stands for errors in what the user asked for; a fatal error of the program
    // itself gives 1.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << shown << ": " << o.err;
    EXPECT_TRUE(o.out.empty()) << shown << ": " << o.out;
    EXPECT_TRUE(files().empty()) << shown;
  }
}

TEST_F(HeadlessRun, ABadScriptLineIsReportedWithItsFileAndLineAndRunsNothing) {
  // The comment line counts as a line of the file, so the bad one is number 3. It comes after a
  // good event, which must not be acted on before the whole script has been read.
  write("script.txt", "# two good lines, then a bad one\n0 key up down\n3 mouse wheel up\n");
  const std::string script = at("script.txt");
  const Outcome o = run({"--input", script, "--raw", at("raw"), "--screen", at("screen")});
  EXPECT_EQ(o.status, 2);
  // A script error begins with the file and line, in the form editors and compilers use, in place
  // of the command's name that opens the other usage errors.
  EXPECT_EQ(o.err, script + ":3: expected \"move\", \"left\" or \"right\" after \"mouse\", found \"wheel\"\n");
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_EQ(files(), std::vector<std::string>{"script.txt"});
}

TEST_F(HeadlessRun, AMissingScriptIsAnErrorBeforeAnythingRuns) {
  const Outcome o = run({"--input", at("no-such-script"), "--screen", at("screen")});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("no-such-script"), std::string::npos) << o.err;
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_TRUE(files().empty());
}

TEST_F(HeadlessRun, AnOutputThatCannotBeWrittenIsReportedBeforeAnythingRuns) {
  // The folder serves twice: as an output path that exists but cannot be written as a file, and as
  // the step in folder/../same, which the file system can resolve only while folder exists.
  fs::create_directory(dir_ / "folder");
  // The last two cases name one file for two outputs. In the final one the spellings differ, same
  // against folder/../same, so comparing the paths as text would not find the clash.
  const std::vector<std::vector<std::string>> cases = {
      {"--raw", at("missing/raw")},
      {"--heightmap", at("missing/map")},
      {"--palette", at("missing/pal")},
      {"--png", at("missing/a.png")},
      {"--gif", at("missing/a.gif")},
      {"--screen", at("folder")},
      {"--png", at("folder")},
      {"--raw", at("same"), "--gif", at("same")},
      {"--screen", at("same"), "--heightmap", (dir_ / "folder" / ".." / "same").string()},
  };
  for (const auto& args : cases) {
    auto with_output = args;
    // A good output comes first, so it may already have been opened when the bad one is found. The
    // check of the files below then shows that no pal is left behind.
    with_output.insert(with_output.begin(), {"--frames", "1", "--palette", at("pal")});
    const Outcome o = run(with_output);
    const std::string shown = ::testing::PrintToString(args);
    EXPECT_EQ(o.status, 2) << shown;
    EXPECT_EQ(o.err.rfind("flyover-headless: ", 0), 0u) << shown << ": " << o.err;
    EXPECT_TRUE(o.out.empty()) << shown << ": the program ran: " << o.out;
    EXPECT_EQ(files(), std::vector<std::string>{"folder"}) << shown;
    EXPECT_TRUE(fs::is_empty(dir_ / "folder")) << shown;
  }
}

// The frame times: a header, then one line per presentation, the fire
// sequence's many presentations of one iteration included, numbered as the
// summary counts them.
TEST_F(HeadlessRun, TheFrameTimesHaveALinePerPresentationWithItsIteration) {
  // Ctrl is held from iteration 1 and let go at iteration 2, so the fire sequence falls wholly
  // within iteration 1 and the others keep one presentation apiece.
  write("fire.txt", "1 key ctrl down\n2 key ctrl up\n");
  const Outcome o = run(
      {"--clock", "12:00:00.50", "--frames", "3", "--input", at("fire.txt"), "--frame-times", at("times"), "--", "1"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(ReadAll(at("times")));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "presentation,iteration,microseconds");
  std::vector<int> per_iteration(4);
  int presentations = 0;
  while (std::getline(lines, line)) {
    ++presentations;
    int presentation = 0, iteration = 0;
    // Room for three digits and the closing zero. The fraction is read as text because a number
    // would lose its leading zeros: 12.005 must show three decimals, not a 5.
    char decimals[4] = {};
    long long microseconds = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%lld.%3[0-9]", &presentation, &iteration, &microseconds, decimals), 4)
        << line;
    // Presentations count from 1 and iterations from 0, so the first line starts with 1,0. The
    // running count also catches a line left out or written twice.
    EXPECT_EQ(presentation, presentations) << line;
    ASSERT_TRUE(iteration >= 0 && iteration <= 3) << line;
    EXPECT_GE(microseconds, 0) << line;
    EXPECT_EQ(std::string(decimals).size(), 3u) << line;
    ++per_iteration[static_cast<std::size_t>(iteration)];
  }
  EXPECT_NE(o.out.find(", " + std::to_string(presentations) + " presentations in "), std::string::npos) << o.out;
  EXPECT_EQ(per_iteration[0], 1);
  EXPECT_GT(per_iteration[1], 100) << "the fire sequence presents many times in its iteration";
  EXPECT_EQ(per_iteration[2], 1);
  EXPECT_EQ(per_iteration[3], 1);
}

TEST(TimedemoFigures, AreTakenFromTheDrawingTimes) {
  struct Case {
    const char* name;
    std::vector<int64_t> ns;
    double average, minimum, maximum, low_1, low_01;
  };
  // 1,000 frames of 1 ms but for ten of 2 ms and one of 10 ms: the slowest
  // 1 % are the 10 ms frame and nine of 2 ms, the slowest 0.1 % that one.
  std::vector<int64_t> thousand(989, 1'000'000);
  thousand.insert(thousand.end(), 10, 2'000'000);
  // The slowest frame goes into the middle, so that it has to be found by its time and not by its
  // place at either end.
  thousand.insert(thousand.begin() + 500, 10'000'000);
  // Times are in nanoseconds and results in frames per second. Two frames of 2 and 8 ms average 2
  // / 0.010 = 200. One per cent of two frames is less than a frame, but at least one is taken: the
  // slower, 1 / 0.008 = 125. In the last case only the single frame of 0 counts as 1 ns, for a
  // maximum of 1e9; the total stays 1,000 ns, for an average of 2e6.
  const Case cases[] = {
      {"one frame", {4'000'000}, 250, 250, 250, 250, 250},
      {"two frames", {2'000'000, 8'000'000}, 200, 125, 500, 125, 125},
      {"a thousand", thousand, 1000 / 1.019, 100, 1000, 10 / 0.028, 100},
      // Faster than the clock can tell: a nanosecond, not a division by 0.
      {"too fast to time", {0, 1'000}, 2e6, 1e6, 1e9, 1e6, 1e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const, so the function is handed a copy, and the frame count is checked
    // against the untouched original.
    std::vector<int64_t> ns = c.ns;
    const host::TimedemoFigures f = host::FiguresOfDrawingTimes(ns);
    EXPECT_EQ(f.frames, static_cast<int32_t>(c.ns.size()));
    EXPECT_DOUBLE_EQ(f.average, c.average);
    EXPECT_DOUBLE_EQ(f.minimum, c.minimum);
    EXPECT_DOUBLE_EQ(f.maximum, c.maximum);
    EXPECT_DOUBLE_EQ(f.low_1, c.low_1);
    EXPECT_DOUBLE_EQ(f.low_01, c.low_01);
  }
  // A run without times must give a count of 0 instead of dividing by it or looking for a slowest
  // frame that is not there.
  std::vector<int64_t> none;
  EXPECT_EQ(host::FiguresOfDrawingTimes(none).frames, 0);
}

// The timedemo's line and the frame times of the same run tell the same.
TEST_F(HeadlessRun, TheTimedemoEndsWithFiguresOfTheFrameTimes) {
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "300", "--timedemo", "--frame-times", at("times"),
                         "--input", std::string(FLYOVER_TEST_DATA) + "/tour.txt", "--", "1"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(ReadAll(at("times")));
  std::string line;
  std::getline(lines, line);
  std::vector<int64_t> ns;
  while (std::getline(lines, line)) {
    long long us = 0;
    unsigned thousandths = 0;
    // The starred fields are read and thrown away and do not count towards the result, so a good
    // line gives 2, not 4.
    ASSERT_EQ(std::sscanf(line.c_str(), "%*d,%*d,%lld.%3u", &us, &thousandths), 2) << line;
    // Puts the nanoseconds together again: 12.005 microseconds is 12 * 1000 + 5 = 12,005. Reading
    // the decimals as a whole number works only because exactly three are written.
    ns.push_back(us * 1000 + thousandths);
  }
  // The file keeps whole nanoseconds, so nothing is lost on the way through it. The figures
  // computed here can be compared with the program's line as text, to the last digit.
  const host::TimedemoFigures f = host::FiguresOfDrawingTimes(ns);
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "timedemo: %d frames in %.3f s, average %.1f frames/s, minimum %.1f, maximum %.1f, 1 %% low %.1f, "
                "0.1 %% low %.1f\n",
                f.frames, f.seconds, f.average, f.minimum, f.maximum, f.low_1, f.low_01);
  // Without this check, an output shorter than the expected line would make the subtraction below
  // wrap to a huge position, and substr would throw.
  ASSERT_GE(o.out.size(), std::strlen(expected));
  EXPECT_EQ(o.out.substr(o.out.size() - std::strlen(expected)), expected) << "the last line";
  EXPECT_GT(f.frames, 300) << "the tour's fire sequence presents many times";
  EXPECT_NE(o.out.find(", " + std::to_string(f.frames) + " presentations in "), std::string::npos) << o.out;
}

// Enough lines that they are written during the run as well as at its end.
TEST_F(HeadlessRun, LongFrameTimesAreWrittenWhole) {
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "5000", "--frame-times", at("times")});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string times = ReadAll(at("times"));
  // This guards the test's own premise: a file that stayed small could be written in one go at the
  // end, and the checks below would then say nothing about writing during the run.
  ASSERT_GT(times.size(), 64u * 1024u);
  EXPECT_EQ(std::count(times.begin(), times.end(), '\n'), 5001 + 1);
  // Starting the search at size - 2 steps over the newline that ends the file, so it finds the one
  // before the last line. The ten characters after it are that line's two numbers: presentation
  // 5001, iteration 5000.
  EXPECT_EQ(times.substr(times.rfind('\n', times.size() - 2) + 1, 10), "5001,5000,");
}

TEST_F(HeadlessRun, AFatalErrorEndsTheRunWithItsMessageAndNoOutputs) {
  // A render mode beyond 16 bits cannot be converted: the program ends with "Overflow".
  write("screen", "an older screen");
  const Outcome o =
      run({"--frames", "1", "--raw", at("raw"), "--heightmap", at("map"), "--palette", at("pal"), "--screen",
           at("screen"), "--png", at("png"), "--gif", at("gif"), "--frame-times", at("times"), "--", "40000"});
  EXPECT_EQ(o.status, 1);
  // The program's own message appears bare, without the command's name in front, and the status is
  // 1 where a usage error gives 2.
  EXPECT_EQ(o.err, "Overflow\n");
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_EQ(files(), std::vector<std::string>{"screen"}) << "outputs half made are removed";
  EXPECT_EQ(ReadAll(at("screen")), "an older screen") << "an output is replaced only by a complete one";
}

TEST_F(HeadlessRun, TheFinalScreenIsWrittenAsBytesAndAsAPngThroughThePalette) {
  write("screen", "an older screen");
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "3", "--screen", at("screen"), "--png", at("png"),
                         "--palette", at("pal")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(files(), (std::vector<std::string>{"pal", "png", "screen"})) << "no temporary file is left";
  const std::string screen = ReadAll(at("screen"));
  const std::string pal = ReadAll(at("pal"));
  ASSERT_EQ(screen.size(), kFrameBytes);
  // 256 colours of 3 components, one byte to a component.
  ASSERT_EQ(pal.size(), 768u);
  // Finding the colour of the text shows that the screen was saved after the shutdown line had
  // been drawn, not at the last presentation.
  EXPECT_NE(screen.find('\x7f'), std::string::npos) << "the shutdown text is drawn in colour 127";

  EXPECT_EQ(testing::PngSamplesOtherThan(at("png"), screen, pal), 0)
      << "PNG samples that are not the screen through the palette";
}

TEST_F(HeadlessRun, ThePngCanShowOnePresentationInsteadOfTheFinalScreen) {
  // Four presentations; the last is the final frame, before the shutdown text.
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "3", "--raw", at("raw"), "--palette", at("pal"),
                         "--screen", at("screen"), "--png", at("second.png"), "--png-at", "2"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string raw = ReadAll(at("raw"));
  const std::string pal = ReadAll(at("pal"));
  // Presentations count from 1, so number k starts at byte (k - 1) * kFrameBytes of the raw file:
  // the second at kFrameBytes, the fourth at 3 * kFrameBytes.
  ASSERT_EQ(raw.size(), 4 * kFrameBytes);
  // If the two frames were alike, a PNG of the wrong one would pass the next check unnoticed.
  ASSERT_NE(raw.substr(0, kFrameBytes), raw.substr(kFrameBytes, kFrameBytes)) << "frames 1 and 2 alike";
  EXPECT_EQ(testing::PngSamplesOtherThan(at("second.png"), raw.substr(kFrameBytes, kFrameBytes), pal), 0)
      << "the picture is not presentation 2";

  // A separate run can be held against the first run's raw frames because the same clock and
  // options give the same frames. Number 4 is the highest that 3 frames allow, so it also tests
  // the upper limit.
  const Outcome last = run({"--clock", "12:00:00.50", "--frames", "3", "--png", at("last.png"), "--png-at", "4"});
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(testing::PngSamplesOtherThan(at("last.png"), raw.substr(3 * kFrameBytes), pal), 0)
      << "the picture is not the last presentation";
  EXPECT_GT(testing::PngSamplesOtherThan(at("last.png"), ReadAll(at("screen")), pal), 0)
      << "the last presentation has no shutdown text on it";
}

TEST_F(HeadlessRun, APngOfAPresentationBeyondTheRunIsAUsageErrorAndLeavesNothing) {
  // A fire sequence can add presentations, so --frames alone does not settle whether number 5 will
  // come. The run must still leave no screen file and print no summary when it does not.
  const Outcome o =
      run({"--clock", "12:00:00.50", "--frames", "3", "--screen", at("screen"), "--png", at("png"), "--png-at", "5"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "flyover-headless: the PNG's presentation 5 is beyond the run's 4 presentations\n");
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_TRUE(files().empty());
}

TEST_F(HeadlessRun, TheVersionIsPrintedOnStandardOutput) {
  const Outcome o = run({"--version"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "flyover-headless " FLYOVER_PROJECT_VERSION "\n");
  EXPECT_TRUE(o.err.empty()) << o.err;
}

TEST_F(HeadlessRun, TheGifShowsEveryPresentationAsItWasSeen) {
  // A turn at every iteration, so that no two frames are alike.
  std::string script;
  // The loop includes 4 because --frames 4 has iterations 0 to 4. One event short, the last two
  // frames could be the same picture.
  for (int i = 0; i <= 4; ++i) script += std::to_string(i) + " mouse move 12 0\n";
  write("turns.txt", script);
  // A GIF counts its delays in hundredths of a second, the unit of the clock step, so --frame-cs 7
  // must come out as a delay of 7 for every picture. An unusual step makes a fixed default easy to
  // tell apart.
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "4", "--frame-cs", "7", "--input", at("turns.txt"),
                         "--raw", at("raw"), "--screen", at("screen"), "--palette", at("pal"), "--gif", at("gif")});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string raw = ReadAll(at("raw"));
  const std::string screen = ReadAll(at("screen"));
  const std::string pal = ReadAll(at("pal"));
  ASSERT_EQ(raw.size(), 5 * kFrameBytes);
  // Here k counts from 0, like gif.pictures, so the same index names a picture and its frame.
  auto frame = [&](std::size_t k) { return raw.substr(k * kFrameBytes, kFrameBytes); };
  for (std::size_t k = 1; k < 5; ++k)
    ASSERT_NE(frame(k), frame(k - 1)) << "frames " << k - 1 << " and " << k << " alike";

  const testing::Gif gif = testing::ReadGif(at("gif"));
  ASSERT_EQ(gif.pictures.size(), 5u) << "one picture per presentation";
  for (int delay : gif.delays) EXPECT_EQ(delay, 7);
  ASSERT_EQ(gif.colours.size(), 768u);
  // The palette file holds the components as the program set them, while the GIF needs them
  // widened to full bytes, so they are compared after Expand6.
  for (std::size_t i = 0; i < 768; ++i)
    ASSERT_EQ(gif.colours[i], host::Expand6(static_cast<uint8_t>(pal[i]))) << "colour component " << i;

  // Below the two text rows each picture is its frame; in the top row the
  // frame-rate figure printed over it shows, and the last picture is the
  // final screen with the shutdown text.
  const std::size_t text_rows = 16 * 320;
  for (std::size_t k = 0; k < 5; ++k)
    EXPECT_TRUE(gif.pictures[k].compare(text_rows, std::string::npos, frame(k), text_rows, std::string::npos) == 0)
        << "picture " << k << " is not frame " << k;
  // Picture 4 is left out because it is compared whole with the final screen below. For the others
  // the top 8 pixel rows must differ from the raw frame, which was taken before the figure was
  // printed.
  for (std::size_t k = 0; k < 4; ++k)
    EXPECT_NE(gif.pictures[k].substr(0, 8 * 320), frame(k).substr(0, 8 * 320))
        << "picture " << k << " lacks the frame-rate figure";
  EXPECT_TRUE(gif.pictures[4] == screen) << "the last picture is not the final screen";
}

}  // namespace
}  // namespace flyover
