/*
 * Checks that a flight session written down as it is flown can be played back exactly. The tests
 * drive a Recorder in the order a host does: open, perhaps a clock reading, then an iteration
 * number followed by the events delivered in it, and finish. They compare the resulting text, its
 * shell-quoted replay command and the file's life on disk with fixed expectations. The largest
 * test flies randomly driven sessions through the recorder, parses what was written, runs it again
 * on a scripted host and compares the two runs picture by picture. The last tests read the facts
 * of a recording back out of its comment lines.
 */
#include "host/recorder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/program.hpp"
#include "host/clock_text.hpp"
#include "host/host.hpp"
#include "input/script.hpp"
#include "support/test_host.hpp"

namespace flyover::host {
namespace {

namespace fs = std::filesystem;
using input::ScriptEvent;

// Short names for the static factory functions. The first argument is the iteration the event
// belongs to, which becomes the number at the start of its line in the recording.
constexpr auto Key = &ScriptEvent::Key;
constexpr auto Move = &ScriptEvent::Move;
constexpr auto Button = &ScriptEvent::Button;

// Binary mode keeps the bytes as they are, so the comparisons see the real line ends. A file that
// cannot be opened gives an empty string, not an error.
std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts the direct entries, folders included, without going into them. The tests use it to notice
// a temporary file left beside the recording.
std::size_t FilesIn(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A folder of its own for each test, removed afterwards.
class RecorderTest : public ::testing::Test {
 protected:
  // mkdtemp overwrites the six X in the string itself, so the name has to be a writable buffer and
  // is copied to folder only after the call succeeded.
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "flyover-recorder-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder = name;
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

// Three forms are expected: plain words unchanged, other printable text in single quotes, and text
// with control characters in bash's $'...' form. An apostrophe within single quotes closes them,
// adds an escaped one and opens them again. In the $'...' form the apostrophe becomes \047 and the
// backslash \134.
TEST(ShellWord, PlainWordsStayAndAnythingElseIsQuoted) {
  const struct {
    const char* text;
    const char* word;
  } cases[] = {
      {"session.txt", "session.txt"},
      {"/tmp/run-1/a_b.txt", "/tmp/run-1/a_b.txt"},
      {"2", "2"},
      {"my session.txt", "'my session.txt'"},
      {"it's", "'it'\\''s'"},
      {"$(rm -rf ~)", "'$(rm -rf ~)'"},
      {"a;b", "'a;b'"},
      {"*", "'*'"},
      {"", "''"},
      {"a\nb", "$'a\\012b'"},
      {"tab\there's \\1", "$'tab\\011here\\047s \\1341'"},
      {"\x7f\x01"
       "7",
       "$'\\177\\0017'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellWord(c.text), c.word) << c.text;
}

// What a shell makes of a word: bash, started without a shell in between,
// prints it back byte for byte.
std::string ThroughTheShell(const std::string& word) {
  int out[2];
  if (pipe(out) != 0) return "(no pipe)";
  // printf %s adds no newline of its own, so the output is the word's bytes and nothing else.
  const std::string script = "printf %s " + word;
  const pid_t pid = fork();
  if (pid == 0) {
    // Standard output becomes the pipe's write end, after which both original descriptors can go.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execlp("bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    // Reached only if bash could not be started. _exit leaves without running the exit handlers or
    // flushing the stdio buffers that the child copied from the test process.
    _exit(127);
  }
  // The parent must drop its own write end first: read reports the end of the data only when no
  // process holds that end open, and the loop below would otherwise wait forever.
  close(out[1]);
  std::string text;
  char buffer[256];
  // Reads until the end of the data, since one read may return only part of the output.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

TEST(ShellWord, AShellGivesBackEveryByte) {
  // Starts at 1 because a zero byte would end the C string handed to bash. The loop reaches 255,
  // so bytes above ASCII are covered as well.
  std::string every_byte;
  for (int c = 1; c < 256; ++c) every_byte += static_cast<char>(c);
  for (const std::string& text : {std::string("plain"), std::string("it's a \"test\""), std::string("$HOME `id` \\"),
                                  std::string("line\nbreak\ttab\r"), every_byte})
    EXPECT_EQ(ThroughTheShell(ShellWord(text)), text) << ShellWord(text);
}

TEST_F(RecorderTest, ARecordingIsTheHeaderTheEventsByIterationAndTheReplayCommand) {
  const std::string path = (folder / "session.txt").string();
  Recorder r;
  std::string error;
  ASSERT_TRUE(r.open(path, "2", error)) << error;
  // The clock counts hundredths of a second since midnight: 12 * 360000 + 31 * 6000 + 7 * 100 + 43
  // = 4506743, written as 12:31:07.43.
  r.clock_read(4'506'743);
  r.iteration(0);
  r.event(Key(0, input::scan::kUp, true));
  r.event(Move(0, -3, 12));
  // An iteration without events leaves no line in the recording, but it still counts towards the
  // number of frames.
  r.iteration(1);
  r.iteration(2);
  r.event(Button(2, input::MouseButton::Right, true));
  r.event(Key(2, 30, true));
  r.iteration(3);
  // Esc is still down when the recording ends, so --frames is this iteration's own number, 3, and
  // not one more.
  r.event(Key(3, input::scan::kEsc, true));
  ASSERT_TRUE(r.finish(error)) << error;
  EXPECT_EQ(Contents(path),
            "# flyover session recording\n"
            "# command line: 2\n"
            "# terrain clock 12:31:07.43\n"
            "0 key up down\n"
            "0 mouse move -3 12\n"
            "2 mouse right down\n"
            "2 key 30 down\n"
            "3 key esc down\n"
            "# replay: flyover-headless --clock 12:31:07.43 --frames 3 --input " +
                path + " -- 2\n");
}

// The frame count has two cases. If Esc is down at the end of the last iteration, the count is
// that iteration's number; if not, it is one more. Iteration 6 without Esc gives 7, and iteration
// 7 with Esc down gives 7 too.
TEST_F(RecorderTest, TheReplayStopsWhereTheLoopDid) {
  const fs::path path = folder / "r.txt";
  std::string error;
  {
    // Esc pressed and let go within one delivery does not end the loop.
    Recorder r;
    ASSERT_TRUE(r.open(path.string(), "", error));
    r.iteration(5);
    r.event(Key(5, input::scan::kEsc, true));
    r.event(Key(5, input::scan::kEsc, false));
    r.iteration(6);
    EXPECT_EQ(r.frames(), 7);  // the run ended some other way inside iteration 6
    r.iteration(7);
    r.event(Key(7, input::scan::kEsc, true));
    EXPECT_EQ(r.frames(), 7);
    ASSERT_TRUE(r.finish(error));
  }
  const std::string text = Contents(path);
  EXPECT_NE(text.find("--frames 7 --input"), std::string::npos) << text;
  EXPECT_EQ(text.find(" -- "), std::string::npos) << "an empty command line has no tail";
  EXPECT_EQ(text.find("--clock"), std::string::npos) << "no clock was read";
}

TEST_F(RecorderTest, NamesAndCommandLinesThatAShellWouldReadOtherwiseAreQuoted) {
  const fs::path path = folder / "my session's.txt";
  Recorder r;
  std::string error;
  ASSERT_TRUE(r.open(path.string(), "1  ; x", error)) << error;
  r.iteration(0);
  ASSERT_TRUE(r.finish(error)) << error;
  const std::string text = Contents(path);
  // The command line is quoted as one word, so its two spaces survive and the semicolon does not
  // end the shell command.
  EXPECT_NE(text.find("--input " + ShellWord(path.string()) + " -- '1  ; x'\n"), std::string::npos) << text;
}

TEST_F(RecorderTest, AControlCharacterCannotEndACommentLine) {
  const fs::path path = folder / "r.txt";
  Recorder r;
  std::string error;
  // Written out raw, the part after the newline would be a valid script line that presses Esc at
  // iteration 0.
  ASSERT_TRUE(r.open(path.string(), "1\n0 key esc down", error));
  r.iteration(0);
  ASSERT_TRUE(r.finish(error));
  std::vector<ScriptEvent> events;
  // ParseScript returns a description of the bad line, so a false result means the whole text was
  // accepted.
  EXPECT_FALSE(input::ParseScript(Contents(path), events));
  EXPECT_TRUE(events.empty()) << "the command line's text became an event";
}

// readable_path follows the state of the recording: empty before open, the temporary file while
// recording, and the final path after finish.
TEST_F(RecorderTest, TheRecordingCanBeReadAsItStandsAndWhenFinished) {
  const fs::path path = folder / "r.txt";
  Recorder r;
  std::string error;
  EXPECT_EQ(r.readable_path(), "") << "nothing recorded yet";
  ASSERT_TRUE(r.open(path.string(), "2", error));
  r.clock_read(100);
  r.iteration(4);
  r.event(Key(4, input::scan::kUp, true));
  // While recording: the temporary file, flushed up to the last event.
  const std::string draft = r.readable_path();
  EXPECT_NE(draft, path.string());
  const std::string so_far = Contents(draft);
  EXPECT_EQ(so_far, "# flyover session recording\n# command line: 2\n# terrain clock 00:00:01.00\n4 key up down\n");
  // The replay line can be asked for at any moment of the recording. Iteration 4 is the latest and
  // Esc is not down, so it names 5 frames. It names the final path, not the temporary one, and has
  // no newline of its own; the file adds that.
  EXPECT_EQ(r.replay_line(),
            "# replay: flyover-headless --clock 00:00:01.00 --frames 5 --input " + path.string() + " -- 2");
  ASSERT_TRUE(r.finish(error));
  EXPECT_EQ(r.readable_path(), path.string());
  EXPECT_EQ(Contents(path), so_far + r.replay_line() + "\n");
}

// The temporary file has every event as soon as it is recorded, without
// anyone asking to read it: a crash or a signal keeps what was flown.
TEST_F(RecorderTest, EveryEventIsInTheFileAsItComes) {
  Recorder r;
  std::string error;
  ASSERT_TRUE(r.open((folder / "r.txt").string(), "2", error)) << error;
  r.clock_read(100);
  r.iteration(4);
  r.event(Key(4, input::scan::kUp, true));
  // With exactly one entry in the folder, the first one the iterator gives must be the temporary
  // file.
  ASSERT_EQ(FilesIn(folder), 1u);
  const fs::path draft = fs::directory_iterator(folder)->path();
  EXPECT_EQ(Contents(draft),
            "# flyover session recording\n# command line: 2\n# terrain clock 00:00:01.00\n4 key up down\n");
}

TEST_F(RecorderTest, TheReplayLineNamesAPathWithControlCharactersExactly) {
  const fs::path path = folder / "new\nline\tname.txt";
  Recorder r;
  std::string error;
  ASSERT_TRUE(r.open(path.string(), "2\t1", error)) << error;
  r.iteration(0);
  ASSERT_TRUE(r.finish(error)) << error;
  const std::string text = Contents(path);
  // Searches from the end, because the replay line is the last one in the file.
  const std::size_t at = text.rfind("# replay: ");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string line = text.substr(at);
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "the replay is one line: " << line;
  // No clock was read, so there is no --clock. The tab in the command line becomes \011, and the 1
  // after it stays a separate character.
  EXPECT_EQ(line, "# replay: flyover-headless --frames 1 --input " + ShellWord(path.string()) + " -- $'2\\0111'\n");
  EXPECT_EQ(ThroughTheShell(ShellWord(path.string())), path.string());
}

TEST_F(RecorderTest, TheFileAppearsOnlyWhenComplete) {
  const fs::path path = folder / "r.txt";
  std::string error;
  {
    Recorder r;
    ASSERT_TRUE(r.open(path.string(), "1", error));
    r.iteration(0);
    r.event(Key(0, input::scan::kM, true));
    // Until finish the events are held under another name, so the chosen path never shows half a
    // recording.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(r.active());
  }
  // Dropped unfinished: neither the file nor its temporary is left.
  EXPECT_EQ(FilesIn(folder), 0u);

  { std::ofstream(path) << "an earlier recording"; }
  {
    Recorder r;
    ASSERT_TRUE(r.open(path.string(), "1", error));
    r.iteration(0);
    // Opening a recording over an existing file leaves the old contents in place; only finish
    // replaces them.
    EXPECT_EQ(Contents(path), "an earlier recording");
    ASSERT_TRUE(r.finish(error));
    EXPECT_FALSE(r.active());
  }
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for a prefix.
  EXPECT_EQ(Contents(path).rfind("# flyover session recording\n", 0), 0u);
  EXPECT_EQ(FilesIn(folder), 1u);
}

TEST_F(RecorderTest, ARecordingThatCannotBeMadeIsReported) {
  Recorder r;
  std::string error;
  EXPECT_FALSE(r.open((folder / "missing" / "r.txt").string(), "", error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_FALSE(r.active());

  // The name is a folder's: refused at the start, not lost at the end.
  fs::create_directory(folder / "taken");
  // The same refusal has to come for a folder's plain name and for paths ending in a dot or two
  // dots, which name a folder too. The message repeats the path just as it was given.
  for (const fs::path& taken : {folder / "taken", folder / "taken" / ".", folder / "taken" / "..", fs::path(".")}) {
    EXPECT_FALSE(r.open(taken.string(), "", error)) << taken;
    EXPECT_EQ(error, taken.string() + ": Is a directory");
    EXPECT_FALSE(r.active());
  }
  // The one entry is the folder "taken" itself, so the refused attempts left no temporary file
  // behind.
  EXPECT_EQ(FilesIn(folder), 1u);
  EXPECT_TRUE(fs::is_empty(folder / "taken"));

  // Without a recording, finishing has nothing to do.
  Recorder idle;
  EXPECT_TRUE(idle.finish(error));
}

TEST_F(RecorderTest, KeysAndTheMouseReachTheDevicesAsTheyAreRecorded) {
  Recorder r;
  std::string error;
  ASSERT_TRUE(r.open((folder / "r.txt").string(), "", error));
  platform::KeyQueue queue;
  input::Input in(queue);
  // While the hook is installed, keys show up in KeyState and not in the key queue, which is why
  // the queue is still empty after Space.
  input::InstallKeyboardHook(in.keyboard);
  r.iteration(0);
  DeliverEvent(in, Key(0, input::scan::kSpace, true), ' ', r);
  DeliverEvent(in, Move(0, 10, -30), 0, r);
  DeliverEvent(in, Button(0, input::MouseButton::Right, true), 0, r);
  EXPECT_EQ(in.keyboard.KeyState[input::scan::kSpace], 1);
  EXPECT_EQ(in.mouse.x, 340);
  EXPECT_EQ(in.mouse.y, 70);
  EXPECT_EQ(in.mouse.buttons, 2);
  EXPECT_EQ(queue.count, 0u);
  // After the hook is removed a key goes to the key queue with its character.
  input::RemoveKeyboardHook(in.keyboard);
  DeliverEvent(in, Key(0, 30, true), 'a', r);
  ASSERT_EQ(queue.count, 1u);
  // A queued key holds the scancode in the high byte and the character in the low one: 30 * 256 +
  // 97 = 7777 for 'a'.
  EXPECT_EQ(queue.keys[queue.head], (30 << 8) | 'a');
}

// ---- a recorded session replays exactly ----

// A host like the window's: it applies live input (here drawn at random)
// through the recorder at each delivery, keeps every presented frame, and
// its clock advances by three hundredths at every presentation.
class RandomSessionHost final : public Host {
 public:
  RandomSessionHost(Recorder& recorder, uint32_t seed, int32_t clock, int32_t esc_at)
      : recorder_(recorder), random_(seed), clock_(clock), esc_at_(esc_at) {}

  void present(const platform::Surface& screen, const platform::Palette&) override {
    frames.emplace_back(screen.pixels.begin(), screen.pixels.end());
    // The remainder takes the clock past midnight back to zero, keeping it within one day.
    clock_ = (clock_ + 3) % kDayHundredths;
  }

  int32_t time_of_day() override {
    // Only the first reading is recorded; later ones follow from it and the number of
    // presentations. The session test expects the recorded value to equal the starting clock, so
    // this reading must come before the first presentation.
    if (!clock_read_) recorder_.clock_read(clock_);
    clock_read_ = true;
    return clock_;
  }

  void deliver(input::Input& in, const platform::Surface&, const platform::Palette&, int32_t k) override {
    // The recorder has to learn the iteration number before any event of this delivery reaches it.
    recorder_.iteration(k);
    last_delivery = k;
    // Releases that are due go out before new presses, so a key let go here can be pressed again
    // in the same delivery. erase returns the next entry, which keeps the iterator valid.
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->second <= k) {
        send(in, Key(k, it->first, false));
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
    // Fires at two fixed points (Ctrl held for exactly one delivery), taps
    // of Ctrl too short to be seen anywhere.
    if (k == esc_at_ / 3 || k == 2 * esc_at_ / 3) press(in, k, input::scan::kCtrl, 1);
    if (k == esc_at_ / 2) {
      // Esc pressed and let go between two frames: the loop goes on.
      send(in, Key(k, input::scan::kEsc, true));
      send(in, Key(k, input::scan::kEsc, false));
    }
    const int events = Draw(0, 3);
    for (int i = 0; i < events; ++i) {
      // Ten equally likely values share out the events: three for a held key, one for a Ctrl tap,
      // three for a mouse move, two for the right button and one for the left.
      switch (Draw(0, 9)) {
        case 0:
        case 1:
        case 2: {
          // A key held for 0 (down and up in one delivery) to 8 deliveries.
          static constexpr uint8_t kKeys[] = {input::scan::kUp,
                                              input::scan::kDown,
                                              input::scan::kLeft,
                                              input::scan::kRight,
                                              input::scan::kSpace,
                                              input::scan::kM,
                                              30 /* A: the program ignores it */};
          press(in, k, kKeys[Draw(0, 6)], Draw(0, 8));
          break;
        }
        case 3:
          press(in, k, input::scan::kCtrl, 0);
          break;
        case 4:
        case 5:
        case 6:
          send(in, Move(k, Draw(-40, 40), Draw(-60, 60)));
          break;
        case 7:
        case 8:
          // Toggles the button: bit 2 is the right one, and bit 1 below the left. This relies on
          // DeliverEvent having applied the previous event already, so two toggles in one delivery
          // press and then release.
          send(in, Button(k, input::MouseButton::Right, (in.mouse.buttons & 2) == 0));
          break;
        default:
          send(in, Button(k, input::MouseButton::Left, (in.mouse.buttons & 1) == 0));
          break;
      }
    }
    // Sent last and never released, so Esc is still down when the delivery ends, and the loop
    // stops at this iteration.
    if (k == esc_at_) send(in, Key(k, input::scan::kEsc, true));
  }

  void wait(input::Input& in, const platform::Surface&, const platform::Palette&) override {
    // Enter goes straight to the input and past the recorder, so the recording has no line for it.
    input::KeyEvent(in, input::scan::kEnter, true, 13);
  }

  std::vector<std::vector<uint8_t>> frames;
  int32_t last_delivery = -1;

 private:
  int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  void send(input::Input& in, const ScriptEvent& e) { DeliverEvent(in, e, 0, recorder_); }

  // A key that is still held is left alone, so no second press is sent before its release. With
  // hold 0 both halves go out at once and nothing is remembered; with hold 1 at delivery 66 the
  // release is due at 67.
  void press(input::Input& in, int32_t k, uint8_t scancode, int hold) {
    if (held_.count(scancode) != 0) return;
    send(in, Key(k, scancode, true));
    if (hold == 0)
      send(in, Key(k, scancode, false));
    else
      held_[scancode] = k + hold;
  }

  // Held by reference, so the recorder must outlive this host.
  Recorder& recorder_;
  std::mt19937 random_;
  int32_t clock_;
  int32_t esc_at_;
  bool clock_read_ = false;
  std::map<uint8_t, int32_t> held_;  // key -> the delivery that lets it go
};

struct Replay {
  std::string clock, input, tail;
  // Stays at -1 when the text has no replay line or the line has no --frames.
  int32_t frames = -1;
};

// The words of the "# replay:" line.
Replay ReadReplayLine(const std::string& text) {
  Replay r;
  const std::size_t at = text.find("# replay: flyover-headless ");
  if (at == std::string::npos) return r;
  std::istringstream words(text.substr(at + 27, text.find('\n', at) - at - 27));
  std::string word;
  while (words >> word) {
    if (word == "--clock") words >> r.clock;
    if (word == "--frames") words >> r.frames;
    if (word == "--input") words >> r.input;
    if (word == "--") std::getline(words >> std::ws, r.tail);
  }
  return r;
}

TEST_F(RecorderTest, ARecordedSessionReplaysFrameForFrame) {
  constexpr int32_t kClock = 12 * 360'000 + 3'456;
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fs::path path = folder / ("session-" + std::to_string(seed) + ".txt");
    // Gives 200, 220 and 240 for the three seeds. The host derives its two fires and the short Esc
    // tap from it: for 200 they fall at deliveries 66, 133 and 100.
    const int32_t esc_at = 180 + static_cast<int32_t>(seed) * 20;

    // The live session.
    Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path.string(), "1", error)) << error;
    RandomSessionHost live(recorder, seed, kClock, esc_at);
    auto session = std::make_unique<control::Program>(live, "1");
    control::RunProgram(*session);
    ASSERT_TRUE(recorder.finish(error)) << error;
    EXPECT_EQ(live.last_delivery, esc_at);
    // The two fires drew their sequences inside their iterations.
    EXPECT_GT(live.frames.size(), static_cast<std::size_t>(esc_at) + 1 + 2 * 100);

    // The replay it describes, through a plain scripted host.
    const std::string text = Contents(path);
    const Replay replay = ReadReplayLine(text);
    EXPECT_EQ(replay.clock, FormatClockText(kClock));
    EXPECT_EQ(replay.frames, esc_at);
    EXPECT_EQ(replay.input, path.string());
    EXPECT_EQ(replay.tail, "1");
    std::vector<ScriptEvent> events;
    const auto bad = input::ParseScript(text, events);
    ASSERT_FALSE(bad) << "line " << bad->line << ": " << bad->message;
    const auto clock = ParseClockText(replay.clock);
    ASSERT_TRUE(clock);

    testing::TestHost scripted(*clock, 3);
    scripted.events = events;
    // The frame count serves as the iteration for Esc, which is right here because the live
    // session ended with Esc down at that very number.
    scripted.esc_at = replay.frames;
    scripted.keep_frames = true;
    auto again = std::make_unique<control::Program>(scripted, replay.tail);
    control::RunProgram(*again);

    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(scripted.frames.size(), live.frames.size());
    for (std::size_t i = 0; i < live.frames.size(); ++i)
      ASSERT_EQ(scripted.frames[i], live.frames[i]) << "presentation " << i;
    EXPECT_EQ(again->terrain.HeightMap, session->terrain.HeightMap);  // the same craters
    EXPECT_EQ(again->machine.Screen.pixels, session->machine.Screen.pixels);
    EXPECT_EQ(again->machine.transcript.view(), session->machine.transcript.view());
  }
}

}  // namespace
}  // namespace flyover::host

namespace flyover::host {
namespace {

TEST(RecordingFacts, ARecordingSaysItsCommandLineClockAndEnd) {
  const RecordingFacts facts = ReadRecordingFacts(
      "# flyover session recording\n"
      "# command line: 2\n"
      "# terrain clock 12:31:07.43\n"
      "0 key up down\n"
      "# replay: flyover-headless --clock 12:31:07.43 --frames 331 --input 'a b.txt' -- 2\n");
  EXPECT_EQ(facts.command_line, "2");
  EXPECT_EQ(facts.clock, 4'506'743);
  EXPECT_EQ(facts.frames, 331);
}

TEST(RecordingFacts, AnyOtherScriptSaysNothing) {
  // Covers an empty text, a script without comments, a frame count that is not a number, and a
  // clock that cannot be read beside a replay line for another program. A field that cannot be
  // read stays unset and gets no default.
  for (const char* text : {"", "0 key up down\n4 key up up\n", "# replay: flyover-headless --frames x --input f\n",
                           "# terrain clock noon\n# replay: something else --frames 3\n"}) {
    const RecordingFacts facts = ReadRecordingFacts(text);
    EXPECT_FALSE(facts.command_line) << text;
    EXPECT_FALSE(facts.clock) << text;
    EXPECT_FALSE(facts.frames) << text;
  }
}

TEST_F(RecorderTest, WhatTheRecorderWritesItReadsBack) {
  const std::string path = (folder / "s.txt").string();
  Recorder r;
  std::string error;
  // This command line itself begins with the "--" that separates the tail in the replay line, and
  // it must still come back whole.
  ASSERT_TRUE(r.open(path, "-- 1", error)) << error;
  r.clock_read(123);
  r.iteration(0);
  r.iteration(1);
  r.event(ScriptEvent::Key(1, input::scan::kEsc, true));
  ASSERT_TRUE(r.finish(error)) << error;
  const RecordingFacts facts = ReadRecordingFacts(Contents(path));
  EXPECT_EQ(facts.command_line, "-- 1");
  EXPECT_EQ(facts.clock, 123);
  EXPECT_EQ(facts.frames, 1);
}

}  // namespace
}  // namespace flyover::host
