#include "host/screenshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/file_in_place.hpp"
#include "host/pictures.hpp"
#include "platform/quoted.hpp"

namespace flyover::host {

namespace {
constexpr int kMaxNames = 1000;  // names tried for one second before giving up
}

std::string ScreenshotName(const std::tm& when, int n) {
  std::array<char, 64> text{};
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
