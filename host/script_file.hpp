// An input script read from its file as the bytes come, within the script's
// own limits, so that a file that never ends (/dev/zero) or is no file at all
// (a folder) is one line of error and never a machine out of memory.
#pragma once

#include <string>
#include <vector>

#include "input/script.hpp"

namespace flyover::host {

// The events of the script at `path`, in file order; with `text`, its bytes
// as well (for what its comment lines say). False with one line:
// "cannot read PATH: why" or "PATH:LINE: what is wrong".
bool ReadScriptFile(const std::string& path, std::vector<input::ScriptEvent>& events, std::string& error,
                    std::string* text = nullptr);

}  // namespace flyover::host
