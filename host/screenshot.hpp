// Screenshots of the window: the screen as a person sees it, through the
// palette, as a PNG with a time-stamped name that never replaces a file.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "platform/machine.hpp"

namespace flyover::host {

// The folder screenshots (and other pictures the window saves) go into:
// `chosen` when the user chose one (--screenshots, screenshots = DIR); else
// a Flyover folder in the user's pictures folder (XDG_PICTURES_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs, as xdg-user-dir gives it, or from the
// environment), made when missing, when that pictures folder exists and is
// not the home folder itself; else the current folder (empty). `env` looks
// a variable up (nullptr when unset).
std::string ScreenshotFolder(const std::function<const char*(const char*)>& env, const std::string& chosen);

// "flyover-YYYYMMDD-HHMMSS" of a local time, and the n-th name for it: n = 1
// is that name with ".png", n = 2, 3, ... add "-2", "-3", ...
std::string ScreenshotName(const std::tm& when, int n);

// Writes the screen into `folder` (empty: the current folder) under the first
// free name for `when`. A name is claimed by creating it new, so a file that
// is already there, or one that appears meanwhile, is never written over.
// Returns the path written, or nothing with the reason.
std::optional<std::string> SaveScreenshot(const std::string& folder, const std::tm& when,
                                          const platform::Surface& screen, const platform::Palette& palette,
                                          std::string& error);

}  // namespace flyover::host
