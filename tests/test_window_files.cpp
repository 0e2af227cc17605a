// The window program and the files it reads before its window opens: what
// it is to play and its settings file. Run without a display, so that a run
// that gets as far as the window ends there ("cannot open a window").
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/headless_run.hpp"

namespace flyover {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;

// No run may take longer than this: a program that hangs is killed.
constexpr int kLongestRun = 20;

class WindowFiles : public testing::HeadlessRun {
 protected:
  void SetUp() override {
    HeadlessRun::SetUp();
    program_ = FLYOVER_WINDOW;
    // The settings of these runs are the test's, and there is no display.
    for (const char* name : {"XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
    }
    ::setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "dummy-for-none", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    fs::create_directories(base_ / "config" / "flyover");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    HeadlessRun::TearDown();
  }
  std::string settings() const { return (base_ / "config" / "flyover" / "flyover.conf").string(); }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// What is to be played is read within the scripts' limits: a file that never
// ends, a folder or a bad line is one line of error and status 2.
TEST_F(WindowFiles, WhatCannotBePlayedIsOneLineOfError) {
  std::string nuls;
  for (int i = 0; i < 80; ++i) nuls += "\\x00";
  write("bad.txt", "0 key up down\n1 key nothing down\n");
  const struct {
    std::string play, err;
  } cases[] = {
      {"/dev/zero", "flyover: /dev/zero:1: the line is longer than 65536 bytes: \"" + nuls + "...\"\n"},
      {at("."), "flyover: cannot read " + at(".") + ": Is a directory\n"},
      {at("missing"), "flyover: cannot read " + at("missing") + ": No such file or directory\n"},
      {at("bad.txt"),
       "flyover: " + at("bad.txt") +
           ":2: unknown key \"nothing\": expected esc, up, down, left, right, space, ctrl, m or a scan code 0..127\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = finish_within(start({"--play", c.play}), kLongestRun);
    EXPECT_EQ(o.status, 2) << c.play;
    EXPECT_EQ(o.err, c.err) << c.play;
  }
}

// A settings file that is a FIFO or a device is not read (nor waited for):
// one line of warning, the defaults used, and the run goes on to its window.
TEST_F(WindowFiles, ASettingsFileThatIsNoPlainFileIsAWarning) {
  ASSERT_EQ(::mkfifo(settings().c_str(), 0600), 0);
  const Outcome o = finish_within(start({}), kLongestRun);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(FirstLine(o.err), "flyover: warning: " + settings() + ": not a regular file (the defaults are used)");
  EXPECT_NE(o.err.find("cannot open a window"), std::string::npos) << o.err;
  fs::remove(settings());
  fs::create_symlink("/dev/zero", settings());
  const Outcome device = finish_within(start({}), kLongestRun);
  EXPECT_EQ(device.status, 1) << device.err;
  EXPECT_EQ(FirstLine(device.err), "flyover: warning: " + settings() + ": not a regular file (the defaults are used)");
}

}  // namespace
}  // namespace flyover
