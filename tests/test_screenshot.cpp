/*
 * Checks how a screenshot gets its name, how it is written to disk and which folder it goes to. A
 * fixture gives the tests a temporary folder, a patterned screen and palette, and one fixed time,
 * so the expected file names can be written out in full. The saving tests then look at the folder
 * itself, because a save must neither replace a file nor leave a stray one behind. The last test
 * builds a small home directory and passes its own lookup function in place of the real
 * environment.
 */
#include "host/screenshot.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace flyover::host {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and name
    // holds the real path only after the call.
    std::string name = (fs::temp_directory_path() / "flyover-screenshot-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder = name;
    // The modulus keeps the values in a byte: they run from 0 to 250 and start again at pixel 251.
    for (std::size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = static_cast<uint8_t>(i % 251);
    for (std::size_t i = 0; i < palette.rgb.size(); ++i) palette.rgb[i] = static_cast<uint8_t>(i % 64);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
  // empty string, which then fails the comparison.
  static std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder;
  platform::Surface screen;
  platform::Palette palette;
  // tm counts years from 1900, so 2024 is stored as 124, and months from 0. The one-digit day,
  // hour, minute and second show that names pad them with zeros.
  std::tm when = [] {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;  // March
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    return t;
  }();
};

TEST_F(ScreenshotTest, NamesCarryTheLocalTimeAndACountAfterTheFirst) {
  // A count of 1 adds nothing to the name. From 2 on it follows the time, without padding.
  EXPECT_EQ(ScreenshotName(when, 1), "flyover-20240305-070809.png");
  EXPECT_EQ(ScreenshotName(when, 2), "flyover-20240305-070809-2.png");
  EXPECT_EQ(ScreenshotName(when, 12), "flyover-20240305-070809-12.png");
}

TEST_F(ScreenshotTest, TheScreenIsSavedAsAPng) {
  std::string error;
  const auto path = SaveScreenshot(folder.string(), when, screen, palette, error);
  ASSERT_TRUE(path) << error;
  EXPECT_EQ(fs::path(*path), folder / "flyover-20240305-070809.png");
  // These eight bytes are the signature that opens a PNG file.
  EXPECT_EQ(Contents(*path).substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Nothing else is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(ScreenshotTest, ShotsInTheSameSecondNeverWriteOverAFile) {
  { std::ofstream(folder / "flyover-20240305-070809.png") << "mine"; }
  std::string error;
  // The plain name is taken by the file holding "mine", so this save moves on to -2, and the next
  // finds that taken too and gets -3.
  const auto second = SaveScreenshot(folder.string(), when, screen, palette, error);
  const auto third = SaveScreenshot(folder.string(), when, screen, palette, error);
  ASSERT_TRUE(second && third) << error;
  EXPECT_EQ(fs::path(*second).filename(), "flyover-20240305-070809-2.png");
  EXPECT_EQ(fs::path(*third).filename(), "flyover-20240305-070809-3.png");
  EXPECT_EQ(Contents(folder / "flyover-20240305-070809.png"), "mine");
  EXPECT_EQ(Contents(*second), Contents(*third));
}

TEST_F(ScreenshotTest, AFolderThatCannotBeWrittenIsReportedAndLeavesNothing) {
  std::string error;
  // Saving does not make the missing folder: it returns no path, and the error names the place
  // that failed.
  EXPECT_FALSE(SaveScreenshot((folder / "missing").string(), when, screen, palette, error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
}

// Where F12 saves: the folder chosen, else the pictures folder's Flyover
// (made), else the current folder.
TEST_F(ScreenshotTest, ScreenshotsGoToTheChosenFolderOrThePicturesFolder) {
  const std::string home = (folder / "home").string();
  const std::string config = (folder / "config").string();
  fs::create_directories(home + "/Pictures");
  fs::create_directories(home + "/.config");
  fs::create_directories(config);
  fs::create_directories(folder / "elsewhere");
  // Writes a user-dirs.dirs file with a comment and another folder's entry ahead of the line under
  // test, so the reader has to pick out the right key.
  const auto dirs = [](const std::string& where, const std::string& line) {
    std::ofstream(where + "/user-dirs.dirs") << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                             << line << "\n";
  };
  // The two files name different folders, so the answer shows which was read. This one needs $HOME
  // expanded; the next has leading spaces and a full path.
  dirs(config, "XDG_PICTURES_DIR=\"$HOME/Pictures\"");
  dirs(home + "/.config", "  XDG_PICTURES_DIR=\"" + (folder / "elsewhere").string() + "\"");
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    std::string chosen, folder;
  } cases[] = {
      {"chosen", {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, "/some/where", "/some/where"},
      {"XDG_CONFIG_HOME's file", {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, "", home + "/Pictures/Flyover"},
      {"~/.config's file", {{"HOME", home}}, "", (folder / "elsewhere" / "Flyover").string()},
      {"the environment", {{"XDG_PICTURES_DIR", home + "/Pictures/"}}, "", home + "/Pictures/Flyover"},
      {"a pictures folder that is not there", {{"XDG_PICTURES_DIR", home + "/Photos"}}, "", ""},
      {"the home folder itself",
       {{"HOME", home}, {"XDG_CONFIG_HOME", (folder / "none").string()}, {"XDG_PICTURES_DIR", home + "/"}},
       "",
       ""},
      {"nothing known", {}, "", ""},
  };
  for (const auto& c : cases) {
    // Stands in for getenv: a name that is not listed gives nullptr. The pointer returned belongs
    // to the case, which outlives the call.
    const auto env = [&](const char* name) -> const char* {
      for (const auto& [key, value] : c.env)
        if (key == name) return value.c_str();
      return nullptr;
    };
    EXPECT_EQ(ScreenshotFolder(env, c.chosen), c.folder) << c.what;
    // A chosen folder is compared as text, and an empty answer names no folder to look for. In the
    // other cases the Flyover folder must exist after the call.
    if (!c.folder.empty() && c.chosen.empty()) {
      EXPECT_TRUE(fs::is_directory(c.folder)) << c.what;
    }
  }
}

}  // namespace
}  // namespace flyover::host
