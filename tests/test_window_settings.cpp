/*
 * Checks how the window's settings are put together from environment variables, command-line
 * options and a settings file. Each source writes into the same WindowSettings, so a later call
 * replaces what an earlier one set, and the order of the calls decides which source wins. The
 * command line takes two steps: ParseCommandLine sorts the words, then ApplyCommandLine judges the
 * values. Key bindings are checked both as text and as the alias table built from name pairs. The
 * file tests work on a real file in a scratch folder, where a rewrite must keep the user's own
 * lines. Failures are judged by the returned bool together with a message that names the fault.
 */
#include "host/window_settings.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/keymap.hpp"
#include "input/input.hpp"
#include "support/scratch_folder.hpp"

namespace flyover::host {
namespace {

using Variables = std::map<std::string, std::string>;

// Stands in for the process environment, so no test depends on the variables of the shell that
// runs it. The lambda keeps a reference to the map and hands out pointers into its strings, so the
// map must outlive the Environment. A temporary map passed inside one call expression lives just
// long enough. A missing name gives nullptr, as getenv does, which is distinct from a variable set
// to an empty string.
Environment From(const Variables& vars) {
  return [&vars](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(WindowSettings, NothingSetGivesThirtyFiveFramesTheHostClockAndTheOldScreensShape) {
  const Variables none;
  WindowSettings s;
  std::string error;
  ASSERT_TRUE(ReadWindowSettings(From(none), s, error));
  EXPECT_EQ(s.fps, 35);
  // The clock is an optional value: unset is false here, while a set clock is compared as a number
  // in the next test.
  EXPECT_FALSE(s.clock);
  EXPECT_EQ(s.record_path, "");
  EXPECT_TRUE(s.shape.aspect_correction);
  EXPECT_TRUE(s.shape.integer_scale);
  EXPECT_EQ(s.threads, 1);
}

TEST(WindowSettings, EveryVariableIsRead) {
  const Variables vars = {
      {"FLYOVER_FPS", "0"},    {"FLYOVER_CLOCK", "12:00:00.50"}, {"FLYOVER_RECORD", "my session.txt"},
      {"FLYOVER_ASPECT", "0"}, {"FLYOVER_INTEGER_SCALE", "off"}, {"FLYOVER_THREADS", "8"}};
  WindowSettings s;
  std::string error;
  ASSERT_TRUE(ReadWindowSettings(From(vars), s, error)) << error;
  EXPECT_EQ(s.threads, 8);
  EXPECT_EQ(s.fps, 0);
  // The clock counts hundredths of a second since midnight. An hour is 360,000 of them, so
  // 12:00:00.50 is 12 * 360,000 + 50 = 4,320,050.
  EXPECT_EQ(s.clock, 12 * 360'000 + 50);
  EXPECT_EQ(s.record_path, "my session.txt");
  EXPECT_FALSE(s.shape.aspect_correction);
  EXPECT_FALSE(s.shape.integer_scale);
}

TEST(WindowSettings, AnEmptyValueCountsAsUnset) {
  const Variables vars = {{"FLYOVER_FPS", ""}, {"FLYOVER_CLOCK", ""}, {"FLYOVER_ASPECT", ""}};
  WindowSettings s;
  std::string error;
  ASSERT_TRUE(ReadWindowSettings(From(vars), s, error));
  EXPECT_EQ(s.fps, 35);
  EXPECT_FALSE(s.clock);
  EXPECT_TRUE(s.shape.aspect_correction);
}

// The cases cover text that is no number, numbers out of range on either side and a stray
// character: "35 " is refused for its trailing space, so the whole value has to parse, not just
// its beginning. The message must hold both the variable's name and the offending value.
TEST(WindowSettings, AValueThatCannotBeUnderstoodIsRefusedByName) {
  const struct {
    const char* name;
    const char* value;
  } bad[] = {{"FLYOVER_FPS", "fast"},    {"FLYOVER_FPS", "-1"},
             {"FLYOVER_FPS", "1001"},    {"FLYOVER_FPS", "35 "},
             {"FLYOVER_CLOCK", "25:00"}, {"FLYOVER_CLOCK", "noon"},
             {"FLYOVER_ASPECT", "2"},    {"FLYOVER_INTEGER_SCALE", "maybe"},
             {"FLYOVER_THREADS", "0"},   {"FLYOVER_THREADS", "17"},
             {"FLYOVER_THREADS", "all"}};
  for (const auto& b : bad) {
    const Variables vars = {{b.name, b.value}};
    // Fresh settings and a fresh message for each case, so that one refusal cannot satisfy the
    // checks of the next.
    WindowSettings s;
    std::string error;
    EXPECT_FALSE(ReadWindowSettings(From(vars), s, error)) << b.name << "=" << b.value;
    EXPECT_NE(error.find(b.name), std::string::npos) << error;
    EXPECT_NE(error.find(b.value), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace flyover::host

namespace flyover::host {
namespace {

namespace fs = std::filesystem;

// Parses arguments that are expected to succeed unless the caller says otherwise. The check is not
// fatal, so the line is returned even after a failure and the caller's own checks still run.
CommandLine Parse(std::vector<const char*> args, bool expect_ok = true) {
  CommandLine line;
  std::string error;
  EXPECT_EQ(ParseCommandLine(args, line, error), expect_ok) << error;
  return line;
}

// The first word that is not an option ends the options, and everything from there on is joined
// with single spaces: "2 --fps 9" stays whole and sets no frame rate. A "--" ends them too and is
// itself dropped, which lets "--fps x" through as program words. With nothing after the "--", no
// words count as given.
TEST(CommandLine, OptionsComeFirstAndTheProgramsWordsAfter) {
  const struct {
    std::vector<const char*> args;
    const char* words;
    bool given;
  } cases[] = {
      {{}, "", false},
      {{"2"}, "2", true},
      {{"--", "2"}, "2", true},
      {{"--fps", "20", "1"}, "1", true},
      {{"--fullscreen", "--", "--fps", "x"}, "--fps x", true},
      {{"-5"}, "-5", true},  // a negative mode, not an option
      {{"2", "--fps", "9"}, "2 --fps 9", true},
      {{"--no-aspect", "--"}, "", false},
  };
  for (const auto& c : cases) {
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.program_words, c.words);
    EXPECT_EQ(line.program_words_given, c.given) << c.words;
  }
}

// These faults show from the shape of the words alone, so parsing refuses them before any value is
// judged. Compare "-x", refused as an option, with "-5" above, which passes as a program word.
TEST(CommandLine, UnknownOptionsAndMissingValuesAreRefused) {
  const struct {
    std::vector<const char*> args;
    const char* says;
  } bad[] = {
      {{"--fast"}, "unknown option \"--fast\""},
      {{"-x", "2"}, "unknown option \"-x\""},
      {{"--fps"}, "--fps needs a value"},
      {{"--fullscreen=1"}, "--fullscreen takes no value"},
  };
  for (const auto& b : bad) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(b.args, line, error)) << b.says;
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
  }
}

TEST(CommandLine, OptionsWinOverTheEnvironmentAndSayWhichWasWrong) {
  const Variables vars = {{"FLYOVER_FPS", "20"}, {"FLYOVER_ASPECT", "1"}, {"FLYOVER_CLOCK", "10:00"}};
  WindowSettings s;
  std::string error;
  // The environment is read first and the command line applied to the same settings afterwards.
  // The reverse order would let FLYOVER_FPS=20 replace the 50 asked for by the option.
  ASSERT_TRUE(ReadWindowSettings(From(vars), s, error));
  // Both spellings of a value are used, "--fps=50" in one word and "--clock" followed by its value
  // in the next.
  const CommandLine line = Parse({"--fps=50", "--no-aspect", "--clock", "12:00:00.50", "--scale", "2", "--fullscreen",
                                  "--record", "r.txt", "--play", "p.txt", "--no-integer-scale", "--version", "--help"});
  EXPECT_TRUE(line.version);
  EXPECT_TRUE(line.help);
  ASSERT_TRUE(ApplyCommandLine(line, s, error)) << error;
  EXPECT_EQ(s.fps, 50);
  EXPECT_FALSE(s.shape.aspect_correction);
  EXPECT_FALSE(s.shape.integer_scale);
  EXPECT_EQ(s.clock, 12 * 360'000 + 50);
  EXPECT_EQ(s.scale, 2);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.record_path, "r.txt");
  EXPECT_EQ(s.play_path, "p.txt");

  // Parse must accept each of these lines, because the option is known and has its value; it is
  // ApplyCommandLine that refuses the value and puts the option's name in front. An empty
  // "--record" is an error here, whereas an empty environment variable counts as unset.
  for (const auto& [args, says] : std::vector<std::pair<std::vector<const char*>, const char*>>{
           {{"--scale", "0"}, "--scale: expected a whole multiple"},
           {{"--fps", "fast"}, "--fps: expected presentations per second"},
           {{"--clock", "25:00"}, "--clock: expected HH:MM"},
           {{"--record", ""}, "--record: expected a file name"}}) {
    WindowSettings t;
    EXPECT_FALSE(ApplyCommandLine(Parse(args), t, error)) << says;
    EXPECT_NE(error.find(says), std::string::npos) << error;
  }
}

// Vsync from the file, the options, each over the one before.
TEST(CommandLine, VsyncIsOnUnlessTheFileOrAnOptionSaysOtherwise) {
  // An empty file text with no options shows the default. Where both speak, the option wins in
  // either direction, and of two opposing options the later one wins.
  const struct {
    const char* file;
    std::vector<const char*> args;
    bool vsync;
  } cases[] = {
      {"", {}, true},
      {"vsync = 0\n", {}, false},
      {"vsync = off\n", {"--vsync"}, true},
      {"vsync = 1\n", {"--no-vsync"}, false},
      {"", {"--vsync", "--no-vsync"}, false},
  };
  for (const auto& c : cases) {
    WindowSettings s;
    std::string message;
    EXPECT_TRUE(ParseSettingsText("f", c.file, s, message)) << message;
    ASSERT_TRUE(ApplyCommandLine(Parse(c.args), s, message)) << message;
    EXPECT_EQ(s.vsync, c.vsync) << c.file;
  }
  WindowSettings s;
  std::string message;
  // Parsing text directly returns false for a bad line. ReadSettingsFile, further down, turns the
  // same kind of fault into a warning and still returns true.
  EXPECT_FALSE(ParseSettingsText("f", "vsync = sometimes\n", s, message));
  EXPECT_NE(message.find("f:1: expected 0 or 1"), std::string::npos) << message;
}

// bind_KEY adds keys by name, several per key; mouse_sensitivity scales.
TEST(SettingsFile, BindingsAndMouseSensitivityAreRead) {
  WindowSettings s;
  std::string message;
  EXPECT_TRUE(ParseSettingsText(
      "f", "bind_up = W\nbind_up = K\nbind_ctrl = Return, Right Ctrl\nmouse_sensitivity = 0.5\n", s, message))
      << message;
  // The pairs keep the order of the file, and a repeated name adds to the list instead of
  // replacing it. A comma separates key names, while a space inside one, as in "Right Ctrl",
  // belongs to the name.
  const std::vector<std::pair<std::string, std::string>> bound = {
      {"up", "W"}, {"up", "K"}, {"ctrl", "Return"}, {"ctrl", "Right Ctrl"}};
  EXPECT_EQ(s.bindings, bound);
  // Exact comparison works because 0.5 has an exact binary representation.
  EXPECT_EQ(s.mouse_sensitivity, 0.5);
  EXPECT_TRUE(s.rumble);
  // Parsed into the same settings as before, so only the rumble line changes anything.
  EXPECT_TRUE(ParseSettingsText("f", "rumble = 0\n", s, message)) << message;
  EXPECT_FALSE(s.rumble);
  const struct {
    const char* text;
    const char* says;
  } bad[] = {
      {"bind_fly = W\n", "f:1: expected bind_ and one of up, down"},
      {"bind_up = ,\n", "f:1: expected key names"},
      {"mouse_sensitivity = 0\n", "f:1: expected a factor above 0"},
      {"mouse_sensitivity = fast\n", "f:1: expected a factor above 0"},
      {"mouse_sensitivity = 1000\n", "f:1: expected a factor above 0"},
  };
  for (const auto& b : bad) {
    WindowSettings t;
    EXPECT_FALSE(ParseSettingsText("f", b.text, t, message)) << b.text;
    EXPECT_NE(message.find(b.says), std::string::npos) << message;
    // A refused line must leave the settings at their defaults: no binding half added, and a
    // sensitivity of 1.
    EXPECT_TRUE(t.bindings.empty()) << b.text;
    EXPECT_EQ(t.mouse_sensitivity, 1) << b.text;
  }
}

// Each key bound stands for the program's key; a name not known is named.
TEST(KeyAliases, ABoundKeyIsTheProgramsKeyAndAnUnknownNameIsNamed) {
  const auto usage_of = [](const std::string& name) {
    return name == "W" ? 0x1A : name == "Return" ? 0x28 : name == "F13" ? 0x68 : 0;
  };
  std::string warning;
  // The table is indexed by the usage of the key pressed, and the entry is the usage of the
  // program's key it stands for. For "up" bound to "W", entry 0x1A holds a usage that
  // KeyCodeOfUsage turns into the scancode of the up key. An entry of 0 means no alias. The
  // unknown "Nowhere" is skipped with a warning and does not stop the other two.
  const KeyAliases aliases = BuildKeyAliases({{"up", "W"}, {"ctrl", "Return"}, {"m", "Nowhere"}}, usage_of, warning);
  EXPECT_EQ(KeyCodeOfUsage(aliases[0x1A]).scancode, input::scan::kUp);
  EXPECT_EQ(KeyCodeOfUsage(aliases[0x28]).scancode, input::scan::kCtrl);
  EXPECT_EQ(aliases[0x04], 0) << "A stays itself";
  EXPECT_EQ(warning, "no key is called \"Nowhere\" (bind_m)");
  std::string none;
  BuildKeyAliases({{"esc", "W"}}, usage_of, none);
  EXPECT_EQ(none, "");
  // Goes from name to usage to scancode and compares the end, so the two lookups have to agree
  // with each other for each of these names.
  const std::vector<std::pair<const char*, uint8_t>> keys = {
      {"up", input::scan::kUp},       {"down", input::scan::kDown},   {"left", input::scan::kLeft},
      {"right", input::scan::kRight}, {"space", input::scan::kSpace}, {"ctrl", input::scan::kCtrl},
      {"m", input::scan::kM},         {"esc", input::scan::kEsc}};
  for (const auto& [name, code] : keys) EXPECT_EQ(KeyCodeOfUsage(UsageOfProgramKey(name)).scancode, code) << name;
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and the path falls
// back to .config under HOME. With neither variable set the path is empty, so there is no settings
// file to use.
TEST(SettingsFile, ItsPathFollowsXdgConfigHomeThenHome) {
  EXPECT_EQ(SettingsFilePath(From({{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}})), "/c/flyover/flyover.conf");
  EXPECT_EQ(SettingsFilePath(From({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/h"}})),
            "/h/.config/flyover/flyover.conf");
  EXPECT_EQ(SettingsFilePath(From({{"HOME", "/h"}})), "/h/.config/flyover/flyover.conf");
  EXPECT_EQ(SettingsFilePath(From({})), "");
}

// Gives each test its own scratch folder and a settings path two folders below it that do not
// exist yet. The members are initialised in the order they are declared, and each one is built
// from the one before, so scratch, folder and path must keep that order.
class SettingsFileTest : public ::testing::Test {
 protected:
  // With an empty folder the path would become relative and the tests would write into the working
  // directory. A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(folder.empty()); }
  // Replaces the whole file, making its folders first. The stream is a temporary, so it is flushed
  // and closed before the function returns and the next read sees all the text.
  void Write(const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }
  // Reads the raw bytes through stream buffer iterators, which do not skip white space, so blank
  // lines and line ends can be compared exactly. A file that cannot be opened gives an empty
  // string.
  std::string Contents() const {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  testing::ScratchFolder scratch{"flyover-settings"};
  const fs::path folder = scratch.path();
  const std::string path = (folder / "config" / "flyover" / "flyover.conf").string();
};

TEST_F(SettingsFileTest, NoFileSetsNothingAndTheWindowsPlaceIsWrittenAndReadBack) {
  WindowSettings s;
  std::string message;
  // A missing file is no error: the call succeeds and the place stays unset.
  ASSERT_TRUE(ReadSettingsFile(path, s, message)) << message;
  EXPECT_FALSE(s.place);
  // Writing has to make the missing folders itself, as nothing has called Write here. The negative
  // x checks that a window partly off the left edge survives the round trip.
  ASSERT_TRUE(WriteSettingsFile(path, WindowPlace{-20, 40, 640, 480}, true, message)) << message;
  WindowSettings t;
  ASSERT_TRUE(ReadSettingsFile(path, t, message)) << message;
  EXPECT_EQ(t.place, (WindowPlace{-20, 40, 640, 480}));
  EXPECT_TRUE(t.fullscreen);
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left beside it";
}

TEST_F(SettingsFileTest, TheUsersLinesStayAndTheWindowsOwnAreReplaced) {
  Write("# mine\nfps = 20\n  aspect=0  \nwindow_width = 100\ninteger_scale = off\nfullscreen = 1\n");
  WindowSettings s;
  std::string message;
  ASSERT_TRUE(ReadSettingsFile(path, s, message)) << message;
  EXPECT_EQ(s.fps, 20);
  EXPECT_FALSE(s.shape.aspect_correction);
  EXPECT_FALSE(s.shape.integer_scale);
  EXPECT_TRUE(s.fullscreen);
  ASSERT_TRUE(WriteSettingsFile(path, WindowPlace{1, 2, 960, 720}, false, message)) << message;
  // The user's lines keep their order and even their odd spacing. The old window_width and
  // fullscreen lines are taken out wherever they stood, and the window's five lines go at the end,
  // so no name appears twice.
  EXPECT_EQ(Contents(),
            "# mine\nfps = 20\n  aspect=0  \ninteger_scale = off\n"
            "fullscreen = 0\nwindow_x = 1\nwindow_y = 2\nwindow_width = 960\nwindow_height = 720\n");
}

// A line not understood is named once with its line, the others are used,
// and rewriting the file keeps it as it stands (the window's own lines are
// the window's to write again).
TEST_F(SettingsFileTest, ALineNotUnderstoodIsNamedKeptAndTheOthersAreUsed) {
  const struct {
    const char* text;
    const char* says;
    int fps;
    const char* kept;  // the user's lines after a rewrite
  } cases[] = {
      {"fps = 20\nwidth\n", ":2: expected \"name = value\" (the line is kept", 20, "fps = 20\nwidth\n"},
      {"my_own = 1\n\n# c\nfps = 30\n", ":1: unknown setting \"my_own\"", 30, "my_own = 1\n\n# c\nfps = 30\n"},
      {"fps = 2000\naspect = 0\n", ":1: expected presentations per second", 35, "fps = 2000\naspect = 0\n"},
      {"fps = 25\nwindow_width = 0\nwindow_height = 480\n", ":2: expected a size in pixels", 25, "fps = 25\n"},
      {"a\nb\nfps = 21\nc\nd\ne\n",
       ":1: expected \"name = value\"; line 2: expected \"name = value\"; line 4: expected \"name = value\"; "
       "and 2 lines more (the lines are kept, not used)",
       21, "a\nb\nfps = 21\nc\nd\ne\n"},
  };
  for (const auto& c : cases) {
    Write(c.text);
    WindowSettings s;
    std::string message;
    EXPECT_TRUE(ReadSettingsFile(path, s, message)) << c.text;
    // Finding the path at position 0 means the message begins with it.
    EXPECT_EQ(message.find(path + ":"), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
    EXPECT_EQ(s.fps, c.fps) << c.text;
    EXPECT_FALSE(s.place) << "a place without its width is none: " << c.text;
    ASSERT_TRUE(WriteSettingsFile(path, WindowPlace{1, 2, 640, 480}, false, message)) << message;
    EXPECT_EQ(Contents(), std::string(c.kept) +
                              "fullscreen = 0\nwindow_x = 1\nwindow_y = 2\nwindow_width = 640\nwindow_height = 480\n");
  }
  {
    Write("aspect = 0\n");
    WindowSettings s;
    // Starts with old text to check that a successful read clears the message.
    std::string message = "left over";
    EXPECT_TRUE(ReadSettingsFile(path, s, message));
    EXPECT_EQ(message, "") << "a file understood gives no warning";
    EXPECT_FALSE(s.shape.aspect_correction);
  }
  {
    // A value's bytes are shown escaped, a NUL and an escape character too.
    Write(std::string("aspect = o\0n\x1b\n", 14));
    WindowSettings s;
    std::string message;
    EXPECT_TRUE(ReadSettingsFile(path, s, message));
    // The text was given an explicit length of 14, since a plain C string would have ended at the
    // NUL after ten characters. Each unprintable byte appears as \x and two upper-case hex digits,
    // so the message can be shown on one line.
    EXPECT_EQ(message, path + ":1: expected 0 or 1, got \"o\\x00n\\x1B\" (the line is kept, not used)");
  }
  fs::remove(path);
  fs::create_directory(path);  // there, but not a file that can be read
  WindowSettings s;
  std::string message;
  EXPECT_FALSE(ReadSettingsFile(path, s, message));
  EXPECT_EQ(message.find(path), 0u) << message;
}

TEST_F(SettingsFileTest, WhatCannotBeWrittenLeavesNothingBehind) {
  // The name is taken by a folder that is not empty: the finished file
  // cannot be moved there.
  fs::create_directories(fs::path(path) / "inside");
  std::string message;
  EXPECT_FALSE(WriteSettingsFile(path, WindowPlace{0, 0, 640, 480}, false, message));
  EXPECT_NE(message.find(path), std::string::npos) << message;
  // The one entry is the folder occupying the name; a second would be a temporary file left by the
  // failed move.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);
  // A folder on the way that is a file.
  const std::string below = (folder / "file" / "flyover.conf").string();
  // A regular file now stands where the parent folder of the new path would have to be, so that
  // folder cannot be made.
  std::ofstream(folder / "file") << "x";
  EXPECT_FALSE(WriteSettingsFile(below, WindowPlace{0, 0, 640, 480}, false, message));
  EXPECT_NE(message.find("file"), std::string::npos) << message;
}

// The settings file as something else than the user's own plain file: a
// link is followed only when it is the user's, and written through only to
// a regular file of the user's, keeping its mode; a link to nothing is not
// made into a file; a file above a mebibyte is not read.
TEST_F(SettingsFileTest, ALinkOrAnOversizedFileIsTakenOnlyAsTheUsersOwnPlainFile) {
  const std::string comments = "# my settings\n";
  const fs::path target = folder / "kept.conf";
  enum class Kind { OwnLink, OthersLink, Dangling, Oversized };
  const struct {
    Kind kind;
    bool read;         // the settings are read
    const char* says;  // the warning or error, after the path
    bool written;      // the window's lines are written
  } cases[] = {
      {Kind::OwnLink, true, "", true},
      {Kind::OthersLink, false, ": a link that is not the user's", false},
      {Kind::Dangling, true, ": a link to no file", false},
      {Kind::Oversized, false, ": larger than 1 MiB", false},
  };
  for (const auto& c : cases) {
    // The case is skipped, not failed, for an ordinary user, because the lchown below would be
    // refused.
    if (c.kind == Kind::OthersLink && ::geteuid() != 0) continue;  // only a superuser can give a link away
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Each case starts without the file, link or target of the one before; otherwise creating the
    // link would fail on a name already taken.
    fs::remove_all(folder / "config");
    fs::remove(target);
    fs::create_directories(fs::path(path).parent_path());
    std::string before = comments;
    if (c.kind == Kind::Oversized) {
      // One byte over the limit: 1,048,576 + 1 = 1,048,577.
      before = std::string((1 << 20) + 1, '#');
      Write(before);
    } else {
      if (c.kind != Kind::Dangling) {
        std::ofstream(target) << comments;
        // Sets the mode outright, so the check at the end does not depend on the umask of the
        // process.
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
      }
      fs::create_symlink(target, path);
      if (c.kind == Kind::OthersLink) {
        // lchown changes the owner of the link itself; chown would follow it and change the target
        // instead.
        ASSERT_EQ(::lchown(path.c_str(), 1234, 1234), 0);
      }
    }
    WindowSettings s;
    std::string message;
    // A dangling link reads like a missing file, successfully and with no settings, but is refused
    // on writing. That is why its text in the table is checked only after the write.
    EXPECT_EQ(ReadSettingsFile(path, s, message), c.read) << message;
    if (!c.read) {
      EXPECT_EQ(message, path + c.says);
    }
    // Cleared so that the check after the write cannot pass on text left by the read.
    message.clear();
    EXPECT_EQ(WriteSettingsFile(path, WindowPlace{1, 2, 640, 480}, false, message), c.written) << message;
    if (!c.written) {
      EXPECT_EQ(message, path + c.says);
    }
    if (c.kind == Kind::Oversized) {
      EXPECT_EQ(Contents().size(), before.size());
      continue;
    }
    EXPECT_TRUE(fs::is_symlink(path));
    if (c.kind == Kind::Dangling) {
      EXPECT_FALSE(fs::exists(target)) << "the link's target was made";
      continue;
    }
    // Read through the link, so this is the target's content. It must still begin with the user's
    // comment, and differ from it exactly when the write was allowed.
    const std::string now = Contents();
    EXPECT_EQ(now.rfind(comments, 0), 0u) << now;
    EXPECT_EQ(now != comments, c.written) << now;
    // status follows the link, so this is the target's mode. Replacing the target with a newly
    // made file could have lost it.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
}

}  // namespace
}  // namespace flyover::host
