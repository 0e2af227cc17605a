// The headless host and the flyover-headless command: the virtual clock, the
// script's delivery, the clock's text form, and whole runs of the built
// program checked against golden outputs, its error handling and its files.
#include "host/headless.hpp"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.hpp"
#include "input/script.hpp"
#include "platform/machine.hpp"
#include "support/digest.hpp"
#include "support/test_host.hpp"

extern char** environ;

namespace flyover {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kNoonAndAHalf = ((12 * 60 + 0) * 60 + 0) * 100 + 50;
constexpr std::size_t kFrameBytes = 64000;

// ---- the host on its own ----

constexpr auto KeyAt = &input::ScriptEvent::Key;
constexpr auto MoveAt = &input::ScriptEvent::Move;

class HeadlessHostAlone : public ::testing::Test {
 protected:
  platform::Surface screen;
  platform::Palette palette;
  testing::TestHost other;  // only to give the key queue a machine
  platform::Machine machine{other};
  input::Input input{machine.key_queue};
};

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
  EXPECT_EQ(h.time_of_day(), static_cast<int32_t>((int64_t{8'639'999} + INT32_MAX) % host::kDayHundredths));
}

TEST_F(HeadlessHostAlone, EventsArriveAtTheirIterationInFileOrder) {
  host::HeadlessOptions o;
  o.frames = 100;
  o.events = {
      KeyAt(3, input::scan::kUp, true),
      KeyAt(1, input::scan::kLeft, true),
      KeyAt(3, input::scan::kUp, false),
      KeyAt(3, input::scan::kDown, false),
      MoveAt(1, 5, 0),
      KeyAt(3, input::scan::kDown, true),
  };
  host::HeadlessHost h(o);
  input::InstallKeyboardHook(input.keyboard);
  input::MouseReset(input.mouse);

  h.deliver(input, screen, palette, 0);
  EXPECT_EQ(input.keyboard.KeyState[input::scan::kLeft], 0) << "nothing before its iteration";
  h.deliver(input, screen, palette, 1);
  EXPECT_EQ(input.keyboard.KeyState[input::scan::kLeft], 1);
  EXPECT_EQ(input::MouseGetState(input.mouse).x, 165);
  h.deliver(input, screen, palette, 2);
  EXPECT_EQ(input.keyboard.KeyState[input::scan::kUp], 0);
  h.deliver(input, screen, palette, 3);
  EXPECT_EQ(input.keyboard.KeyState[input::scan::kUp], 0) << "down then up, in file order";
  EXPECT_EQ(input.keyboard.KeyState[input::scan::kDown], 1) << "up then down, in file order";
  EXPECT_EQ(input::MouseGetState(input.mouse).x, 165) << "events are applied once";
}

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
  h.wait(input, screen, palette);
  EXPECT_EQ(platform::PollKey(machine).view(), "\r");
}

// ---- whole runs of flyover-headless ----

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Golden(const std::string& name) {
  const fs::path path = fs::path(FLYOVER_TEST_DATA) / name;
  EXPECT_TRUE(fs::exists(path)) << "missing test data " << path;
  return ReadAll(path);
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

std::string Sha256(const char* data, std::size_t size) { return testing::Sha256Hex(data, size); }

struct Outcome {
  int status = -1;
  std::string out, err;
};

class HeadlessRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "flyover-headless-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    dir_ = base_ / "work";
    fs::create_directory(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  // Runs the built program with these arguments; standard output and error
  // are caught in files outside the work folder.
  Outcome run(const std::vector<std::string>& args) const {
    const std::string out = (base_ / "stdout").string();
    const std::string err = (base_ / "stderr").string();
    std::vector<std::string> argv_text{FLYOVER_HEADLESS};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome o;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
    if (spawned != 0) return o;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "the program did not exit normally";
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = ReadAll(out);
    o.err = ReadAll(err);
    return o;
  }

  // What the work folder holds, by name.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  fs::path base_, dir_;
};

TEST_F(HeadlessRun, StartUpGivesTheGoldenHeightMapAndPalette) {
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "0", "--heightmap", at("map"), "--palette", at("pal")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(ReadAll(at("map")) == Golden("startup-12.00.00.50.heightmap")) << "height map differs";
  EXPECT_TRUE(ReadAll(at("pal")) == Golden("palette.bin")) << "palette differs";
}

class HeadlessRunInMode : public HeadlessRun, public ::testing::WithParamInterface<int> {};

TEST_P(HeadlessRunInMode, AStillRunGivesTheGoldenFramesAndShutdownLine) {
  const std::string mode = std::to_string(GetParam());
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "2", "--raw", at("raw"), "--", mode});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string raw = ReadAll(at("raw"));
  const std::string golden = Golden("still-12.00.00.50-mode" + mode + ".raw");
  ASSERT_EQ(raw.size(), golden.size());
  for (std::size_t k = 0; k * kFrameBytes < raw.size(); ++k)
    EXPECT_TRUE(raw.compare(k * kFrameBytes, kFrameBytes, golden, k * kFrameBytes, kFrameBytes) == 0) << "frame " << k;
  EXPECT_EQ(FirstLine(o.out), Golden("still-12.00.00.50-mode" + mode + ".stdout"));
}

TEST_P(HeadlessRunInMode, TheTourGivesTheGoldenFramesMapAndShutdownLineOnOneThreadOrFive) {
  const std::string mode = std::to_string(GetParam());
  const std::string tour = (fs::path(FLYOVER_TEST_DATA) / "tour.txt").string();
  for (const char* threads : {"1", "5"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    const Outcome o = run({"--clock", "12:00:00.50", "--frames", "110", "--threads", threads, "--input", tour, "--raw",
                           at("raw"), "--heightmap", at("map"), "--", mode});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string raw = ReadAll(at("raw"));
    const auto expected = Words(Golden("tour-mode" + mode + ".frames.sha256"));
    ASSERT_EQ(expected.size(), 326u);
    ASSERT_EQ(raw.size() % kFrameBytes, 0u);
    ASSERT_EQ(raw.size() / kFrameBytes, expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
      ASSERT_EQ(Sha256(raw.data() + k * kFrameBytes, kFrameBytes), expected[k]) << "first wrong frame " << k;
    const std::string map = ReadAll(at("map"));
    EXPECT_EQ(Sha256(map.data(), map.size()), Words(Golden("tour-mode" + mode + ".heightmap.sha256")).at(0));
    EXPECT_EQ(FirstLine(o.out), Golden("tour-mode" + mode + ".stdout"));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, HeadlessRunInMode, ::testing::Values(0, 1, 2));

TEST_F(HeadlessRun, AWordWithoutDashesBeginsTheProgramsCommandLine) {
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "2", "--raw", at("raw"), "2"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(ReadAll(at("raw")) == Golden("still-12.00.00.50-mode2.raw")) << "not the textured mode";
}

TEST_F(HeadlessRun, TheSummaryNamesTheStartingClockAndThePresentations) {
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "2"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::string shutdown, summary, more;
  std::getline(lines, shutdown);
  std::getline(lines, summary);
  EXPECT_FALSE(std::getline(lines, more)) << o.out;
  EXPECT_EQ(shutdown + "\n", Golden("still-12.00.00.50-mode0.stdout"));
  EXPECT_TRUE(std::regex_match(
      summary, std::regex(R"(clock 12:00:00\.50, 3 presentations in \d+\.\d{3} s \(\d+\.\d frames/s\))")))
      << summary;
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
  EXPECT_EQ(FirstLine(o.out), "Average FPS: 1 \n");
}

TEST_F(HeadlessRun, ARealtimeRunNamesAClockThatGivesItsTerrainAgain) {
  const Outcome live = run({"--realtime", "--frames", "0", "--heightmap", at("live")});
  ASSERT_EQ(live.status, 0) << live.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(live.out, m, std::regex(R"(\nclock (\d\d:\d\d:\d\d\.\d\d), )"))) << live.out;
  const Outcome again = run({"--clock", m[1].str(), "--frames", "0", "--heightmap", at("again")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(ReadAll(at("live")) == ReadAll(at("again"))) << "the terrain of " << m[1].str() << " differs";
}

TEST_F(HeadlessRun, HelpIsPrintedOnStandardOutput) {
  const Outcome o = run({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.rfind("Usage: flyover-headless", 0), 0u) << o.out;
  EXPECT_TRUE(o.err.empty());
}

TEST_F(HeadlessRun, ABadOptionIsAUsageErrorAndRunsNothing) {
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
      {"--clock", "24:00"},
      {"--clock", "12:00:60"},
      {"--clock", "12:00:00.100"},
      {"--clock=noon"},
      {"--realtime=yes"},
      {"--clock", "12:00", "--realtime"},
      {"--raw"},
      {"--raw", ""},
  };
  for (const auto& args : cases) {
    auto with_output = args;
    with_output.insert(with_output.begin(), {"--screen", at("screen")});
    const Outcome o = run(with_output);
    const std::string shown = ::testing::PrintToString(args);
    EXPECT_EQ(o.status, 2) << shown;
    EXPECT_EQ(o.err.rfind("flyover-headless: ", 0), 0u) << shown << ": " << o.err;
    EXPECT_NE(o.err.find("--help"), std::string::npos) << shown << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << shown << ": " << o.err;
    EXPECT_TRUE(o.out.empty()) << shown << ": " << o.out;
    EXPECT_TRUE(files().empty()) << shown;
  }
}

TEST_F(HeadlessRun, ABadScriptLineIsReportedWithItsFileAndLineAndRunsNothing) {
  write("script.txt", "# two good lines, then a bad one\n0 key up down\n3 mouse wheel up\n");
  const std::string script = at("script.txt");
  const Outcome o = run({"--input", script, "--raw", at("raw"), "--screen", at("screen")});
  EXPECT_EQ(o.status, 2);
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
  fs::create_directory(dir_ / "folder");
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

TEST_F(HeadlessRun, AFatalErrorEndsTheRunWithItsMessageAndNoOutputs) {
  // A render mode beyond 16 bits cannot be converted: the program ends with "Overflow".
  write("screen", "an older screen");
  const Outcome o = run({"--frames", "1", "--raw", at("raw"), "--heightmap", at("map"), "--palette", at("pal"),
                         "--screen", at("screen"), "--png", at("png"), "--gif", at("gif"), "--", "40000"});
  EXPECT_EQ(o.status, 1);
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
  ASSERT_EQ(pal.size(), 768u);
  EXPECT_NE(screen.find('\x7f'), std::string::npos) << "the shutdown text is drawn in colour 127";

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, at("png").c_str()), 0) << image.message;
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kFrameBytes; ++i) {
    const auto index = static_cast<uint8_t>(screen[i]);
    for (std::size_t c = 0; c < 3; ++c)
      if (rgb[3 * i + c] != host::Expand6(static_cast<uint8_t>(pal[3 * index + c]))) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "PNG samples that are not the screen through the palette";
}

// The pictures of a GIF as full screens of palette indices, and their delays.
struct Gif {
  std::vector<std::string> pictures;
  std::vector<int> delays;
  std::vector<uint8_t> colours;  // the global colour map, red, green, blue
};

Gif ReadGif(const std::string& path) {
  Gif result;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  if (!gif) return result;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  EXPECT_EQ(gif->SWidth, 320);
  EXPECT_EQ(gif->SHeight, 200);
  if (gif->SColorMap)
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      result.colours.insert(result.colours.end(), {c.Red, c.Green, c.Blue});
    }
  std::string canvas(kFrameBytes, '\0');
  for (int k = 0; k < gif->ImageCount; ++k) {
    const SavedImage& image = gif->SavedImages[k];
    const GifImageDesc& d = image.ImageDesc;
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, k, &control);
    EXPECT_FALSE(d.Interlace) << "picture " << k;
    // A picture may cover part of the screen and leave pixels as they were.
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const GifByteType index = image.RasterBits[y * d.Width + x];
        if (index != control.TransparentColor)
          canvas[static_cast<std::size_t>((d.Top + y) * 320 + d.Left + x)] = static_cast<char>(index);
      }
    result.pictures.push_back(canvas);
    result.delays.push_back(control.DelayTime);
  }
  DGifCloseFile(gif, &error);
  return result;
}

TEST_F(HeadlessRun, TheGifShowsEveryPresentationAsItWasSeen) {
  // A turn at every iteration, so that no two frames are alike.
  std::string script;
  for (int i = 0; i <= 4; ++i) script += std::to_string(i) + " mouse move 12 0\n";
  write("turns.txt", script);
  const Outcome o = run({"--clock", "12:00:00.50", "--frames", "4", "--frame-cs", "7", "--input", at("turns.txt"),
                         "--raw", at("raw"), "--screen", at("screen"), "--palette", at("pal"), "--gif", at("gif")});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string raw = ReadAll(at("raw"));
  const std::string screen = ReadAll(at("screen"));
  const std::string pal = ReadAll(at("pal"));
  ASSERT_EQ(raw.size(), 5 * kFrameBytes);
  auto frame = [&](std::size_t k) { return raw.substr(k * kFrameBytes, kFrameBytes); };
  for (std::size_t k = 1; k < 5; ++k)
    ASSERT_NE(frame(k), frame(k - 1)) << "frames " << k - 1 << " and " << k << " alike";

  const Gif gif = ReadGif(at("gif"));
  ASSERT_EQ(gif.pictures.size(), 5u) << "one picture per presentation";
  for (int delay : gif.delays) EXPECT_EQ(delay, 7);
  ASSERT_EQ(gif.colours.size(), 768u);
  for (std::size_t i = 0; i < 768; ++i)
    ASSERT_EQ(gif.colours[i], host::Expand6(static_cast<uint8_t>(pal[i]))) << "colour component " << i;

  // Below the two text rows each picture is its frame; in the top row the
  // frame-rate figure printed over it shows, and the last picture is the
  // final screen with the shutdown text.
  const std::size_t text_rows = 16 * 320;
  for (std::size_t k = 0; k < 5; ++k)
    EXPECT_TRUE(gif.pictures[k].compare(text_rows, std::string::npos, frame(k), text_rows, std::string::npos) == 0)
        << "picture " << k << " is not frame " << k;
  for (std::size_t k = 0; k < 4; ++k)
    EXPECT_NE(gif.pictures[k].substr(0, 8 * 320), frame(k).substr(0, 8 * 320))
        << "picture " << k << " lacks the frame-rate figure";
  EXPECT_TRUE(gif.pictures[4] == screen) << "the last picture is not the final screen";
}

}  // namespace
}  // namespace flyover
