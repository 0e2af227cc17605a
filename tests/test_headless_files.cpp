// flyover-headless and the files around it: outputs that are devices, FIFOs,
// links, standard output or the input itself; inputs that are folders or
// never end; names at the length limit; the ending signals; and full disks.
// Each run has a scratch folder of its own, and what it leaves there is
// checked name by name.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_run.hpp"

namespace flyover {
namespace {

namespace fs = std::filesystem;
using testing::HeadlessRun;
using testing::Outcome;
using testing::ReadAll;
using testing::Streams;

// Size of one raw frame as these tests count it. The growth check, the one-frame reader and the
// file size limit are all worked out from it.
constexpr std::size_t kFrameBytes = 64000;
const std::string kStill = "12:00:00.50";

// Uses lstat, not stat, so a link left in the device's place would not pass for the device itself.
bool IsCharacterDevice(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

// Counts newlines, so a last line without one is not counted.
std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Reads a FIFO while a run writes it, until told the run is over. Opened at
// once and read without waiting, so that it never hangs, whatever the run
// does to the FIFO.
class FifoReader {
 public:
  // O_NONBLOCK lets the reading end open before there is a writer. The thread starts in the body,
  // when fd_, over_ and bytes_ are already built.
  explicit FifoReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    thread_ = std::thread([this] {
      std::vector<char> buffer(1 << 16);
      for (bool last = false; !last;) {
        // The flag is copied before the draining, not after it. Once it is seen set, one more full
        // drain follows, so bytes written just before the run ended are still collected.
        last = over_;
        for (;;) {
          const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
          // Zero means that no writer has the FIFO open, and a negative result that it is empty
          // for now. Neither ends the reading: the outer loop sleeps a millisecond and tries again
          // until the run is over.
          if (n <= 0) break;
          bytes_.append(buffer.data(), static_cast<std::size_t>(n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~FifoReader() { finish(); }

  // Everything the run wrote.
  const std::string& finish() {
    // Call this only after the run has ended, or its later bytes are lost. The join comes before
    // the close and before bytes_ is handed out, so neither is shared with a live thread and
    // bytes_ needs no lock. A second call, such as the destructor's, finds nothing to join or
    // close.
    over_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return bytes_;
  }

 private:
  int fd_;
  std::atomic<bool> over_{false};
  std::string bytes_;
  std::thread thread_;
};

class HeadlessFiles : public HeadlessRun {
 protected:
  // Mid-run: a temporary file beside the output has grown past a few frames.
  bool frames_growing(const std::string& output, const fs::path& folder = {}) const {
    for (int wait = 0; wait < 3000; ++wait) {
      for (const auto& e : fs::directory_iterator(folder.empty() ? dir_ : folder)) {
        std::error_code ec;
        if (e.path().filename() != output && fs::file_size(e.path(), ec) > 3 * kFrameBytes) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// ---- outputs that are not plain files ----

TEST_F(HeadlessFiles, ADeviceIsWrittenInPlaceAndNeverReplaced) {
  // Every write to /dev/full fails with "No space left on device", which makes it a full disk on
  // demand. Where a device is paired with a plain file, the plain file must appear if the device
  // took its data and must not if it failed.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {{"--png", "/dev/null"}, 0, ""},
      {{"--raw", "/dev/null", "--gif", at("gif")}, 0, ""},
      {{"--screen", "/dev/full"}, 2, "flyover-headless: cannot write /dev/full: No space left on device\n"},
      {{"--raw", "/dev/full", "--palette", at("pal")},
       2,
       "flyover-headless: cannot write /dev/full: No space left on device\n"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // The common options go in front of a copy, so c.args still holds just what sets the case
    // apart and serves as its label.
    args.insert(args.begin(), {"--clock", kStill, "--frames", "2"});
    const Outcome o = run(args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.status, c.status) << shown << ": " << o.err;
    EXPECT_EQ(o.err, c.err) << shown;
    EXPECT_TRUE(IsCharacterDevice("/dev/null") && IsCharacterDevice("/dev/full")) << shown;
    // The second case rightly leaves its gif, so only the failing cases must leave the folder
    // empty.
    if (c.status != 0) {
      EXPECT_TRUE(files().empty()) << shown;
    }
    // Clears that gif away, or the /dev/full cases after it would find a file they did not make.
    std::error_code ec;
    fs::remove(dir_ / "gif", ec);
  }
}

TEST_F(HeadlessFiles, AFifoReceivesTheFramesAsAStream) {
  ASSERT_EQ(::mkfifo(at("frames").c_str(), 0600), 0);
  // The reading end has to be open before the run starts, since opening a FIFO for writing
  // normally waits for a reader.
  FifoReader reader(at("frames"));
  const Outcome o = run({"--clock", kStill, "--frames", "2", "--raw", at("frames"), "--screen", at("screen")});
  const std::string received = reader.finish();
  ASSERT_EQ(o.status, 0) << o.err;
  // Compared inside EXPECT_TRUE so that a mismatch does not print whole frames of binary data.
  EXPECT_TRUE(received == testing::ReadAll(fs::path(FLYOVER_TEST_DATA) / "still-12.00.00.50-mode0.raw"));
  // Still a FIFO: the frames went through it, and no finished file was moved over its name.
  EXPECT_TRUE(fs::is_fifo(dir_ / "frames"));
  EXPECT_EQ(files(), (std::vector<std::string>{"frames", "screen"}));
}

TEST_F(HeadlessFiles, FramesOnStandardOutputLeaveTheTextToStandardError) {
  // Standard output a pipe (here a FIFO) and a plain file.
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  FifoReader reader(at("pipe"));
  const Outcome through_pipe =
      run({"--clock", kStill, "--frames", "2", "--raw", "/dev/stdout"}, Streams{"", at("pipe"), ""});
  const std::string piped = reader.finish();
  const std::string golden = testing::ReadAll(fs::path(FLYOVER_TEST_DATA) / "still-12.00.00.50-mode0.raw");
  ASSERT_EQ(through_pipe.status, 0) << through_pipe.err;
  EXPECT_TRUE(piped == golden) << piped.size() << " bytes";
  EXPECT_EQ(through_pipe.err.rfind("Average FPS: ", 0), 0u) << through_pipe.err;
  EXPECT_EQ(Lines(through_pipe.err), 2u) << through_pipe.err;

  const Outcome into_file =
      run({"--clock", kStill, "--frames", "2", "--raw", "/dev/stdout"}, Streams{"", at("out"), ""});
  ASSERT_EQ(into_file.status, 0) << into_file.err;
  EXPECT_TRUE(ReadAll(at("out")) == golden);
  EXPECT_EQ(Lines(into_file.err), 2u) << into_file.err;
  EXPECT_EQ(files(), (std::vector<std::string>{"out", "pipe"}));
}

// An output on the file standard output goes to is written through it, in
// place, whatever kind of file it is: what the shell wrote before and after
// stays around it, appending appends, a deleted file or a socket is written.
TEST_F(HeadlessFiles, AnOutputOnStandardOutputIsWrittenThroughIt) {
  const std::vector<std::string> args = {"--clock", kStill, "--frames", "0", "--palette", "/dev/stdout"};
  const Outcome reference = run({"--clock", kStill, "--frames", "0", "--palette", at("reference")});
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string palette = ReadAll(at("reference"));
  fs::remove(dir_ / "reference");

  enum class Kind { Truncated, Appended, Deleted, Socket };
  for (const Kind kind : {Kind::Truncated, Kind::Appended, Kind::Deleted, Kind::Socket}) {
    SCOPED_TRACE(static_cast<int>(kind));
    int fd = -1, other = -1;
    if (kind == Kind::Socket) {
      int pair[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
      fd = pair[0];
      other = pair[1];
    } else {
      write("all", "earlier\n");
      fd = ::open(at("all").c_str(), O_WRONLY | O_CLOEXEC | (kind == Kind::Appended ? O_APPEND : O_TRUNC));
      ASSERT_GE(fd, 0);
      if (kind == Kind::Deleted) fs::remove(dir_ / "all");
      ASSERT_EQ(::write(fd, "before\n", 7), 7);
    }
    const Outcome o = run(args, Streams{"", "fd:" + std::to_string(fd), ""});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.rfind("Average FPS: ", 0), 0u) << "the text goes to standard error: " << o.err;
    std::string got;
    if (kind == Kind::Socket) {
      ::shutdown(fd, SHUT_WR);
      std::array<char, 4096> buffer{};
      for (ssize_t n; (n = ::read(other, buffer.data(), buffer.size())) > 0;)
        got.append(buffer.data(), static_cast<std::size_t>(n));
      EXPECT_TRUE(got == palette) << got.size() << " bytes";
      ::close(other);
    } else {
      ASSERT_EQ(::write(fd, "after\n", 6), 6);
      const std::string around = (kind == Kind::Appended ? "earlier\nbefore\n" : "before\n") + palette + "after\n";
      if (kind == Kind::Deleted) {
        EXPECT_TRUE(files().empty()) << "no new file in the deleted one's place";
        EXPECT_TRUE(ReadAll("/proc/self/fd/" + std::to_string(fd)) == around);
      } else {
        EXPECT_TRUE(ReadAll(at("all")) == around) << ReadAll(at("all")).size() << " bytes";
        EXPECT_EQ(files(), std::vector<std::string>{"all"});
        fs::remove(dir_ / "all");
      }
    }
    ::close(fd);
  }
}

// A closed standard descriptor is never taken by an output: the text meant
// for it fails to be written, as it would have, and never lands in a file.
TEST_F(HeadlessFiles, AClosedStandardDescriptorIsNeverAnOutput) {
  const std::string golden = testing::ReadAll(fs::path(FLYOVER_TEST_DATA) / "still-12.00.00.50-mode0.raw");
  // Standard input closed: the run goes as ever.
  const Outcome no_input = run({"--clock", kStill, "--frames", "0", "--heightmap", at("map")}, Streams{"-", "", ""});
  EXPECT_EQ(no_input.status, 0) << no_input.err;
  EXPECT_EQ(ReadAll(at("map")).size(), 16384u);
  fs::remove(dir_ / "map");

  // Standard output closed: the summary cannot be told, so nothing is kept.
  const Outcome no_output = run({"--clock", kStill, "--frames", "0", "--heightmap", at("map")}, Streams{"", "-", ""});
  EXPECT_EQ(no_output.status, 2);
  EXPECT_EQ(no_output.err, "flyover-headless: cannot write standard output: Bad file descriptor\n");
  EXPECT_TRUE(files().empty());

  // Standard error closed, frames on standard output: the stream is the frames alone.
  const Outcome no_error =
      run({"--clock", kStill, "--frames", "2", "--raw", "/dev/stdout"}, Streams{"", at("out"), "-"});
  EXPECT_EQ(no_error.status, 0);
  EXPECT_TRUE(ReadAll(at("out")) == golden) << ReadAll(at("out")).size() << " bytes";
  EXPECT_EQ(files(), std::vector<std::string>{"out"});
}

TEST_F(HeadlessFiles, ALinkIsFollowedToItsTargetAndStays) {
  // Link targets without a folder are resolved from the link's own folder. "to-map" leads to a
  // file that exists, "to-new" to one the run has to create, and "to-null" to a device.
  write("map", "an earlier map");
  fs::create_symlink("map", dir_ / "to-map");
  fs::create_symlink("new-palette", dir_ / "to-new");
  fs::create_symlink("/dev/null", dir_ / "to-null");
  const Outcome o = run({"--clock", kStill, "--frames", "0", "--heightmap", at("to-map"), "--palette", at("to-new"),
                         "--screen", at("to-null")});
  ASSERT_EQ(o.status, 0) << o.err;
  // The earlier text was 14 bytes long, so the size shows that the target itself was rewritten
  // through the link.
  EXPECT_EQ(ReadAll(at("map")).size(), 16384u);
  EXPECT_EQ(ReadAll(at("new-palette")).size(), 768u);
  // is_symlink looks at the name itself and does not follow it, so a link replaced by a plain file
  // would fail here.
  for (const char* link : {"to-map", "to-new", "to-null"}) EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
  EXPECT_TRUE(IsCharacterDevice("/dev/null"));
  EXPECT_EQ(files(), (std::vector<std::string>{"map", "new-palette", "to-map", "to-new", "to-null"}));
}

// ---- bad paths: every one a usage error, one line, nothing run, nothing left ----

TEST_F(HeadlessFiles, AnOutputThatIsTheInputOrABadInputIsRefused) {
  const std::string script = "0 key up down\n";
  write("s.txt", script);
  fs::create_hard_link(dir_ / "s.txt", dir_ / "hard");
  fs::create_symlink("s.txt", dir_ / "soft");
  fs::create_directory(dir_ / "folder");
  // The first three cases name one file in two ways: through an extra "/./", by a hard link and by
  // a symbolic link. Comparing the path texts would miss each of them, and a hard link cannot be
  // resolved to the other name either, so the files themselves have to be compared. The last two
  // inputs cannot be read at all.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--input", at("s.txt"), "--png", (dir_ / "." / "s.txt").string()},
       "flyover-headless: the png output is the input script " + (dir_ / "." / "s.txt").string() + "\n"},
      {{"--input", at("s.txt"), "--raw", at("hard")},
       "flyover-headless: the raw output is the input script " + at("hard") + "\n"},
      {{"--input", at("soft"), "--gif", at("s.txt")},
       "flyover-headless: the gif output is the input script " + at("s.txt") + "\n"},
      {{"--input", at("folder")}, "flyover-headless: cannot read " + at("folder") + ": Is a directory\n"},
      {{"--input", at("missing")}, "flyover-headless: cannot read " + at("missing") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // A harmless screen output is asked for as well; its absence afterwards shows that the refusal
    // came before anything was put in place.
    args.insert(args.begin(), {"--frames", "1", "--screen", at("screen")});
    const Outcome o = run(args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.status, 2) << shown;
    EXPECT_EQ(o.err, c.err) << shown;
    EXPECT_TRUE(o.out.empty()) << shown << ": " << o.out;
    EXPECT_EQ(files(), (std::vector<std::string>{"folder", "hard", "s.txt", "soft"})) << shown;
    // The script must keep its text, since opening it as an output could already have emptied it.
    EXPECT_EQ(ReadAll(at("s.txt")), script) << shown;
  }
}

// Two outputs in one file would write over each other, by any name.
TEST_F(HeadlessFiles, TwoOutputsInOneFileAreRefused) {
  write("old.png", "an earlier picture");
  fs::create_hard_link(dir_ / "old.png", dir_ / "hard.png");
  fs::create_symlink("new.png", dir_ / "dangling");
  fs::create_symlink("dangling", dir_ / "to-dangling");
  const struct {
    std::string png, gif;
  } cases[] = {
      {at("old.png"), at("hard.png")},
      {at("new.png"), (dir_ / "." / "new.png").string()},
      {at("dangling"), at("new.png")},
      {at("new.png"), at("to-dangling")},
  };
  for (const auto& c : cases) {
    const Outcome o = run({"--frames", "1", "--png", c.png, "--gif", c.gif});
    EXPECT_EQ(o.status, 2) << c.png << " " << c.gif;
    EXPECT_EQ(o.err, "flyover-headless: the png and gif outputs are the same file " + c.gif + "\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"dangling", "hard.png", "old.png", "to-dangling"}));
  }
}

// A name reaches a message as a shell would take it, control characters
// escaped and at most 80 bytes of it: the message stays one line and no
// escape sequence reaches the terminal.
TEST_F(HeadlessFiles, NamesInMessagesAreQuotedOnOneLine) {
  const std::string newline = at("new\nline");
  const std::string escape = at("no/\x1b[2Jfolder") + "/out.png";
  const std::string spaced = at("no folder") + "/out.png";
  const std::string long_name = at(std::string(200, 'q')) + "/out.png";
  write("bad\nscript", "1 key nothing down\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--input", newline},
       "flyover-headless: cannot read $'" + dir_.string() + "/new\\012line': No such file or directory\n"},
      {{"--png", escape},
       "flyover-headless: cannot write $'" + dir_.string() +
           "/no/\\033[2Jfolder/out.png': No such file or directory\n"},
      {{"--gif", spaced}, "flyover-headless: cannot write '" + spaced + "': No such file or directory\n"},
      {{"--raw", long_name},
       "flyover-headless: cannot write " + long_name.substr(0, 80) + "...: No such file or directory\n"},
      {{"--input", at("bad\nscript")},
       "$'" + dir_.string() +
           "/bad\\012script':1: unknown key \"nothing\": expected esc, up, down, left, right, "
           "space, ctrl, m or a scan code 0..127\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(Lines(o.err), 1u) << o.err;
  }
}

// ---- sizes ----

TEST_F(HeadlessFiles, AnInputThatNeverEndsIsRefusedAfterItsFirstLongLine) {
  // /dev/zero yields NUL bytes without end and never a newline, so this run returns only if
  // reading stops at the line limit.
  const Outcome o = run({"--input", "/dev/zero", "--screen", at("screen")});
  EXPECT_EQ(o.status, 2);
  // 80 bytes of the line shown, each NUL as \x00, cut, and the quote closed.
  std::string shown;
  // Each NUL is shown as four characters, so the 80 bytes become 320 in the message.
  for (int i = 0; i < 80; ++i) shown += "\\x00";
  EXPECT_EQ(o.err, "/dev/zero:1: the line is longer than 65536 bytes: \"" + shown + "...\"\n");
  EXPECT_TRUE(files().empty());
}

TEST_F(HeadlessFiles, OutputNamesUpToTheLongestAFolderTakesAreWritten) {
  for (const std::size_t length : {245u, 246u, 250u, 255u}) {
    const std::string name(length, 'p');
    const Outcome o = run({"--clock", kStill, "--frames", "0", "--palette", at(name)});
    ASSERT_EQ(o.status, 0) << length << ": " << o.err;
    EXPECT_EQ(ReadAll(at(name)).size(), 768u) << length;
    EXPECT_EQ(files(), std::vector<std::string>{name}) << length;
    fs::remove(dir_ / name);
  }
  const std::string too_long(256, 'p');
  const Outcome o = run({"--clock", kStill, "--frames", "0", "--palette", at(too_long)});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "flyover-headless: cannot write " + at(too_long).substr(0, 80) + "...: File name too long\n");
  EXPECT_TRUE(files().empty());
}

// ---- endings ----

// Signals that end a run from outside: the temporaries go, earlier files
// stay, and the status is the signal's own.
TEST_F(HeadlessFiles, AnEndingSignalMidRunLeavesNoTemporaryAndTheEarlierFiles) {
  const rlimit no_core{0, 0};  // SIGQUIT would leave a core file
  rlimit saved{};
  ::getrlimit(RLIMIT_CORE, &saved);
  ::setrlimit(RLIMIT_CORE, &no_core);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF,
                           SIGVTALRM, SIGXCPU, SIGXFSZ}) {
    SCOPED_TRACE(std::string("signal ") + ::strsignal(signal));
    write("raw", "earlier frames");
    const pid_t pid = start({"--clock", kStill, "--frames", "100000", "--raw", at("raw"), "--screen", at("screen"),
                             "--gif", at("gif"), "--", "2"});
    EXPECT_TRUE(frames_growing("raw")) << "the run did not start writing frames";
    ASSERT_EQ(::kill(pid, signal), 0);
    const Outcome o = finish(pid);
    EXPECT_EQ(o.status, 128 + signal) << o.err;
    EXPECT_EQ(files(), std::vector<std::string>{"raw"});
    EXPECT_EQ(ReadAll(at("raw")), "earlier frames");
  }
  ::setrlimit(RLIMIT_CORE, &saved);
}

// Whether a process has SIGNAL waiting for a thread to take it, or is gone.
bool PendingOrGone(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return true;
    if (line.rfind("ShdPnd:", 0) == 0) {
      const unsigned long long pending = std::stoull(line.substr(7), nullptr, 16);
      return (pending >> (signal - 1) & 1) != 0;
    }
  }
  return true;
}

// A signal that comes while the outputs are being put in place waits for
// the placement on every thread, drawing threads included: all six outputs
// come out new, then the signal ends the run. The placement is held after
// its first move by the program's test hook.
TEST_F(HeadlessFiles, AnEndingSignalDuringThePlacementWaitsForItOnEveryThread) {
  const std::vector<std::string> outputs = {"raw", "heightmap", "palette", "screen", "png", "gif"};
  ASSERT_EQ(::mkfifo(at("hold").c_str(), 0600), 0);
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    std::vector<std::string> args = {"--threads", threads, "--clock", kStill, "--frames", "2"};
    for (const std::string& name : outputs) {
      write(name, "earlier " + name);
      args.insert(args.end(), {"--" + name, at(name)});
    }
    ::setenv("FLYOVER_TEST_HOLD_PLACEMENT", at("hold").c_str(), 1);
    const pid_t pid = start(args);
    ::unsetenv("FLYOVER_TEST_HOLD_PLACEMENT");
    // Open for writing once the run holds the placement.
    int fd = -1;
    for (int wait = 0; wait < 20000 && fd < 0; ++wait) {
      fd = ::open(at("hold").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(fd, 0) << "the run never held its placement";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // Taken by some thread and acted on, or left waiting for the placement.
    for (int wait = 0; wait < 20000 && !PendingOrGone(pid, SIGTERM); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::close(fd);
    const Outcome o = finish(pid);
    EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
    std::vector<std::string> left = outputs;
    left.push_back("hold");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(files(), left);
    for (const std::string& name : outputs) EXPECT_NE(ReadAll(at(name)), "earlier " + name) << name;
  }
}

// Signals a run was started ignoring (nohup, a background job) stay ignored.
TEST_F(HeadlessFiles, ASignalStartedIgnoredStaysIgnored) {
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(std::string("signal ") + ::strsignal(signal));
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(signal, &ignore, &before);  // inherited by the run
    const pid_t pid = start({"--clock", kStill, "--frames", "100000", "--raw", at("raw")});
    ::sigaction(signal, &before, nullptr);
    EXPECT_TRUE(frames_growing("raw"));
    ASSERT_EQ(::kill(pid, signal), 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const Outcome o = finish(pid);
    EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
    EXPECT_TRUE(files().empty());
  }
}

// The output's folder renamed mid-run: the temporary is found where the
// folder went, and a signal leaves nothing in it.
TEST_F(HeadlessFiles, AFolderRenamedMidRunKeepsNoTemporary) {
  fs::create_directory(dir_ / "before");
  write("before/raw", "earlier frames");
  const pid_t pid = start({"--clock", kStill, "--frames", "100000", "--raw", at("before/raw")});
  ASSERT_TRUE(frames_growing("raw", dir_ / "before"));
  fs::rename(dir_ / "before", dir_ / "after");
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const Outcome o = finish(pid);
  EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_ / "after")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"raw"});
  EXPECT_EQ(ReadAll(at("after/raw")), "earlier frames");
}

TEST_F(HeadlessFiles, AReaderThatGoesAwayEndsTheRunWithSigpipe) {
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  // One frame, then the reading end closes.
  const int fd = ::open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The reading end is open before the run starts, so the run finds a reader when it opens the
  // FIFO.
  ASSERT_GE(fd, 0);
  std::thread reader([fd] {
    std::vector<char> frame(kFrameBytes);
    std::size_t got = 0;
    // The rounds are bounded, so a run that never writes fails the count below instead of hanging
    // the test.
    for (int wait = 0; wait < 20000 && got < frame.size(); ++wait) {
      // Asks only for what is missing from the frame, so a short read is continued and the buffer
      // is never overrun. Zero or a negative result means nothing to read yet.
      const ssize_t n = ::read(fd, frame.data() + got, frame.size() - got);
      if (n > 0)
        got += static_cast<std::size_t>(n);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(got, frame.size());
    ::close(fd);
  });
  // The run goes on while the thread reads. Once the thread closes the only reading end, the next
  // write to the FIFO raises SIGPIPE, 13, hence a status of 141.
  const Outcome o = finish(start({"--frames", "100000", "--raw", at("pipe"), "--screen", at("screen")}));
  reader.join();
  EXPECT_EQ(o.status, 128 + SIGPIPE);
  EXPECT_EQ(files(), std::vector<std::string>{"pipe"});
}

TEST_F(HeadlessFiles, TheFirstFailedWriteEndsTheRunAtOnce) {
  write("screen", "an earlier screen");
  // A run of a hundred thousand frames would take minutes; this one ends at its first frame.
  const Outcome o = run({"--frames", "100000", "--raw", "/dev/full", "--screen", at("screen"), "--gif", at("gif"),
                         "--frame-times", at("times")});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "flyover-headless: cannot write /dev/full: No space left on device\n");
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_EQ(files(), std::vector<std::string>{"screen"});
  EXPECT_EQ(ReadAll(at("screen")), "an earlier screen");
}

TEST_F(HeadlessFiles, AFileThatStopsGrowingMidRunEndsTheRunAndLeavesNothing) {
  // A disk that fills: files may grow to three frames and a half, no more.
  // With SIGXFSZ ignored the write fails; otherwise the signal ends the run.
  const struct {
    bool ignored;
    int status;
    std::string err;
  } cases[] = {
      {true, 2, "flyover-headless: cannot write " + at("raw") + ": File too large\n"},
      {false, 128 + SIGXFSZ, ""},
  };
  for (const auto& c : cases) {
    write("raw", "earlier frames");
    const rlimit small{3 * kFrameBytes + kFrameBytes / 2, RLIM_INFINITY};
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = c.ignored ? SIG_IGN : SIG_DFL;
    ::sigaction(SIGXFSZ, &ignore, &before);
    ::setrlimit(RLIMIT_FSIZE, &small);
    const pid_t pid = start({"--frames", "100000", "--raw", at("raw"), "--screen", at("screen")});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &before, nullptr);
    const Outcome o = finish(pid);
    EXPECT_EQ(o.status, c.status) << c.ignored;
    EXPECT_EQ(o.err, c.err);
    EXPECT_TRUE(o.out.empty()) << o.out;
    EXPECT_EQ(files(), std::vector<std::string>{"raw"}) << c.ignored;
    EXPECT_EQ(ReadAll(at("raw")), "earlier frames");
  }
}

TEST_F(HeadlessFiles, OutputsGoIntoPlaceAllOrNone) {
  // The palette's name is taken by a folder while the frames are written:
  // at the end neither output may move, and the earlier frames stay.
  write("raw", "earlier frames");
  // A thousand frames leave time to put the folder in the way before the run gets to placing its
  // outputs.
  const pid_t pid =
      start({"--clock", kStill, "--frames", "1000", "--raw", at("raw"), "--palette", at("pal"), "--", "1"});
  ASSERT_TRUE(frames_growing("raw"));
  fs::create_directory(dir_ / "pal");
  const Outcome o = finish(pid);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "flyover-headless: cannot write " + at("pal") + ": Is a directory\n");
  EXPECT_TRUE(o.out.empty()) << o.out;
  // "pal" is the folder made above, and no temporary of either output is left beside it.
  EXPECT_EQ(files(), (std::vector<std::string>{"pal", "raw"}));
  EXPECT_EQ(ReadAll(at("raw")), "earlier frames");
}

TEST_F(HeadlessFiles, StandardOutputThatCannotBeWrittenLeavesNoOutputsInPlace) {
  write("screen", "an earlier screen");
  const Outcome o = run({"--clock", kStill, "--frames", "2", "--screen", at("screen"), "--png", at("png")},
                        Streams{"", "/dev/full", ""});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "flyover-headless: cannot write standard output: No space left on device\n");
  EXPECT_EQ(files(), std::vector<std::string>{"screen"});
  EXPECT_EQ(ReadAll(at("screen")), "an earlier screen");

  const Outcome help = run({"--help"}, Streams{"", "/dev/full", ""});
  EXPECT_EQ(help.status, 2);
  EXPECT_EQ(help.err, "flyover-headless: cannot write standard output: No space left on device\n");
}

TEST_F(HeadlessFiles, AGivenClockWithTheHostsTimeFixesTheLandscape) {
  // Two runs with the same given clock, one with --realtime and one without. If the host's time
  // reached the landscape, the two height maps would differ.
  const Outcome live = run({"--clock", "07:00", "--realtime", "--frames", "0", "--heightmap", at("live")});
  ASSERT_EQ(live.status, 0) << live.err;
  EXPECT_NE(live.out.find("\nclock 07:00:00.00, 1 presentation in "), std::string::npos) << live.out;
  const Outcome fixed = run({"--clock", "07:00", "--frames", "0", "--heightmap", at("fixed")});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_TRUE(ReadAll(at("live")) == ReadAll(at("fixed")));
}

}  // namespace
}  // namespace flyover
