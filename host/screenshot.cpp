#include "host/screenshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
    // Claim the name: an empty file created new stands there until the
    // picture, written beside it, is renamed over it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = platform::NameForMessage(path) + ": " + std::strerror(errno);
      return std::nullopt;
    }
    ::close(fd);
    if (!WritePng(path, screen, palette, error)) {
      std::remove(path.c_str());
      return std::nullopt;
    }
    return path;
  }
  error = "no free screenshot name for this second";
  return std::nullopt;
}

}  // namespace flyover::host
