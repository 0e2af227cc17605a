#include "host/screenshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#include "host/file_in_place.hpp"
#include "host/pictures.hpp"
#include "platform/quoted.hpp"

namespace flyover::host {

namespace {
constexpr int kMaxNames = 1000;  // names tried for one second before giving up

// XDG_PICTURES_DIR's value in a user-dirs.dirs file: "$HOME/rest" or
// "/absolute/path", as the file's shell-style line has it.
std::optional<std::string> PicturesInUserDirs(const std::string& file, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(in, line)) {
    constexpr std::string_view kName = "XDG_PICTURES_DIR=\"";
    std::string_view text = line;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.starts_with(kName)) continue;
    text.remove_prefix(kName.size());
    const std::size_t end = text.find('"');
    if (end == std::string_view::npos) continue;
    text = text.substr(0, end);
    if (text.starts_with("$HOME")) {
      found = home + std::string(text.substr(5));
    } else if (text.starts_with("/")) {
      found = std::string(text);
    }
  }
  return found;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string ScreenshotFolder(const std::function<const char*(const char*)>& env, const std::string& chosen) {
  if (!chosen.empty()) return chosen;
  const char* home = env("HOME");
  const char* config = env("XDG_CONFIG_HOME");
  const std::string home_folder = home != nullptr ? home : "";
  std::string dirs;
  if (config != nullptr && config[0] == '/')
    dirs = std::string(config) + "/user-dirs.dirs";
  else if (!home_folder.empty())
    dirs = home_folder + "/.config/user-dirs.dirs";
  std::optional<std::string> pictures = dirs.empty() ? std::nullopt : PicturesInUserDirs(dirs, home_folder);
  if (!pictures) {
    const char* variable = env("XDG_PICTURES_DIR");
    if (variable != nullptr && variable[0] == '/') pictures = variable;
  }
  if (!pictures) return {};
  while (pictures->size() > 1 && pictures->back() == '/') pictures->pop_back();
  std::string home_trimmed = home_folder;
  while (home_trimmed.size() > 1 && home_trimmed.back() == '/') home_trimmed.pop_back();
  // A pictures folder set to the home folder is none, as the user-dirs rules have it.
  if (*pictures == home_trimmed || !IsFolder(*pictures)) return {};
  const std::string folder = *pictures + "/Flyover";
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return {};
  return IsFolder(folder) ? folder : std::string();
}

std::string ScreenshotName(const std::tm& when, int n) {
  std::array<char, 64> text{};
  // A tm counts years from 1900 and months from 0, so year 124 and month 0 print as 202401.
  std::snprintf(text.data(), text.size(), "flyover-%04d%02d%02d-%02d%02d%02d", when.tm_year + 1900, when.tm_mon + 1,
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  std::string name(text.data());
  if (n > 1) name += "-" + std::to_string(n);
  return name + ".png";
}

std::optional<std::string> SaveScreenshot(const std::string& folder, const std::tm& when,
                                          const platform::Surface& screen, const platform::Palette& palette,
                                          std::string& error) {
  for (int n = 1; n <= kMaxNames; ++n) {
    const std::string path = (folder.empty() ? std::string() : folder + "/") + ScreenshotName(when, n);
    // Written beside as every output is, and put in place only under a name
    // that is still free: a file that is there, or one that appears
    // meanwhile, is never written over, and nothing stands under the name
    // before the picture is whole.
    OutputFile file;
    if (!file.open_new(path, error)) {
      if (error.ends_with(std::strerror(EEXIST))) continue;
      return std::nullopt;
    }
    Placement placement;
    OutputFile* const files[] = {&file};
    if (!WritePng(file, screen, palette, error)) return std::nullopt;
    if (placement.apply(files, error)) return path;
    if (!error.ends_with(std::strerror(EEXIST))) return std::nullopt;
  }
  error = "no free screenshot name for this second";
  return std::nullopt;
}

}  // namespace flyover::host
